/*
 * Loads the tables of a compound file in the order in which they depend on one another. The header
 * leads to the DIFAT, the DIFAT lists the FAT sectors, and the FAT links the chains of the
 * directory, the mini FAT and the mini stream. `open` therefore fills `fat_` before its first call
 * of `chain`, and needs the root entry before it can read the mini stream. Afterwards `stream`
 * finds an entry and reads it through `chain` or `mini_chain`, depending on its size.
 */
#include "documents/ole.h"

#include <algorithm>
#include <cstring>

#include "base/codepage.h"

namespace varlo {
namespace {

constexpr std::uint32_t kMaxRegSect = 0xFFFFFFFD;  // above: end of chain, free, and the like
// The header's own entries start at byte 76 and take 109 * 4 = 436 bytes, which ends them exactly
// at byte 512.
constexpr std::size_t kHeaderDifat = 109;
constexpr std::size_t kMaxDifatSectors = 10'000;
constexpr std::size_t kMiniSector = 64;
constexpr std::size_t kDirEntry = 128;
constexpr std::string_view kLoop = "文件已损坏：扇区链出现循环";
constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// Little-endian: bytes 34 12 give 0x1234. The casts keep a byte from 0x80 up from being
// sign-extended. The caller makes sure that both bytes exist.
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                    static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

}  // namespace

// The header takes the first sector slot, so sector n ends at (n + 2) * sector size; with 512-byte
// sectors, sector 0 needs a file of 1024 bytes. The 64-bit parameter keeps a large n from
// wrapping.
bool Ole::sector_inside(std::uint64_t n) const {
  return (n + 2) * sector_size_ <= bytes_.size();
}

// Callers check sector_inside first; only then is the view a full sector.
std::string_view Ole::sector(std::uint32_t n) const {
  return bytes_.substr((static_cast<std::size_t>(n) + 1) * sector_size_, sector_size_);
}

std::expected<Ole, std::string> Ole::open(std::string_view bytes) {
  // The size test comes first because the signature and all header fields read below lie within
  // the first 512 bytes.
  if (bytes.size() < 512 || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
    return std::unexpected("不是 Office 97-2003 文件");
  const unsigned shift = u16(bytes, 30);
  // Allows sectors of 128 to 65536 bytes and keeps the shift below well defined.
  if (shift < 7 || shift > 16) return std::unexpected("文件头已损坏");

  Ole ole;
  ole.bytes_ = bytes;
  ole.sector_size_ = std::size_t{1} << shift;
  ole.cutoff_ = u32(bytes, 56);
  const std::size_t per_sector = ole.sector_size_ / 4;
  // Sector slots the file can hold. No honest table needs more entries than this, so a table
  // that keeps naming sectors (a DIFAT chain looping on itself, FAT sectors listed again and
  // again) is cut here instead of growing with the loop.
  const std::size_t file_sectors = bytes.size() / ole.sector_size_;

  std::vector<std::uint32_t> difat;
  for (std::size_t i = 0; i < kHeaderDifat; ++i) difat.push_back(u32(bytes, 76 + 4 * i));
  std::uint32_t next = u32(bytes, 68);
  for (std::size_t read = 0;
       read < std::min(kMaxDifatSectors, file_sectors) && next <= kMaxRegSect &&
       ole.sector_inside(next);
       ++read) {
    const std::string_view s = ole.sector(next);
    // The last entry of a DIFAT sector is the link to the next one. A 512-byte sector has 128
    // entries: 127 FAT sectors and the link at byte 508.
    for (std::size_t i = 0; i + 1 < per_sector; ++i) difat.push_back(u32(s, 4 * i));
    next = u32(s, 4 * (per_sector - 1));
  }

  for (const std::uint32_t fs : difat) {
    if (ole.fat_.size() >= file_sectors) break;
    if (fs > kMaxRegSect || !ole.sector_inside(fs)) continue;
    const std::string_view s = ole.sector(fs);
    for (std::size_t i = 0; i < per_sector; ++i) ole.fat_.push_back(u32(s, 4 * i));
  }

  const auto dir = ole.chain(u32(bytes, 48), false, 0);
  if (!dir) return std::unexpected(dir.error());
  ole.dir_.reserve(dir->size() / kDirEntry);
  for (std::size_t at = 0; at + kDirEntry <= dir->size(); at += kDirEntry) {
    const std::string_view e = std::string_view(*dir).substr(at, kDirEntry);
    // The stored length is in bytes and includes a two-byte terminator: "Root Entry" is stored as
    // 22 and leaves 20 bytes. It is capped at the 64-byte field, and a length of 0 becomes an
    // empty name.
    const int name_len = std::min<int>(u16(e, 64), 64) - 2;
    Entry entry;
    entry.name = codepage::utf16le(e.substr(0, static_cast<std::size_t>(std::max(name_len, 0))));
    entry.type = static_cast<std::uint8_t>(e[66]);
    entry.start = u32(e, 116);
    entry.size = u32(e, 120);
    // Files with 512-byte sectors were written by programs that left the high half undefined.
    if (shift != 9) entry.size |= static_cast<std::uint64_t>(u32(e, 124)) << 32;
    ole.dir_.push_back(std::move(entry));
  }
  // The root entry's start and size describe the mini stream, which is why a file without one is
  // refused.
  const auto root = std::ranges::find(ole.dir_, std::uint8_t{5}, &Entry::type);
  if (root == ole.dir_.end()) return std::unexpected("文件目录已损坏");

  const auto mini_fat = ole.chain(u32(bytes, 60), false, 0);
  if (!mini_fat) return std::unexpected(mini_fat.error());
  for (std::size_t at = 0; at < mini_fat->size(); at += 4)
    ole.mini_fat_.push_back(at + 4 <= mini_fat->size() ? u32(*mini_fat, at) : 0xFFFFFFFF);
  auto mini_stream = ole.chain(root->start, true, root->size);
  if (!mini_stream) return std::unexpected(mini_stream.error());
  ole.mini_stream_ = std::move(*mini_stream);
  return ole;
}

std::expected<std::string, std::string> Ole::chain(std::uint32_t start, bool truncate,
                                                   std::uint64_t limit) const {
  std::string out;
  // The limit may come straight from a directory entry, so the reservation is capped by the file's
  // size.
  if (truncate) out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(limit, bytes_.size())));
  std::vector<bool> seen(fat_.size());
  std::uint32_t n = start;
  for (;;) {
    if (n > kMaxRegSect || !sector_inside(n)) break;
    // A sector met twice would repeat everything after it: the stream read would be garbage.
    if (n < seen.size()) {
      if (seen[n]) return std::unexpected(std::string(kLoop));
      seen[n] = true;
    }
    out.append(sector(n));
    // Stopping before the next link is followed means that a loop beyond the requested size causes
    // no error.
    if (truncate && out.size() >= limit) break;
    // A sector past the end of the table has no known successor, so its data is kept and the chain
    // ends there.
    if (n >= fat_.size()) break;
    n = fat_[n];
  }
  if (truncate && out.size() > limit) out.resize(static_cast<std::size_t>(limit));
  return out;
}

