/*
 * Converts between UTF-8 bytes and code points, and repairs, counts and trims text on top of that.
 * One strict decoder serves validation, repair, decoding and trimming, so they agree on what is
 * ill-formed and on how many bytes an error takes. It reports at least one byte per step, which is
 * what lets their loops finish. In the other direction, append is the one encoder, and both encode
 * overloads go through it.
 */
#include "utf8.h"

namespace varlo::utf8 {
namespace {

// Decodes one character at `i`; on an ill-formed sequence answers U+FFFD and the length of the
// maximal invalid subpart (at least one byte), which is how WHATWG decoders resynchronise.
char32_t next(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t need;
  char32_t c;
  // These bounds apply to the second byte only. The narrowed values refuse overlong forms (E0,
  // F0), surrogates (ED) and values above U+10FFFF (F4). For E0 80 80, the second byte is below
  // A0, so len is 1 and each byte becomes its own U+FFFD.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    len = 1;
    return kReplacement;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < need; ++k, ++j) {
    if (j >= s.size()) {
      len = j - i;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[j]);
    if (b < lo || b > hi) {
      // The offending byte is not counted, so the caller decodes it afresh and an ASCII byte after
      // a broken sequence survives.
      len = j - i;
      return kReplacement;
    }
    lo = 0x80;
    hi = 0xBF;
    // Each continuation byte adds six bits: E4 B8 AD goes 0x4, 0x138, 0x4E2D.
    c = (c << 6) | (b & 0x3F);
  }
  len = j - i;
  return c;
}

}  // namespace

bool valid(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    if (next(s, i, len) == kReplacement) {
      // A literal U+FFFD (EF BF BD) is valid; anything else answering it is not.
      if (!(len == 3 && s.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    }
    i += len;
  }
  return true;
}

std::string repair(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    const char32_t c = next(s, i, len);
    if (c == kReplacement)
      append(out, c);
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

void append(std::string& out, char32_t c) {
  // Surrogates and values past the Unicode range turn into U+FFFD, so what is appended is always
  // well-formed.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(char32_t c) {
  std::string out;
  append(out, c);
  return out;
}

std::string encode(const std::vector<char32_t>& chars, std::size_t begin, std::size_t end) {
  std::string out;
  // The unsigned subtraction needs begin <= end. Three bytes cover any character below U+10000;
  // for longer ones the string simply grows.
  out.reserve((end - begin) * 3);
  for (std::size_t i = begin; i < end; ++i) append(out, chars[i]);
  return out;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    out.push_back(next(s, i, len));
    i += len;
  }
  return out;
}

// Counts the bytes that are not continuation bytes, without decoding. The result matches the size
// of decode(s) when the text is valid UTF-8.
std::size_t count(std::string_view s) {
  std::size_t n = 0;
  for (char ch : s)
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    std::size_t len;
    if (!is_space(next(s, b, len))) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    // Walks back over continuation bytes to the lead byte, since a space such as U+3000 takes
    // three bytes and can only be decoded from its start.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len;
    if (!is_space(next(s, start, len))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

}  // namespace varlo::utf8
