// gbk.h — decoding GBK text the way web browsers do.
//
// The decoder is ICU's GB 18030 converter with the few mappings where the web's GBK/gb18030
// decoder differs from it corrected: the two-byte code A3A0 decodes to U+3000, and the
// eighteen two-byte codes that GB 18030-2022 moved out of the private use area decode to their
// standard characters (vertical punctuation U+FE10..U+FE19, ideographs U+9FB4..U+9FBB).
//
// Thread safety: pure functions; each call opens its own converter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace varlo::gbk {

// The UTF-8 text of GBK (or GB 18030) `bytes`, and whether any byte sequence was malformed or
// unmapped; such sequences become U+FFFD.
struct Decoded {
  std::string text;
  bool had_errors = false;
};
Decoded decode(std::string_view bytes);

// The one character that the two-byte code lead, trail stands for, or none when the pair does
// not decode cleanly to exactly one character.
std::optional<char32_t> decode_pair(std::uint8_t lead, std::uint8_t trail);

}  // namespace varlo::gbk
