// files.h — writing and reading whole files safely.
//
// Every copy, mapping, settings and store file the application writes goes through
// `write_atomic`, so that a crash, a full disk or a link planted next to the target never leaves a
// truncated file or writes through the link. Every outside file that is read whole goes through
// `read_regular`, so that a FIFO or a device cannot block or feed endless bytes.
// Thread safety: the functions share no state; any number of threads may call them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace varlo::files {

// Writes `bytes` to `target`: first to a new file with an unpredictable name in the same folder,
// created exclusively (an existing name or a link there is never opened), flushed to disk, then
// renamed over `target`. On any failure the temporary file is removed and `target` is unchanged;
// the error is "写不进 <target>". The new file gets the usual permissions (0666 less the umask).
std::expected<void, std::string> write_atomic(const std::filesystem::path& target,
                                              std::string_view bytes);

// A file written under an unpredictable temporary name beside `target` (created exclusively,
// never through a link, flushed to disk) and not yet in place. `commit` renames it over
// `target`; an object destroyed without a successful commit removes its temporary file, so a
// later step that fails never leaves a copy behind. Errors read "写不进 <target>".
class Staged {
 public:
  static std::expected<Staged, std::string> write(const std::filesystem::path& target,
                                                  std::string_view bytes);
  Staged(Staged&& other) noexcept;
  Staged& operator=(Staged&&) = delete;
  Staged(const Staged&) = delete;
  Staged& operator=(const Staged&) = delete;
  ~Staged();
  // Puts the file in place. On failure the temporary file is removed and `target` unchanged.
  std::expected<void, std::string> commit();
  const std::filesystem::path& temporary() const { return tmp_; }

 private:
  Staged(std::filesystem::path target, std::filesystem::path tmp)
      : target_(std::move(target)), tmp_(std::move(tmp)) {}
  std::filesystem::path target_, tmp_;  // tmp_ empty once committed or moved from
};

// True when `a` and `b` name one file: the same path after lexical normalisation, or, when both
// exist, the same file on disk (hard links, symbolic links and other spellings included).
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

enum class ReadError {
  NotFound,    // nothing at that path
  NotRegular,  // a folder, FIFO, socket or device
  TooLarge,    // more than the caller's limit
  Unreadable,  // exists but cannot be opened or read
};

// The whole content of the regular file at `p` (links followed), at most `max_bytes` long.
// The size is checked on the opened file, so a file swapped for a FIFO after a check elsewhere is
// still refused and never blocks.
std::expected<std::string, ReadError> read_regular(const std::filesystem::path& p,
                                                   std::uintmax_t max_bytes);

}  // namespace varlo::files
