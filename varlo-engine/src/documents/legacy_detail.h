// legacy_detail.h — little-endian field readers shared by the legacy readers (private).
// Callers check bounds first; these read exactly the bytes asked for.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varlo::legacy::detail {

inline std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

inline std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

inline std::uint64_t u64(std::string_view b, std::size_t at) {
  return static_cast<std::uint64_t>(u32(b, at)) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

inline double f64(std::string_view b, std::size_t at) { return std::bit_cast<double>(u64(b, at)); }

}  // namespace varlo::legacy::detail
