// Code-page decoders of the legacy readers and the compound-file reader. Windows-1252 and UTF-16 are written out by hand:
// the C library's converters refuse the five bytes Windows-1252 leaves undefined and stop at an
// unpaired surrogate, where browsers (and users' expectations) keep going.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <optional>
#include <string>

#include "base/codepage.h"
#include "base/utf8.h"

namespace varlo::codepage {
namespace {

constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88..8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98..9F
};

template <bool kLittle>
std::string utf16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  const std::size_t units = bytes.size() / 2;
  auto unit = [&](std::size_t i) -> char32_t {
    const auto a = static_cast<unsigned char>(bytes[2 * i]);
    const auto b = static_cast<unsigned char>(bytes[2 * i + 1]);
    return kLittle ? (a | b << 8) : (b | a << 8);
  };
  for (std::size_t i = 0; i < units; ++i) {
    const char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = unit(i + 1);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        utf8::append(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    // A lone surrogate of either half: append() turns it into U+FFFD.
    utf8::append(out, u);
  }
  return out;
}

const char* iconv_name(int code_page, std::string& buf) {
  switch (code_page) {
    case 936: return "GBK";
    case 950: return "BIG5";
    case 10000:
    case 32768: return "MACINTOSH";
    default: buf = "CP" + std::to_string(code_page); return buf.c_str();
  }
}

// Through the C library; nullopt when it has no converter for the page.
std::optional<std::string> via_iconv(std::string_view bytes, int code_page) {
  std::string name;
  iconv_t cd = iconv_open("UTF-8", iconv_name(code_page, name));
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buf[1024];
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  while (in_left > 0) {
    char* o = buf;
    std::size_t o_left = sizeof buf;
    const std::size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(buf, static_cast<std::size_t>(o - buf));
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    utf8::append(out, utf8::kReplacement);  // EILSEQ or a sequence cut off at the end
    if (errno == EINVAL) break;
    ++in;
    --in_left;
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string utf16le(std::string_view bytes) { return utf16<true>(bytes); }
std::string utf16be(std::string_view bytes) { return utf16<false>(bytes); }

std::string cp1252(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    utf8::append(out, b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80] : char32_t{b});
  }
  return out;
}

std::string text_8bit(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return utf8::repair(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return utf16le(bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return utf16be(bytes.substr(2));
  return cp1252(bytes);
}

std::string decode_code_page(std::string_view bytes, int code_page) {
  switch (code_page) {
    case 1200: return utf16le(bytes);
    case 1201: return utf16be(bytes);
    case 65001: return utf8::repair(bytes);
    case 367:  // US-ASCII, and the Latin-1 page Excel 95 writes for it
    case 1252:
    case 32769: return cp1252(bytes);
    default: break;
  }
  if (auto s = via_iconv(bytes, code_page)) return *s;
  return cp1252(bytes);
}

}  // namespace varlo::codepage
