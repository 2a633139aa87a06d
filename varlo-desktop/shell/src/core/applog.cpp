/*
 * Formats messages as stamped single lines and sends them to standard error and, once init has
 * published a LogFile, to that file. The free functions reach the file through one atomic pointer
 * and do without it while it is null. LogFile does the disk work: append rotates and writes under
 * its lock, and tail reads the file back. Uncaught exceptions enter the same path through the
 * terminate hook, and page errors through log_client_error, which also feeds the report queue.
 */
#include "core/applog.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/report.h"
#include "base/utf8.h"

namespace varlo::applog {
namespace {

// Once published, the object is never deleted, so a thread that has loaded the pointer may go on
// using it without a lock, even during shutdown.
std::atomic<LogFile*> the_log{nullptr};
// The handler that log_crash_hook passes control to. init must run only once: a second run would
// store the hook here as its own predecessor, and it would call itself without end.
std::terminate_handler log_predecessor = nullptr;

[[noreturn]] void log_crash_hook() {
  // No exception may leave a terminate handler, so a failure while building the message is
  // swallowed and the previous handler still gets its turn.
  try {
    log(report::crash_text(std::current_exception()));
  } catch (...) {
  }
  if (log_predecessor != nullptr) log_predecessor();
  std::abort();
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may accept only part of the bytes, so the loop goes on with the remainder. An
    // interrupted call is repeated; after any other failure the rest is dropped.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The first `n` code points of valid UTF-8 `s`.
std::string_view first_chars(std::string_view s, std::size_t n) {
  std::size_t i = 0;
  // The lead byte gives the length of each sequence: for "合同a" and n = 2, i goes from 0 to 3 to 6,
  // and the result is "合同".
  for (std::size_t k = 0; k < n && i < s.size(); ++k) i += utf8::seq_len(static_cast<unsigned char>(s[i]));
  return s.substr(0, std::min(i, s.size()));
}

}  // namespace

std::optional<std::filesystem::path> folder() {
  constexpr std::string_view kBundle = "app.varlo.desensitize";
  // The test for a leading slash also turns away an empty value, whose first character is the
  // terminating zero.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
    return std::filesystem::path(state) / kBundle;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::nullopt;
  return std::filesystem::path(home) / ".local" / "state" / kBundle;
}

std::string stamp(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<seconds>(t.time_since_epoch());
  // The clamp comes before the shift, so early times stop at 08:00 and not at midnight. The shift
  // can change the date: 57600 seconds after the epoch, 16:00 UTC, stamps as 1970-01-02 00:00:00.
  const sys_seconds local{std::max(since_epoch, seconds{0}) + hours{8}};
  const sys_days day = floor<days>(local);
  const year_month_day ymd{day};
  const hh_mm_ss hms{local - day};
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return out;
}

void LogFile::append(std::string_view message, std::chrono::system_clock::time_point now) {
  std::string line = stamp(now);
  line.reserve(line.size() + message.size() + 2);
  line.push_back(' ');
  for (const char c : message) line.push_back(c == '\n' ? ' ' : c);
  line.push_back('\n');

  const std::scoped_lock hold(lock_);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file_, ec);
  // A missing file sets ec and skips the rotation. If the rename fails, the line is still appended
  // to the oversized file.
  if (!ec && size > kRotateAbove) {
    std::filesystem::path older = file_;
    older.replace_extension(".log.1");
    std::filesystem::rename(file_, older, ec);
  }
  // Opened only after the rotation, so the line goes into a fresh file when the old one was moved
  // away. O_CLOEXEC keeps the descriptor out of programs the process starts.
  const int fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

std::string LogFile::tail(std::size_t lines) const {
  std::string text;
  if (std::ifstream in(file_, std::ios::binary); in) {
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
  }
  std::vector<std::string_view> all;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view one = rest.substr(0, end);
    if (end != std::string_view::npos && one.ends_with('\r')) one.remove_suffix(1);
    all.push_back(one);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  std::string out;
  // The min keeps the unsigned subtraction from wrapping: of three lines, a request for two starts
  // at index 1 and a request for five at index 0.
  const std::size_t first = all.size() - std::min(lines, all.size());
  for (std::size_t i = first; i < all.size(); ++i) {
    if (i > first) out.push_back('\n');
    out.append(all[i]);
  }
  return out;
}

void init(const std::optional<std::filesystem::path>& dir) {
  if (dir) {
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    auto* file = new LogFile(*dir / kFileName);
    LogFile* none = nullptr;
    // Only the first file is published; a later one is deleted. The release half of the exchange
    // makes the finished object visible to the acquiring loads elsewhere.
    if (!the_log.compare_exchange_strong(none, file, std::memory_order_acq_rel)) delete file;
  }
  log_predecessor = std::get_terminate();
  std::set_terminate(log_crash_hook);
}

std::optional<std::filesystem::path> path() {
  if (const LogFile* file = the_log.load(std::memory_order_acquire)) return file->path();
  return std::nullopt;
}

void log(std::string_view message) {
  try {
    std::string line(message);
    line.push_back('\n');
    write_all(STDERR_FILENO, line);
    if (LogFile* file = the_log.load(std::memory_order_acquire)) file->append(message);
  } catch (...) {
    // Logging never stops its caller.
  }
}

std::string tail(std::size_t lines) {
  if (const LogFile* file = the_log.load(std::memory_order_acquire)) return file->tail(lines);
  return {};
}

std::expected<std::filesystem::path, std::string> reveal() {
  const LogFile* file = the_log.load(std::memory_order_acquire);
  if (file == nullptr) return std::unexpected(std::string("没有日志文件"));
  std::error_code ec;
  if (!std::filesystem::exists(file->path(), ec)) log("打开日志文件夹");
  return file->path();
}

void log_client_error(std::string_view message) {
  // Repaired first because first_chars relies on valid UTF-8 to step from one character to the
  // next.
  const std::string whole = utf8::repair(message);
  // Scrubbed before it is cut, so a number or address split by the cut cannot leave part of
  // itself in the log.
  log("界面出错：" + std::string(first_chars(report::scrub(whole), report::kMaxMessageChars)));
  if (report::ErrorQueue* q = report::ERRQ.get()) q->record("auto", "界面：" + whole);
}

}  // namespace varlo::applog
