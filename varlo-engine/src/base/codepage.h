// codepage.h — legacy text encodings as UTF-8: UTF-16, Windows-1252 and the other Windows code
// pages that Office 97-2003 files and compound-file directories are written in.
//
// Decoding never fails: bytes that cannot be decoded become U+FFFD (or, for Windows-1252, the C1
// control of the same value, as browsers decode it). Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace varlo::codepage {

// UTF-16 (little- or big-endian) as UTF-8; a lone trailing byte is ignored and unpaired
// surrogates become U+FFFD.
std::string utf16le(std::string_view bytes);
std::string utf16be(std::string_view bytes);
// Windows-1252 as browsers decode it: 0x80..0x9F through the Windows table, the five bytes it
// leaves undefined as the C1 control of the same value, everything else as Latin-1.
std::string cp1252(std::string_view bytes);
// 8-bit text: a leading byte-order mark (UTF-8, UTF-16LE, UTF-16BE) decides the decoding and is
// dropped; without one, Windows-1252.
std::string text_8bit(std::string_view bytes);
// Text in Windows code page `code_page` (1200 UTF-16LE, 65001 UTF-8, 1252 and unknown pages as
// Windows-1252, others through the C library's converters); undecodable bytes become U+FFFD.
std::string decode_code_page(std::string_view bytes, int code_page);

}  // namespace varlo::codepage
