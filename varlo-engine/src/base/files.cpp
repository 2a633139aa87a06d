/*
 * Reads whole files into memory, and replaces files by way of a temporary sibling that is renamed
 * into place. `write_atomic` is `Staged::write` followed at once by `commit`; a caller with other
 * steps to finish first can hold the `Staged` between the two. A non-empty `tmp_` means the object
 * still owns a temporary file, and the move, `commit` and the destructor all go by it. Failed
 * system calls come back as error values.
 */
#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <system_error>
#include <utility>

namespace varlo::files {
namespace {

// Closes a descriptor on every road out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports whether the kernel accepted the last writes.
  bool close() {
    const int fd = fd_;
    // Cleared before the call, even if closing fails, so that the destructor cannot close the same
    // number again after another thread has been given it.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

bool write_all(int fd, std::string_view bytes) {
  // One write may take only part of the bytes: if 4 of 10 are taken, the next round offers the
  // other 6. Empty input succeeds at once, so the target becomes an empty file.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::string random_suffix() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::string s(12, '0');
  for (char& c : s) c = kAlphabet[rd() % (sizeof kAlphabet - 1)];
  return s;
}

}  // namespace

std::expected<Staged, std::string> Staged::write(const std::filesystem::path& target,
                                                 std::string_view bytes) {
  const auto fail = [&] { return std::unexpected("写不进 " + target.string()); };
  // A rename replaces a file only within one file system, hence the target's own folder. A bare
  // name such as "a.txt" has an empty parent path and needs ".".
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // Hidden, so that a folder scan in progress never picks the half-written file up.
  std::string stem(1, '.');
  stem += target.filename().string();
  stem += ".varlo-";
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path tmp = folder / (stem + random_suffix());
    // O_EXCL refuses any existing name, a planted link included; O_NOFOLLOW says so twice.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0) {
      // Only a name already taken is worth another random suffix; other errors end the attempt.
      if (errno == EEXIST) continue;
      return fail();
    }
    // The flush needs the descriptor still open, and closing can itself report a failed write, so
    // it is checked too. No `Staged` owns the file yet, so it is removed by hand here.
    if (!write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0 || !fd.close()) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return fail();
    }
    return Staged(target, tmp);
  }
  return fail();
}

// The exchange leaves the source's `tmp_` surely empty, which a plain move does not promise;
// otherwise its destructor could delete the file now owned here.
Staged::Staged(Staged&& other) noexcept
    : target_(std::move(other.target_)), tmp_(std::exchange(other.tmp_, {})) {}

Staged::~Staged() {
  if (tmp_.empty()) return;
  std::error_code ec;
  std::filesystem::remove(tmp_, ec);
}

std::expected<void, std::string> Staged::commit() {
  if (tmp_.empty()) return std::unexpected("写不进 " + target_.string());
  std::error_code ec;
  std::filesystem::rename(tmp_, target_, ec);
  if (ec) {
    std::filesystem::remove(tmp_, ec);
    tmp_.clear();
    return std::unexpected("写不进 " + target_.string());
  }
  tmp_.clear();
  return {};
}

std::expected<void, std::string> write_atomic(const std::filesystem::path& target,
                                              std::string_view bytes) {
  auto staged = Staged::write(target, bytes);
  if (!staged) return std::unexpected(staged.error());
  return staged->commit();
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  // The comparison by spelling also answers for paths that do not exist yet, where `equivalent`
  // reports an error.
  if (a.lexically_normal() == b.lexically_normal()) return true;
  std::error_code ec;
  const bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

std::expected<std::string, ReadError> read_regular(const std::filesystem::path& p,
                                                   std::uintmax_t max_bytes) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO with no writer.
  Fd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0)
    return std::unexpected(errno == ENOENT || errno == ENOTDIR ? ReadError::NotFound
                                                               : ReadError::Unreadable);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(ReadError::Unreadable);
  if (!S_ISREG(st.st_mode)) return std::unexpected(ReadError::NotRegular);
  if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
    return std::unexpected(ReadError::TooLarge);
  std::string out;
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  for (;;) {
    // A full buffer does not prove the end of the file; only a read of 0 bytes does. With 100
    // bytes and a limit of 1000, the buffer grows to 1000, the next read gives 0, and the result
    // is cut back to 100.
    if (have == out.size()) {
      // The file may have grown since fstat; read on, but never past the limit.
      if (out.size() >= max_bytes) {
        char probe;
        const ssize_t n = ::read(fd.get(), &probe, 1);
        if (n > 0) return std::unexpected(ReadError::TooLarge);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(ReadError::Unreadable);
        break;
      }
      out.resize(std::min<std::uintmax_t>(max_bytes, out.size() + 65536));
    }
    const ssize_t n = ::read(fd.get(), out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadError::Unreadable);
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  out.resize(have);
  return out;
}

}  // namespace varlo::files
