// applog.h — the application's diagnostic log, "varlo.log" in the per-user log folder.
//
// One line per event: a UTC+8 time stamp "YYYY-MM-DD HH:MM:SS", a blank and the message with each
// line feed turned into a blank, so one call is exactly one line. Every call first writes the
// bare message to standard error; once `init` has been given a folder it also appends the line
// to the file. The file is opened, appended and closed for each line (a line survives a crash
// that follows it) and, when larger than 512 KiB before an append, is first moved to
// "varlo.log.1", replacing the older one. Logging never reports an error and never throws.
//
// Nothing sensitive is logged by this module itself: page errors pass through report::scrub.
//
// Thread safety: any thread may log at any time, also before `init`; one lock per log file
// serialises the size check, the rotation and the append, so lines never interleave. `tail` and
// `reveal` take no lock. The log's path is set once and read lock-free afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace varlo::applog {

inline constexpr std::string_view kFileName = "varlo.log";
inline constexpr std::string_view kPredecessorName = "varlo.log.1";
// A file larger than this is rotated before the next line; a file of exactly this size is not.
inline constexpr std::uintmax_t kRotateAbove = 524288;

// The per-user log folder: $XDG_STATE_HOME/app.varlo.desensitize, or
// ~/.local/state/app.varlo.desensitize when XDG_STATE_HOME is unset, empty or relative; none when
// HOME is unknown too. Nothing is created.
std::optional<std::filesystem::path> folder();

// The time stamp of `t` in UTC+8, whatever the machine's time zone: "YYYY-MM-DD HH:MM:SS" (the
// year zero-padded to at least four digits). A time before 1970 stamps as the epoch,
// "1970-01-01 08:00:00".
std::string stamp(std::chrono::system_clock::time_point t);

// One log file: the rotation and append of `log` and the reading of `tail`, without the standard
// error copy. The process has one (see `init`); tests use their own.
class LogFile {
 public:
  explicit LogFile(std::filesystem::path file) : file_(std::move(file)) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  const std::filesystem::path& path() const { return file_; }

  // Rotates when the file is larger than kRotateAbove, then appends one line stamped `now`
  // (creating the file, mode 0666 before the umask). Every failure is ignored.
  void append(std::string_view message,
              std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // The last `lines` lines joined by line feeds, without a trailing one; a carriage return before
  // a line feed is dropped and a final line without a line feed counts. Empty text when the file
  // cannot be read.
  std::string tail(std::size_t lines) const;

 private:
  std::filesystem::path file_;
  std::mutex lock_;
};

// Once, at the very start of the application's set-up. With a folder: creates it with all
// missing parents (failures ignored) and sets the log to "varlo.log" in it, unless a log is set
// already. In every case installs the log's crash hook in front of the terminate handler in
// place: an uncaught exception is logged as report::crash_text ("程序出错 ", location, "：",
// message) before the previous handler runs.
void init(const std::optional<std::filesystem::path>& dir);

// The log file's path; none before `init` or when it had no folder.
std::optional<std::filesystem::path> path();

// Writes `message` and a line feed to standard error, then, when the log is set, appends its line
// to the file. Lines logged before `init` reach standard error only, and never the file later.
void log(std::string_view message);

// The last `lines` lines of the log file (see LogFile::tail); empty text without a log.
std::string tail(std::size_t lines);

// What the file manager must show for the log: the log file's path. When the file does not exist
// yet, first logs "打开日志文件夹" so that it does. The error is "没有日志文件" when there is no
// log. Showing the file is the caller's (the host's) job.
std::expected<std::filesystem::path, std::string> reveal();

// Command "reveal_log": same as `reveal`.
inline std::expected<std::filesystem::path, std::string> reveal_log() { return reveal(); }

// Command "log_client_error": the page reports an error of its own script. Logs "界面出错：" and
// the message scrubbed and cut to 300 characters; when report::ERRQ is set, also queues
// "界面：" and the whole message as an "auto" report (the queue scrubs and cuts it). Never fails.
void log_client_error(std::string_view message);

}  // namespace varlo::applog
