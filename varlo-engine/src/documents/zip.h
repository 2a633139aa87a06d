// zip.h — ZIP archives in memory: read every entry, write a new archive.
//
// Reading takes the whole archive as bytes and decompresses every entry, in archive order,
// under caps on the number of entries and on the decompressed size of each entry and of all of
// them together; the caps count bytes actually produced, so an archive that understates its
// sizes (a "zip bomb") stops at the cap instead of exhausting memory.
// Writing produces an archive with the given entries in the given order, every entry
// Deflate-compressed at the library's default level and stamped 1980-01-01 00:00:00, so the
// same entries always give the same bytes.
// Entry data are byte buffers held in std::string. Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::zip {

struct Entry {
  std::string name;  // as stored in the archive (raw bytes)
  std::string data;  // decompressed content
  bool operator==(const Entry&) const = default;
};

struct Limits {
  std::size_t max_entries = 20'000;
  std::uint64_t max_entry_size = 512ull << 20;  // decompressed bytes of one entry
  std::uint64_t max_total_size = 1ull << 30;    // decompressed bytes of all entries
};

struct ReadError {
  enum class Code {
    NotArchive,  // the bytes are not a readable ZIP archive (missing or damaged directory)
    Entry,       // an entry could not be read (damaged data, CRC mismatch, encryption, ...)
    TooLarge,    // a cap of Limits was reached
  };
  Code code;
  std::string message;  // the reader's own text; the caps' texts are user-facing Chinese
};

// Every entry of the archive in `bytes`, in archive order.
std::expected<std::vector<Entry>, ReadError> read(std::string_view bytes, const Limits& limits = {});

// An entry to write whose name and data belong to the caller, who keeps them alive during
// `write`: a package of large pictures is then never copied a second time to be written.
struct EntryView {
  std::string_view name;
  std::string_view data;
};

// A new archive holding `entries` in order. Fails (with the library's message) on an entry
// name the archive cannot hold twice or on an internal error.
std::expected<std::string, std::string> write(std::span<const Entry> entries);
std::expected<std::string, std::string> write(std::span<const EntryView> entries);

}  // namespace varlo::zip
