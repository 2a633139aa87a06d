// ole.h — the compound-file container of Word, Excel and PowerPoint 97-2003 files.
//
// `Ole::open` parses the header, the allocation tables, the directory and the mini stream of a
// file held wholly in memory; `Ole::stream` then hands out the bytes of a stream by name. The
// directory tree is not walked: names are looked up over the flat directory, first match wins.
// A chain that leaves the file or points outside the table ends there and gives a short
// stream; the readers above notice missing content themselves. A chain that meets one of its
// sectors again is damage, "文件已损坏：扇区链出现循环": read on, it would repeat data as if
// it were content. Work and memory are bounded by the file's size whatever its tables say.
//
// The container borrows the file bytes: the caller keeps them alive while it is used.
// Thread safety: const after opening; any number of threads may read streams at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace varlo {

class Ole {
 public:
  struct Entry {
    std::string name;         // UTF-8; unpaired surrogates of the stored name become U+FFFD
    std::uint32_t start = 0;  // first sector (or mini sector)
    std::uint8_t type = 0;    // 0 empty, 1 storage, 2 stream, 5 root
    std::uint64_t size = 0;
  };

  // Fails with "不是 Office 97-2003 文件" (under 512 bytes or no signature), "文件头已损坏"
  // (sector size out of range), "文件目录已损坏" (no directory entry or no root entry) or the
  // loop error when the directory, mini FAT or mini stream chain loops.
  static std::expected<Ole, std::string> open(std::string_view bytes);

  // The bytes of the regular-sector chain from `start`. With `truncate`, reading stops once
  // `limit` bytes are collected and the result is cut to `limit`. Fails on a loop.
  std::expected<std::string, std::string> chain(std::uint32_t start, bool truncate,
                                                std::uint64_t limit) const;

  // The first stream entry named exactly `name`; "文件里缺少 " + name when there is none.
  std::expected<std::string, std::string> stream(std::string_view name) const;

  // Every directory entry in directory order, empty ones included.
  const std::vector<Entry>& entries() const { return dir_; }
  std::size_t sector_size() const { return sector_size_; }

 private:
  bool sector_inside(std::uint64_t n) const;
  std::string_view sector(std::uint32_t n) const;
  std::expected<std::string, std::string> mini_chain(std::uint32_t start, std::uint64_t size) const;

  std::string_view bytes_;
  std::size_t sector_size_ = 512;
  std::uint32_t cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::string mini_stream_;
  std::vector<Entry> dir_;
};

}  // namespace varlo
