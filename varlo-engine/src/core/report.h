// report.h — the error-report queue, the privacy scrubber and the crash hook.
//
// Errors the application meets on its own (crashes, optional components that fail to load,
// script errors of the page) wait in a small queue file, "pending-errors.json" in the log folder,
// until the report sender uploads them. Repeats of one error fold into one entry with a counter,
// keyed by a fingerprint that ignores quoted names, numbers and spacing; at most 50 different
// errors are kept. Everything stored has first been through `scrub`, which is also what the log
// and the report sender use before any text leaves the user's machine.
//
// Thread safety: `scrub`, `fingerprint` and `system_info` are pure (their patterns are compiled
// once and shared read-only). Each `ErrorQueue` operation is one atomic read-modify-write of the
// file within this process; nothing guards the file against another process.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <source_location>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::report {

// The queue file's name inside the log folder.
inline constexpr std::string_view kQueueFileName = "pending-errors.json";
// At most this many different errors are queued; later new ones are dropped.
inline constexpr std::size_t kMaxEntries = 50;
// Queued messages keep this many characters (code points) of their scrubbed text.
inline constexpr std::size_t kMaxMessageChars = 300;

// One queued error report. JSON form: {"fingerprint","kind","message","count"} in this order;
// an array of the four values in that order is read as well.
struct QueuedError {
  std::string fingerprint;  // 16 lowercase hex digits, also the entry's key in the file
  std::string kind;         // "crash" or "auto"
  std::string message;      // scrubbed, at most 300 characters, never blank
  std::int64_t count = 1;   // how many times it was recorded
  bool operator==(const QueuedError&) const = default;
};

// One queue file. No copy of the queue is kept in memory: every operation reads the file again.
// No operation reports an error: a missing, unreadable or damaged file is an empty queue, and
// folder creation, write and delete failures are ignored.
class ErrorQueue {
 public:
  explicit ErrorQueue(std::filesystem::path path) : path_(std::move(path)) {}
  ErrorQueue(const ErrorQueue&) = delete;
  ErrorQueue& operator=(const ErrorQueue&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Queues `message` (scrubbed, cut to 300 characters) under `kind`: a known fingerprint counts
  // up, keeping its first kind and message; a new one is added unless 50 are queued already.
  // A message that is blank after scrubbing is dropped without touching the file. The file is
  // written to a temporary name in the same folder and renamed over the old one, so a crash
  // mid-write never leaves a truncated queue. Never throws.
  void record(std::string_view kind, std::string_view message);

  // Every queued entry, in ascending byte order of fingerprint.
  std::vector<QueuedError> pending();

  // Removes the entries with the given fingerprints (those just sent); entries recorded after
  // the sender's `pending` stay for the next upload. The file is deleted once nothing is left.
  void clear(std::span<const std::string> sent);

  // The file read as fingerprint -> entry; empty when the file is missing, is not one JSON object
  // of entries, or holds any entry that cannot be read. Takes no lock (the three above do).
  std::map<std::string, QueuedError> load() const;

 private:
  void save(const std::map<std::string, QueuedError>& queue) const;

  std::filesystem::path path_;
  std::mutex lock_;  // serialises every read-modify-write of the file
};

// A set-once cell for the process-wide queue.
class QueueCell {
 public:
  constexpr QueueCell() = default;
  // Creates the queue for `path` unless one is set already (the first one stays). Answers
  // whether this call set it.
  bool set(std::filesystem::path path);
  // The queue, or null when start-up found no log folder. Lock-free.
  ErrorQueue* get() const { return queue_.load(std::memory_order_acquire); }

 private:
  std::atomic<ErrorQueue*> queue_{nullptr};
};

// The process-wide error-report queue; unset until start-up sets it, and unset for good when the
// log folder is unknown. Every user checks `ERRQ.get()` and skips queuing when it is null.
inline QueueCell ERRQ;

// 16 lowercase hex digits of FNV-1a-64 over `kind` followed by the message normalised so that
// repeats of one error fold together: quoted and bracketed pieces (up to 80 characters) removed,
// every run of digits replaced by "0", white space dropped, first 120 characters kept.
std::string fingerprint(std::string_view kind, std::string_view message);

// `text` with what could identify the user removed, in this order: the home folder ($HOME, else
// %USERPROFILE%, when at least 4 bytes) and any user-name folder of a home path become "~"; the
// stem of a document, image, mapping-file or scheme-file name becomes "[文件]" (the extension
// stays as written); e-mail addresses become "[邮箱]"; runs of six or more digits become "#".
// \w, \d, \s and \b follow Unicode, so full-width digits count and a file name glued to a Chinese
// character is left alone. Invalid UTF-8 is repaired first.
std::string scrub(std::string_view text);

// The one-line system description of every report: operating system and processor as the
// kernel names them (lowercased), "｜" and the edition, e.g. "linux x86_64｜电脑版".
std::string system_info(std::string_view edition);

// An unrecoverable internal fault raised at a known place. Whoever guards a unit of work may catch
// it like any exception; uncaught, the crash hooks report its file and line.
class Panic : public std::logic_error {
 public:
  explicit Panic(const std::string& message,
                 std::source_location where = std::source_location::current())
      : std::logic_error(message), where_(where) {}
  const std::source_location& where() const { return where_; }

 private:
  std::source_location where_;
};

// The text both crash hooks give an uncaught exception: "程序出错 ", the location, "：" and the
// message. The location is the source file (from the source tree's top folder on) ":" line for a
// `Panic`, otherwise the exception's type; the message is the exception's text, empty when it
// carries none. `e` null (std::terminate called without an exception) gives the location
// "terminate".
std::string crash_text(const std::exception_ptr& e);

// Installs the crash hook in front of the terminate handler now in place (the log's, installed
// by applog::init): on an uncaught exception it records `crash_text` with kind "crash" in `ERRQ`
// when that is set, then hands over to the handler it replaced. Call once, after setting ERRQ.
void install_crash_hook();

}  // namespace varlo::report
