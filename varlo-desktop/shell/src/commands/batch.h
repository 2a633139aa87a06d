// batch.h — masking many documents in one run: the input list the page collects ("batch_expand"
// and the three pickers) and the run itself ("batch_start", "batch_cancel").
//
// The list lives only in the page. Folders are scanned depth-first in byte order of the names,
// at most kScanMaxFiles files per picked folder and kScanMaxLevel levels deep, leaving out hidden
// entries, Office lock files, copies this application wrote and kinds it cannot open.
//
// A run is one plain thread that takes the jobs strictly one after another. For each file it
// opens the document (engine lock held, text recognition included), detects, drops uncertain
// findings unless strict mode is on, masks with the session's mapping table (mapping lock held
// only for that), and writes the copy through the shared write road (doc_names.h): never over an
// existing file or the source, a taken name numbered 2, 3, …, the output folder joined with a
// `rel` that must stay inside it. Progress goes to the page as "batch-item" events, the end as
// one "batch-done". Any fault while one file is processed fails only that file.
//
// Concurrency: AppState.batch_running is swapped in by "batch_start" (one run at a time);
// AppState.batch_cancel is read before each file. The thread is kept in AppState.batch_thread
// and joined when the state ends (after asking it to stop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace varlo::shell {

class Dispatcher;

// ---- the input list --------------------------------------------------------------------------

inline constexpr std::size_t kScanMaxFiles = 2000;
// The picked folder is level 0; sub-folders of a folder at this level are not entered.
inline constexpr std::size_t kScanMaxLevel = 6;

// One input file as the page lists it.
struct BatchFile {
  std::string path;  // the full path (invalid UTF-8 replaced by U+FFFD)
  std::string name;  // its last component
  std::string rel;   // its folder below the picked folder's parent; empty for a file given directly
  std::string kind;  // label(FileKind)
  std::uint64_t size = 0;  // 0 when the metadata cannot be read
  bool operator==(const BatchFile&) const = default;
};
void to_json(nlohmann::ordered_json& j, const BatchFile& f);

// Appends the acceptable files below `folder` (itself at `level`) to `out`, depth-first in byte
// order of the names. Stops once `out` holds kScanMaxFiles paths. Unreadable folders and
// entries are left out silently.
void scan_dir(const std::filesystem::path& folder, std::size_t level,
              std::vector<std::filesystem::path>& out);

// The entry of one file: none when its kind is not supported or it has no file name. `rel` is
// the file's folder with `base` removed from its front; empty without a base or when `base` is
// not a prefix.
std::optional<BatchFile> batch_file(const std::filesystem::path& path,
                                    const std::optional<std::filesystem::path>& base);

// Folders are scanned (a fresh limit for each), supported files given directly are listed
// whatever their name, anything else is skipped. Not de-duplicated.
std::vector<BatchFile> batch_expand(std::span<const std::string> paths);

// ---- the run ---------------------------------------------------------------------------------

// One file the page asks to process: an object {"path", "rel"} (other members ignored) or a
// two-element array [path, rel].
struct BatchJob {
  std::string path;
  std::string rel;
  bool operator==(const BatchJob&) const = default;
};
void from_json(const nlohmann::json& j, BatchJob& job);

// The payload of "batch-item".
struct BatchItem {
  std::size_t index = 0;
  std::string status;  // "running", "done" or "error"
  std::uint64_t count = 0;
  std::optional<std::string> out;
  std::optional<std::string> message;
  std::optional<std::pair<std::size_t, std::size_t>> page;  // [page from 1, pages] while recognising
  std::vector<std::pair<std::string, std::uint64_t>> kinds;
};
void to_json(nlohmann::ordered_json& j, const BatchItem& item);

// The payload of "batch-done".
struct BatchDone {
  std::uint64_t done = 0;
  std::uint64_t failed = 0;
  bool cancelled = false;
  std::uint64_t total_spans = 0;
  std::optional<std::string> out_dir;
};
void to_json(nlohmann::ordered_json& j, const BatchDone& d);

inline constexpr std::string_view kNoFiles = "还没有添加文件";
inline constexpr std::string_view kBatchBusy = "上一批还在处理中";
inline constexpr std::string_view kBatchNeedsOcr = "扫描件需要文字识别，识别模型还没加载好，请稍后重试";
inline constexpr std::string_view kFileFault = "文件格式异常，无法读取";

// Per-kind counts in order of first appearance, then sorted by count, largest first (stable).
std::vector<std::pair<std::string, std::uint64_t>> count_kinds(std::span<const Span> spans);

// The folder a job's copy goes to: `out_dir` joined with `rel`, or the source's folder without an
// output folder. Refused, with a message naming `rel`, when `rel` is absolute, has a root or a
// ".." component, or leads (through links that already exist) outside `out_dir`.
std::expected<std::filesystem::path, std::string> output_folder(
    const std::filesystem::path& source, const std::optional<std::filesystem::path>& out_dir,
    std::string_view rel);

// The first free name for `name` in `folder`: the name itself, then its stem followed by 2, 3, …
// and its extension. Free means nothing is at that path (not even a dangling link) and it is not
// in `used`; the answer is added to `used`.
std::filesystem::path choose_output(const std::filesystem::path& folder, const std::string& name,
                                    std::set<std::filesystem::path>& used);

// Masks one file and writes its copy; answers the finished item (status "done") or the message
// of the failure. Takes engine, then (after releasing it) mapping.
std::expected<BatchItem, std::string> batch_one(App& app, std::size_t index, const BatchJob& job,
                                                const std::optional<std::filesystem::path>& out_dir,
                                                std::set<std::filesystem::path>& used);

// Runs `work`, turning any exception it lets escape into kFileFault. The locks `work` holds are
// scoped, so they are free again afterwards.
std::expected<BatchItem, std::string> guard_file(
    const std::function<std::expected<BatchItem, std::string>()>& work);

// The batch thread's body: every job in order (stopping early when batch_cancel is set before a
// file), then clears batch_running and emits "batch-done". Answers what it emitted.
BatchDone run_batch(App app, std::vector<BatchJob> jobs, std::optional<std::string> out_dir);

// "batch_start" after its arguments are read: refuses an empty list or a running batch, clears
// batch_cancel and starts the thread. Does not wait for it.
std::expected<void, std::string> batch_start(App& app, std::vector<BatchJob> jobs,
                                             std::optional<std::string> out_dir);

void register_batch_commands(Dispatcher& d);

}  // namespace varlo::shell
