// utf8.h — UTF-8 and character-class helpers shared by every module.
//
// Text crosses module boundaries as UTF-8 in std::string; these helpers decode, encode and
// repair it, and answer the character-class questions that the recognisers ask. They allocate
// only where they return a new string. Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::utf8 {

inline constexpr char32_t kReplacement = U'\uFFFD';

// True when `s` is well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid(std::string_view s);

// `s` with every ill-formed sequence replaced by U+FFFD (one per maximal invalid subpart, the
// way browsers decode). Valid input comes back unchanged.
std::string repair(std::string_view s);

// Appends the UTF-8 form of `c` to `out`. Surrogates and values above U+10FFFF become U+FFFD.
void append(std::string& out, char32_t c);
std::string encode(char32_t c);
std::string encode(const std::vector<char32_t>& chars, std::size_t begin, std::size_t end);
std::string encode(std::u32string_view chars);

// The code points of valid UTF-8 `s` (ill-formed bytes decode as U+FFFD).
std::vector<char32_t> decode(std::string_view s);

// Answered by decode_at for an ill-formed sequence; never a code point.
inline constexpr char32_t kIllFormed = 0xFFFFFFFF;

// Decodes the character at byte `i` of `s` (i < s.size()) and sets `len` to its length in
// bytes. On an ill-formed sequence answers kIllFormed and sets `len` to the length of its maximal
// invalid subpart (at least 1), the unit a repairing decoder replaces.
inline char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b0 < 0x80) return b0;
  std::size_t need;
  char32_t c;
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
    return kIllFormed;
  }
  for (std::size_t k = 1; k <= need; ++k, ++len) {
    if (i + k >= s.size()) return kIllFormed;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return kIllFormed;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  return c;
}

// Length in bytes of the character whose lead byte is `lead` (1 for continuation or bad bytes).
inline std::size_t seq_len(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Number of code points in valid UTF-8 `s`.
std::size_t count(std::string_view s);

// Character classes used by the engine's own tests (not by regular expressions).
inline bool is_han(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool is_ascii_alnum(char32_t c) { return is_ascii_digit(c) || is_ascii_letter(c); }
// True when `c` is one of the characters of `set` (a short literal such as U"省市县").
inline bool one_of(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}
// The Unicode White_Space property.
bool is_space(char32_t c);

// `s` without leading and trailing White_Space characters.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// The value of `s` written in ASCII digits, leading zeros allowed; none when `s` is empty, holds
// any other character (digits of other scripts included), has more than `max_digits` digits or
// does not fit std::size_t. Callers that read small fields (an age, an address octet) pass the
// field's width, so a long run of digits is refused before it is read.
std::optional<std::size_t> ascii_number(
    std::string_view s, std::size_t max_digits = std::numeric_limits<std::size_t>::max());

}  // namespace varlo::utf8
