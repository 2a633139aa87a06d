#include "base/gbk.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "base/utf8.h"

namespace varlo::gbk {
namespace {

// Two-byte codes whose web mapping differs from ICU's GB 18030-2005 table.
constexpr std::array<std::pair<std::uint16_t, char16_t>, 19> kOverrides{{
    {0xA3A0, 0x3000},
    {0xA6D9, 0xFE10}, {0xA6DA, 0xFE12}, {0xA6DB, 0xFE11}, {0xA6DC, 0xFE13}, {0xA6DD, 0xFE14},
    {0xA6DE, 0xFE15}, {0xA6DF, 0xFE16}, {0xA6EC, 0xFE17}, {0xA6ED, 0xFE18}, {0xA6F3, 0xFE19},
    {0xFE59, 0x9FB4}, {0xFE61, 0x9FB5}, {0xFE66, 0x9FB6}, {0xFE67, 0x9FB7}, {0xFE6D, 0x9FB8},
    {0xFE7E, 0x9FB9}, {0xFE90, 0x9FBA}, {0xFEA0, 0x9FBB},
}};

std::optional<char16_t> override_of(std::uint8_t lead, std::uint8_t trail) {
  const std::uint16_t code = static_cast<std::uint16_t>(lead << 8 | trail);
  for (const auto& [c, u] : kOverrides) {
    if (c == code) return u;
  }
  return std::nullopt;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first malformed or unmapped sequence, so callers learn of it.
Converter open_strict() {
  UErrorCode status = U_ZERO_ERROR;
  Converter conv(ucnv_open("gb18030", &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  return U_FAILURE(status) ? nullptr : std::move(conv);
}

// The UTF-16 of `bytes`, or none on any decoding error.
std::optional<std::u16string> to_utf16(UConverter* conv, std::string_view bytes) {
  ucnv_resetToUnicode(conv);
  std::u16string out(bytes.size() + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(conv, out.data(), static_cast<int32_t>(out.size()),
                                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void append_utf16(std::string& out, std::u16string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    char32_t c = s[i++];
    if (U16_IS_LEAD(c) && i < s.size() && U16_IS_TRAIL(s[i])) c = U16_GET_SUPPLEMENTARY(c, s[i++]);
    utf8::append(out, c);
  }
}

// Length of the GB 18030 sequence that starts at `i`, as far as the bytes allow: 1 for ASCII
// and stray bytes, 4 for a four-byte sequence, else 2.
std::size_t sequence_length(std::string_view b, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(b[k]); };
  const std::uint8_t lead = at(i);
  if (lead < 0x81 || lead == 0xFF || i + 1 >= b.size()) return 1;
  const std::uint8_t second = at(i + 1);
  if (second >= 0x30 && second <= 0x39) return i + 3 < b.size() ? 4 : 1;
  return 2;
}

}  // namespace

std::optional<char32_t> decode_pair(std::uint8_t lead, std::uint8_t trail) {
  if (lead < 0x81 || lead > 0xFE) return std::nullopt;
  if (auto u = override_of(lead, trail)) return *u;
  static thread_local Converter conv = open_strict();
  if (!conv) return std::nullopt;
  const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
  const auto s = to_utf16(conv.get(), std::string_view(bytes, 2));
  if (!s || s->size() != 1 || U16_IS_SURROGATE((*s)[0])) return std::nullopt;
  return (*s)[0];
}

Decoded decode(std::string_view bytes) {
  Decoded d;
  d.text.reserve(bytes.size() * 3 / 2);
  const Converter conv = open_strict();
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<std::uint8_t>(bytes[i]);
    if (c < 0x80) {
      d.text.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    if (c == 0x80) {  // the web decoder's one single-byte extension: the euro sign
      utf8::append(d.text, U'\u20AC');
      ++i;
      continue;
    }
    const std::size_t len = sequence_length(bytes, i);
    std::optional<std::u16string> s;
    if (len == 2) {
      if (auto u = override_of(c, static_cast<std::uint8_t>(bytes[i + 1]))) s = std::u16string(1, *u);
    }
    if (!s && len > 1 && conv) s = to_utf16(conv.get(), bytes.substr(i, len));
    if (s) {
      append_utf16(d.text, *s);
      i += len;
    } else {
      // A malformed pair whose second byte is ASCII leaves that byte to be read on its own.
      utf8::append(d.text, utf8::kReplacement);
      d.had_errors = true;
      i += (len == 2 && static_cast<std::uint8_t>(bytes[i + 1]) >= 0x80) ? 2 : 1;
    }
  }
  return d;
}

}  // namespace varlo::gbk