std::expected<std::string, std::string> Ole::mini_chain(std::uint32_t start,
                                                        std::uint64_t size) const {
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(size, mini_stream_.size())));
  std::vector<bool> seen(mini_fat_.size());
  std::uint32_t k = start;
  while (out.size() < size) {
    // Mini sector k starts at k * 64 in the mini stream, so k = 3 is byte 192. The product is
    // 64-bit because k can be any 32-bit value.
    const std::uint64_t at = std::uint64_t{k} * kMiniSector;
    if (at >= mini_stream_.size()) break;
    if (k < seen.size()) {
      if (seen[k]) return std::unexpected(std::string(kLoop));
      seen[k] = true;
    }
    out.append(std::string_view(mini_stream_).substr(static_cast<std::size_t>(at), kMiniSector));
    if (out.size() >= size || k >= mini_fat_.size()) break;
    k = mini_fat_[k];
    if (k > kMaxRegSect) break;
  }
  if (out.size() > size) out.resize(static_cast<std::size_t>(size));
  return out;
}

std::expected<std::string, std::string> Ole::stream(std::string_view name) const {
  for (const Entry& e : dir_) {
    if (e.type != 2 || e.name != name) continue;
    // A start above the regular range means that the stream has no sectors; it counts as found and
    // empty.
    if (e.start > kMaxRegSect) return std::string();
    // Short streams live in the mini stream: with a cutoff of 4096, one of 4095 bytes is read from
    // there and one of 4096 from regular sectors.
    if (e.size < cutoff_) return mini_chain(e.start, e.size);
    return chain(e.start, true, e.size);
  }
  return std::unexpected("文件里缺少 " + std::string(name));
}

}  // namespace varlo
