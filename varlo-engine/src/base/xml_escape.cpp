/*
 * Walks the text once and builds an escaped copy, replacing markup characters with references and
 * leaving out characters XML cannot hold. Both public functions share this loop; a flag decides
 * whether quotes, tabs and line feeds become references too. Multi-byte sequences are copied whole
 * and never reach the switch.
 */
#include "base/xml_escape.h"

#include <algorithm>

#include "base/utf8.h"

namespace varlo::office {
namespace {

// Characters XML 1.0 does not allow anywhere, not even as references.
bool xml_forbidden(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

std::string escape_impl(std::string_view text, bool attr) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead >= 0x80) {
      // Capped by the bytes left, so a sequence cut off at the end of the text cannot push i past
      // the end.
      const std::size_t n = std::min(utf8::seq_len(lead), text.size() - i);
      const std::string_view seq = text.substr(i, n);
      // U+FFFE and U+FFFF are EF BF BE / EF BF BF.
      if (!(seq == "\xEF\xBF\xBE" || seq == "\xEF\xBF\xBF")) out += seq;
      i += n;
      continue;
    }
    const char c = text[i++];
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r': out += "&#13;"; break;
      case '"': out += attr ? "&quot;" : "\""; break;
      case '\t': out += attr ? "&#9;" : "\t"; break;
      case '\n': out += attr ? "&#10;" : "\n"; break;
      default:
        if (!xml_forbidden(static_cast<unsigned char>(c))) out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape(std::string_view text) { return escape_impl(text, false); }
std::string escape_attr(std::string_view text) { return escape_impl(text, true); }

}  // namespace varlo::office
