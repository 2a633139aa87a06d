#include "documents/zip.h"

#include <algorithm>
#include <memory>
#include <set>

#include <zip.h>

namespace varlo::zip {
namespace {

struct ArchiveCloser {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using File = std::unique_ptr<zip_file_t, FileCloser>;

struct SourceFree {
  void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

std::string error_text(zip_error_t& err) {
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

constexpr std::size_t kChunk = 64 * 1024;
constexpr zip_uint64_t kReserveByDeclared = 16 * kChunk;
// 1980-01-01 00:00:00 in MS-DOS date and time fields: year 0 (1980), month 1, day 1.
constexpr zip_uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;
constexpr zip_uint16_t kDosTime = 0;

ReadError too_large() {
  return {ReadError::Code::TooLarge, "文件解压后的内容过大，可能已损坏或是恶意构造的压缩包"};
}

// Reads one entry in chunks so that the caps hold against the bytes really produced, whatever
// sizes the archive declares.
ReadError entry_error(std::string_view name, zip_error_t* e) {
  std::string_view why = "数据已损坏";
  switch (e ? zip_error_code_zip(e) : ZIP_ER_INTERNAL) {
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: why = "已加密"; break;
    case ZIP_ER_COMPNOTSUPP: why = "压缩方式不支持"; break;
    case ZIP_ER_CRC: why = "校验和不符"; break;
    case ZIP_ER_MEMORY: why = "内存不足"; break;
    default: break;
  }
  return {ReadError::Code::Entry, "压缩包里的 " + std::string(name) + " 无法读取：" + std::string(why)};
}

std::expected<std::string, ReadError> read_entry(zip_t* za, zip_uint64_t index,
                                                 std::string_view name, const Limits& limits,
                                                 std::uint64_t& total) {
  File file(zip_fopen_index(za, index, 0));
  if (!file) return std::unexpected(entry_error(name, zip_get_error(za)));
  std::string data;
  zip_stat_t st;
  zip_stat_init(&st);
  // The declared size is only a hint: a small archive can declare gigabytes. Reserve no more
  // than a few chunks by it; the string grows with the bytes really produced.
  if (zip_stat_index(za, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
    data.reserve(static_cast<std::size_t>(
        std::min<zip_uint64_t>({st.size, limits.max_entry_size, kReserveByDeclared})));
  char buf[kChunk];
  for (;;) {
    const zip_int64_t n = zip_fread(file.get(), buf, sizeof buf);
    if (n < 0)
      return std::unexpected(entry_error(name, zip_file_get_error(file.get())));
    if (n == 0) break;
    const auto got = static_cast<std::uint64_t>(n);
    if (data.size() + got > limits.max_entry_size || total + got > limits.max_total_size)
      return std::unexpected(too_large());
    total += got;
    data.append(buf, static_cast<std::size_t>(n));
  }
  return data;
}

}  // namespace

std::expected<std::vector<Entry>, ReadError> read(std::string_view bytes, const Limits& limits) {
  // libzip takes an empty buffer for a new, empty archive; as input it is no archive at all.
  if (bytes.empty()) return std::unexpected(ReadError{ReadError::Code::NotArchive, "empty file"});
  zip_error_t err;
  zip_error_init(&err);
  Source src(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err));
  if (!src) return std::unexpected(ReadError{ReadError::Code::NotArchive, error_text(err)});
  Archive za(zip_open_from_source(src.get(), ZIP_RDONLY, &err));
  if (!za) return std::unexpected(ReadError{ReadError::Code::NotArchive, error_text(err)});
  src.release();  // the archive owns the source now
  zip_error_fini(&err);

  const zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0) return std::unexpected(ReadError{ReadError::Code::NotArchive, zip_strerror(za.get())});
  if (static_cast<std::uint64_t>(count) > limits.max_entries)
    return std::unexpected(
        ReadError{ReadError::Code::TooLarge, "文件里的条目过多，可能已损坏或是恶意构造的压缩包"});

  std::vector<Entry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  std::uint64_t total = 0;
  std::set<std::string, std::less<>> names;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    const char* name = zip_get_name(za.get(), i, ZIP_FL_ENC_RAW);
    if (!name) return std::unexpected(entry_error("?", zip_get_error(za.get())));
    // Two entries of one name cannot be told apart by a reader, nor written back.
    if (!names.insert(name).second)
      return std::unexpected(ReadError{ReadError::Code::NotArchive,
                                       "压缩包里有两个同名的条目：" + std::string(name)});
    auto data = read_entry(za.get(), i, name, limits, total);
    if (!data) return std::unexpected(std::move(data.error()));
    entries.push_back({name, std::move(*data)});
  }
  return entries;
}

std::expected<std::string, std::string> write(std::span<const Entry> entries) {
  std::vector<EntryView> views;
  views.reserve(entries.size());
  for (const Entry& e : entries) views.push_back({e.name, e.data});
  return write(std::span<const EntryView>(views));
}

std::expected<std::string, std::string> write(std::span<const EntryView> entries) {
  zip_error_t err;
  zip_error_init(&err);
  Source src(zip_source_buffer_create(nullptr, 0, 0, &err));
  if (!src) return std::unexpected(error_text(err));
  Archive za(zip_open_from_source(src.get(), ZIP_TRUNCATE, &err));
  if (!za) return std::unexpected(error_text(err));
  zip_error_fini(&err);
  // Keep the buffer source alive past zip_close, which would otherwise free it with the archive.
  zip_source_keep(src.get());

  for (const EntryView& e : entries) {
    // The entry data are only read at zip_close, while `entries` is still alive.
    zip_source_t* data = zip_source_buffer(za.get(), e.data.data(), e.data.size(), 0);
    if (!data) return std::unexpected(std::string(zip_strerror(za.get())));
    const std::string name(e.name);
    const zip_int64_t index = zip_file_add(za.get(), name.c_str(), data, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      zip_source_free(data);
      return std::unexpected(std::string(zip_strerror(za.get())));
    }
    const auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(za.get(), i, ZIP_CM_DEFLATE, 0) != 0 ||
        zip_file_set_dostime(za.get(), i, kDosTime, kDosDate, 0) != 0)
      return std::unexpected(std::string(zip_strerror(za.get())));
  }
  if (zip_close(za.get()) != 0) return std::unexpected(std::string(zip_strerror(za.get())));
  za.release();  // closed successfully: the handle is gone

  if (zip_source_open(src.get()) != 0)
    return std::unexpected(std::string(zip_error_strerror(zip_source_error(src.get()))));
  std::string out;
  char buf[kChunk];
  for (;;) {
    const zip_int64_t n = zip_source_read(src.get(), buf, sizeof buf);
    if (n < 0) {
      zip_source_close(src.get());
      return std::unexpected(std::string(zip_error_strerror(zip_source_error(src.get()))));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  zip_source_close(src.get());
  return out;
}

}  // namespace varlo::zip
