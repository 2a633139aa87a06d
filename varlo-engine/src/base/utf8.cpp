/*
 * Checks, repairs, encodes and decodes UTF-8, and builds whitespace trimming and a strict decimal
 * reader on top. Decoding loops walk a byte index forward by the length that decode_at reports;
 * since that is at least 1 even for ill-formed bytes, they always finish. Code that needs a
 * character rather than an error goes through next, so bad bytes read as U+FFFD. Nothing is kept
 * between calls, and trim returns a view into its argument, which must outlive the result.
 */
#include "base/utf8.h"

namespace varlo::utf8 {
namespace {

// decode_at with ill-formed sequences read as U+FFFD, the way browsers decode.
char32_t next(std::string_view s, std::size_t i, std::size_t& len) {
  const char32_t c = decode_at(s, i, len);
  return c == kIllFormed ? kReplacement : c;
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
    if (decode_at(s, i, len) == kIllFormed) return false;
    i += len;
  }
  return true;
}

std::string repair(std::string_view s) {
  if (valid(s)) return std::string(s);
  std::string out;
  // Only a starting capacity: one bad byte can grow into the three bytes of U+FFFD, so the string
  // may still have to reallocate.
  out.reserve(s.size() + 8);
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    if (decode_at(s, i, len) == kIllFormed)
      append(out, kReplacement);
    else
      out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

namespace {

// Writes the UTF-8 form of `c` (U+FFFD for surrogates and values above U+10FFFF) at `p`, which
// has room for four bytes; answers the byte after it.
char* put(char* p, char32_t c) {
  if (c < 0x80) {
    *p++ = static_cast<char>(c);
    return p;
  }
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
  if (c < 0x800) {
    *p++ = static_cast<char>(0xC0 | (c >> 6));
  } else if (c < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (c >> 12));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (c >> 18));
    *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (c & 0x3F));
  return p;
}

}  // namespace

void append(std::string& out, char32_t c) {
  // Replacing before the size is chosen gives U+FFFD its own three-byte form. Example of that
  // form: U+4E2D splits into 4, 0x38 and 0x2D and is written as E4 B8 AD.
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
  // Needs begin <= end <= chars.size(): neither is checked, and a larger begin would wrap the
  // length.
  return encode(std::u32string_view(chars.data() + begin, end - begin));
}

std::string encode(std::u32string_view chars) {
  const char32_t* from = chars.data();
  const std::size_t n = chars.size();
  // The size from one cheap pass (exact unless a value above U+10FFFF is replaced) instead of
  // a string that grows byte by byte.
  std::size_t bound = n;
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t c = from[i];
    // One byte is already counted per character, so U+4E2D adds 1 + 1 + 0 for three in all. A
    // value above U+10FFFF counts four but is written as three, so the bound is never too small
    // for put, which checks no room itself.
    bound += (c >= 0x80) + (c >= 0x800) + (c >= 0x10000);
  }
  std::string out;
  out.resize_and_overwrite(bound, [from, n](char* p, std::size_t) {
    char* w = p;
    for (std::size_t i = 0; i < n; ++i) w = put(w, from[i]);
    // The returned length cuts off whatever the bound overestimated.
    return static_cast<std::size_t>(w - p);
  });
  return out;
}

std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so this never reallocates, at the price of about three
  // times the room needed for Han text.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t len;
    out.push_back(next(s, i, len));
    i += len;
  }
  return out;
}

std::size_t count(std::string_view s) {
  std::size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx). On ill-formed input this can
  // differ from decode: a lone 0x80 counts as none here but decodes to one U+FFFD.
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
    // Ill-formed bytes arrive as U+FFFD, which is not a space, so they end the trimming.
    if (!is_space(next(s, b, len))) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    // UTF-8 can't be decoded backwards, so step back over continuation bytes to the lead byte,
    // going no further than b.
    std::size_t start = e - 1;
    while (start > b && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t len;
    if (!is_space(next(s, start, len))) break;
    e = start;
  }
  return s.substr(b, e - b);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::optional<std::size_t> ascii_number(std::string_view s, std::size_t max_digits) {
  // Leading zeros count towards the width: "007" is refused when max_digits is 2.
  if (s.empty() || s.size() > max_digits) return std::nullopt;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  std::size_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = static_cast<std::size_t>(c - '0');
    // Tests v * 10 + d <= kMax without computing it, as the product could wrap. With a maximum of
    // 255, v = 25 would pass with d = 5 (250 / 10 = 25) and fail with d = 6 (249 / 10 = 24).
    if (v > (kMax - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

}  // namespace varlo::utf8
