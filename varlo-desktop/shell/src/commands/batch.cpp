/*
 * Expands picked paths into the page's input list, then masks the listed files one by one on a
 * background thread. Paths go through batch_expand, scan_dir and batch_file; jobs come back
 * through batch_start, whose thread runs run_batch and calls batch_one inside guard_file. The
 * command handlers and the thread share the batch_running and batch_cancel flags, while `used`
 * carries the output names taken during one run. Within batch_one the order matters: the folder is
 * approved before the document is opened, and the masked bytes exist before any folder is created.
 */
#include "commands/batch.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "commands/doc_commands.h"
#include "commands/doc_names.h"
#include "core/mapping.h"
#include "base/utf8.h"

namespace varlo::shell {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

std::string lossy(const fs::path& p) { return utf8::repair(p.native()); }

// Expects `ext` in lower case without its dot. The list is the one batch_pick_files gives its
// picker, so picking and scanning accept the same extensions.
bool is_batch_extension(std::string_view ext) {
  const auto& list = document_filter().extensions;
  return std::find(list.begin(), list.end(), ext) != list.end();
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through unchanged.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Names the scan leaves out: hidden files, Office lock files and copies this application wrote.
bool skipped_name(std::string_view name) {
  return name.starts_with(".") || name.starts_with("~$") ||
         name.find("（脱敏）") != std::string_view::npos ||
         name.find("（还原）") != std::string_view::npos;
}

// A folder given with a trailing separator ("报告/") names the folder itself.
fs::path without_trailing_separator(fs::path p) {
  while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  // "/a/b/" becomes "/a/b", while "/" has no relative part and stays as it is, which ends the
  // loop.
  return p;
}

// The components of `p` after `base`, joined by "/"; none when `base` is not a prefix.
std::optional<fs::path> strip_prefix(const fs::path& p, const fs::path& base) {
  auto pi = p.begin();
  for (auto bi = base.begin(); bi != base.end(); ++bi, ++pi) {
    if (bi->empty()) continue;  // a trailing separator of the base
    // Whole components are compared, so "/a/b" is not a prefix of "/a/bc".
    if (pi == p.end() || *pi != *bi) return std::nullopt;
  }
  fs::path rest;
  for (; pi != p.end(); ++pi)
    if (!pi->empty()) rest /= *pi;
  return rest;
}

// A folder counts as within itself, because strip_prefix then gives an empty path rather than
// none. The comparison is by text alone, so links must be resolved beforehand.
bool within(const fs::path& p, const fs::path& folder) { return strip_prefix(p, folder).has_value(); }

void emit_item(App& app, const BatchItem& item) {
  app.host.emit_record("batch-item", ordered_json(item));
}

BatchItem running(std::size_t index) {
  BatchItem item;
  item.index = index;
  item.status = "running";
  return item;
}

}  // namespace

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// the page receives.
void to_json(ordered_json& j, const BatchFile& f) {
  j = ordered_json::object();
  j["path"] = f.path;
  j["name"] = f.name;
  j["rel"] = f.rel;
  j["kind"] = f.kind;
  j["size"] = f.size;
}

void scan_dir(const fs::path& folder, std::size_t level, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // Directory iteration has no defined order. Collecting and sorting first makes the list
  // repeatable, and so also which files the limit cuts off.
  std::vector<fs::path> entries;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  // Same folder, so comparing the names as bytes compares the paths component by component.
  std::stable_sort(entries.begin(), entries.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().native() < b.filename().native();
  });
  for (const fs::path& entry : entries) {
    // Tested before each entry, so when a sub-folder fills `out`, the loops of its parent folders
    // end too.
    if (out.size() >= kScanMaxFiles) return;
    const std::string name = entry.filename().native();
    // is_directory follows links, so a linked folder is entered as well; the level limit keeps a
    // loop of links from recursing without end. A folder named "x.pdf" is never listed as a file.
    if (fs::is_directory(entry, ec)) {
      if (!name.starts_with(".") && level < kScanMaxLevel && utf8::valid(name))
        scan_dir(entry, level + 1, out);
      continue;
    }
    const std::string ext = entry.extension().native();
    // extension() includes the dot: "report." gives ".", and a name without an extension gives an
    // empty text. Both are left out here, so substr(1) below has at least one character to return.
    if (ext.size() <= 1 || !utf8::valid(ext)) continue;
    if (!is_batch_extension(ascii_lower(ext.substr(1)))) continue;
    if (skipped_name(utf8::repair(name))) continue;
    out.push_back(entry);
  }
}

std::optional<BatchFile> batch_file(const fs::path& path, const std::optional<fs::path>& base) {
  const auto kind = file_kind_of(path);
  if (!kind) return std::nullopt;
  if (!path.has_filename()) return std::nullopt;
  BatchFile f;
  // With base "/home" and the file "/home/报告/2024/a.docx", `rel` becomes "报告/2024".
  if (base) {
    if (auto rel = strip_prefix(path.parent_path(), *base)) f.rel = lossy(*rel);
  }
  f.path = lossy(path);
  f.name = lossy(path.filename());
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // On failure file_size returns the largest possible value, which must not reach the page as a
  // size.
  f.size = ec ? 0 : static_cast<std::uint64_t>(size);
  f.kind = std::string(label(*kind));
  return f;
}

std::vector<BatchFile> batch_expand(std::span<const std::string> paths) {
  std::vector<BatchFile> out;
  for (const std::string& text : paths) {
    const fs::path path(text);
    std::error_code ec;
    // The error_code overloads answer false instead of throwing, so a path that cannot be examined
    // is skipped and the rest of the list still comes through.
    if (fs::is_directory(path, ec)) {
      const fs::path folder = without_trailing_separator(path);
      // A root has no parent: its files are named relative to the root itself.
      const fs::path base = folder.has_relative_path() ? folder.parent_path() : folder;
      std::vector<fs::path> found;
      scan_dir(folder, 0, found);
      for (const fs::path& p : found)
        if (auto f = batch_file(p, base)) out.push_back(std::move(*f));
    } else if (fs::is_regular_file(path, ec) && file_kind_of(path)) {
      if (auto f = batch_file(path, std::nullopt)) out.push_back(std::move(*f));
    }
  }
  return out;
}

// ---- the run ---------------------------------------------------------------------------------

namespace {

// from_json returns nothing, so a bad job can only be reported by throwing; the JSON library's own
// exception type is used for it.
[[noreturn]] void refuse_job(const std::string& message) {
  throw nlohmann::json::other_error::create(501, message, nullptr);
}

// The type is tested before get so that the message can name the field: {"path": 5} gives "invalid
// type: number for `path`, expected a string".
std::string job_text(const nlohmann::json& j, const char* field) {
  if (!j.is_string())
    refuse_job("invalid type: " + std::string(j.type_name()) + " for `" + field +
               "`, expected a string");
  return j.get<std::string>();
}

}  // namespace

void from_json(const nlohmann::json& j, BatchJob& job) {
  if (j.is_array()) {
    if (j.size() != 2)
      refuse_job("invalid length " + std::to_string(j.size()) +
                 ", expected struct BatchJob with 2 elements");
    job.path = job_text(j[0], "path");
    job.rel = job_text(j[1], "rel");
    return;
  }
  if (!j.is_object())
    refuse_job("invalid type: " + std::string(j.type_name()) + ", expected struct BatchJob");
  // Both keys must be present before the reads below, because operator[] on a const object does
  // not allow a missing key. A missing field is therefore reported before a wrong type.
  for (const char* field : {"path", "rel"})
    if (!j.contains(field)) refuse_job(std::string("missing field `") + field + "`");
  job.path = job_text(j["path"], "path");
  job.rel = job_text(j["rel"], "rel");
}

void to_json(ordered_json& j, const BatchItem& item) {
  j = ordered_json::object();
  j["index"] = item.index;
  j["status"] = item.status;
  j["count"] = item.count;
  // Absent values are written as null, so each event carries the same set of keys.
  j["out"] = item.out ? ordered_json(*item.out) : nullptr;
  j["message"] = item.message ? ordered_json(*item.message) : nullptr;
  j["page"] = item.page ? ordered_json::array({item.page->first, item.page->second}) : nullptr;
  ordered_json kinds = ordered_json::array();
  for (const auto& [label, n] : item.kinds) kinds.push_back(ordered_json::array({label, n}));
  j["kinds"] = std::move(kinds);
}

void to_json(ordered_json& j, const BatchDone& d) {
  j = ordered_json::object();
  j["done"] = d.done;
  j["failed"] = d.failed;
  j["cancelled"] = d.cancelled;
  j["total_spans"] = d.total_spans;
  j["out_dir"] = d.out_dir ? ordered_json(*d.out_dir) : nullptr;
}

std::vector<std::pair<std::string, std::uint64_t>> count_kinds(std::span<const Span> spans) {
  std::vector<std::pair<std::string, std::uint64_t>> counts;
  for (const Span& s : spans) {
    const std::string name(label(s.kind));
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == name; });
    if (it != counts.end()) ++it->second;
    else counts.emplace_back(name, 1);
  }
  // For findings of kinds A, B, B, C the counts start as A 1, B 2, C 1 and end as B 2, A 1, C 1;
  // the stable sort keeps A before C.
  std::stable_sort(counts.begin(), counts.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return counts;
}

std::expected<fs::path, std::string> output_folder(const fs::path& source,
                                                   const std::optional<fs::path>& out_dir,
                                                   std::string_view rel) {
  if (!out_dir) return sibling(source, kTagMasked, "x").folder;
  const std::string refused = "子文件夹必须在输出文件夹之内：" + std::string(rel);
  const fs::path sub(rel);
  // Joining with a rooted path would discard the left side: "/out" / "/etc" is "/etc".
  if (sub.has_root_path()) return std::unexpected(refused);
  // Tested by component, so a name like "a..b" passes, while "a/../b" is refused even though it
  // would stay inside.
  for (const fs::path& part : sub)
    if (part == "..") return std::unexpected(refused);
  const fs::path folder = *out_dir / sub;
  // A link already inside the output folder could still lead elsewhere; resolve what exists.
  std::error_code ec_out, ec_folder;
  const fs::path real_out = fs::weakly_canonical(*out_dir, ec_out);
  // weakly_canonical resolves the part that exists and appends the rest. If "link" inside the
  // output folder points to "/tmp", `rel` "link/x" becomes "/tmp/x" and is refused.
  const fs::path real_folder = fs::weakly_canonical(folder, ec_folder);
  if (!ec_out && !ec_folder && !within(real_folder, real_out)) return std::unexpected(refused);
  return folder;
}

fs::path choose_output(const fs::path& folder, const std::string& name, std::set<fs::path>& used) {
  const fs::path first = folder / name;
  const std::string stem = fs::path(name).stem().native();
  const std::string ext = fs::path(name).extension().native();  // with its dot, or empty
  for (std::uint64_t n = 1;; ++n) {
    const fs::path candidate = n == 1 ? first : folder / (stem + std::to_string(n) + ext);
    std::error_code ec;
    const bool present = fs::symlink_status(candidate, ec).type() != fs::file_type::not_found;
    if (!present && !used.contains(candidate)) {
      // The name is reserved before anything is written and stays reserved if the write fails, so
      // a later file of the same run gets the next number.
      used.insert(candidate);
      return candidate;
    }
  }
}

std::expected<BatchItem, std::string> batch_one(App& app, std::size_t index, const BatchJob& job,
                                                const std::optional<fs::path>& out_dir,
                                                std::set<fs::path>& used) {
  const fs::path source(job.path);
  // Checked first: a job that may not be written is not worth opening, nor its placeholders.
  auto folder = output_folder(source, out_dir, job.rel);
  if (!folder) return std::unexpected(std::move(folder.error()));
  std::vector<Span> spans;
  // A placeholder error, replaced inside the block below. The document and its spans must outlive
  // that block, whose end releases the engine lock before the mapping lock is taken.
  std::expected<OfficeDoc, DocError> doc = std::unexpected(DocError{});
  {
    auto engine = app.state.engine.lock();
    doc = OfficeDoc::open_full(source, engine->ocr.get(), [&](std::size_t page, std::size_t pages) {
      BatchItem item = running(index);
      item.page = {page, pages};
      emit_item(app, item);
    });
    if (!doc) {
      if (doc.error().code == DocError::Code::NeedsOcr)
        return std::unexpected(std::string(kBatchNeedsOcr));
      return std::unexpected(doc.error().display());
    }
    auto found = engine->detect_with(doc->text, doc->kind == FileKind::Text);
    if (!found) return std::unexpected(std::move(found.error()));
    spans = std::move(*found);
  }
  // Read afresh for each file, so switching strict mode during a run affects the files that reach
  // this line afterwards.
  if (!app.state.strict.load(std::memory_order_relaxed))
    std::erase_if(spans, [](const Span& s) { return s.source == Source::Unsure; });
  // Counted after the filter, so the per-kind numbers add up to the item's `count`.
  auto kinds = count_kinds(spans);

  // The lambda runs at once and limits the mapping lock to the masking; writing to disk happens
  // without it.
  std::expected<WrittenCopy, DocError> copy = [&] {
    auto mapping = app.state.mapping.lock();
    return doc->write_masked(spans, *mapping);
  }();
  if (!copy) return std::unexpected(copy.error().display());

  const Sibling named = sibling(source, kTagMasked, export_ext(source, *doc));

  // The folders this file creates go again when its copy cannot be written.
  std::vector<fs::path> created;
  std::error_code ec;
  // Walks upwards and notes each missing folder, deepest first. With "/out" present and `rel`
  // "a/b", `created` holds "/out/a/b" and then "/out/a".
  for (fs::path p = *folder; !p.empty() && fs::symlink_status(p, ec).type() == fs::file_type::not_found;
       p = p.parent_path()) {
    created.push_back(p);
    // The parent of a root is the root itself, so without this stop the walk might never end.
    if (!p.has_relative_path()) break;
  }
  // An empty folder stands for the current directory, and create_directories would report an error
  // for it.
  if (!folder->empty()) {
    fs::create_directories(*folder, ec);
    if (ec) return std::unexpected("无法创建文件夹：" + err(ec));
  }
  const fs::path target = choose_output(*folder, named.name, used);
  if (auto written = write_copy(source, target, copy->bytes); !written) {
    // Deepest first, so each folder is empty by the time its turn comes. remove refuses a folder
    // that has content, so one that another program has filled meanwhile stays.
    for (const fs::path& p : created) fs::remove(p, ec);
    return std::unexpected(std::move(written.error()));
  }

  BatchItem item;
  item.index = index;
  item.status = "done";
  item.count = spans.size();
  item.out = lossy(target);
  item.kinds = std::move(kinds);
  return item;
}

std::expected<BatchItem, std::string> guard_file(
    const std::function<std::expected<BatchItem, std::string>()>& work) {
  // An exception leaving the batch thread would end the whole process. Failures that `work`
  // returns as values pass through with their own message.
  try {
    return work();
  } catch (...) {
    // The exception's text may quote the document; only the fact is logged.
    applog::log("批量处理：一个文件处理时出现内部错误，已跳过");
    return std::unexpected(std::string(kFileFault));
  }
}

// `app` and the jobs are taken by value because the command that started the thread returns while
// this still runs.
BatchDone run_batch(App app, std::vector<BatchJob> jobs, std::optional<std::string> out_dir) {
  // An empty folder text means the same as none: each copy goes to the folder sibling chooses for
  // its source.
  if (out_dir && out_dir->empty()) out_dir.reset();
  std::optional<fs::path> out_folder;
  if (out_dir) out_folder = fs::path(*out_dir);
  std::set<fs::path> used;
  BatchDone summary;
  summary.out_dir = out_dir;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    // A file already in progress is finished first. The jobs after a cancel get no event, so
    // `done` and `failed` then add up to less than the number of jobs.
    if (app.state.batch_cancel.load()) {
      summary.cancelled = true;
      break;
    }
    emit_item(app, running(i));
    auto item = guard_file([&] { return batch_one(app, i, jobs[i], out_folder, used); });
    if (item) {
      ++summary.done;
      // Only finished files add to the total; a failed one is counted in `failed` alone.
      summary.total_spans += item->count;
      emit_item(app, *item);
    } else {
      ++summary.failed;
      BatchItem failed;
      failed.index = i;
      failed.status = "error";
      failed.message = std::move(item.error());
      emit_item(app, failed);
    }
  }
  // Cleared before the event, so a page that starts the next batch on receiving "batch-done" is
  // not refused as busy.
  app.state.batch_running.store(false);
  app.host.emit_record("batch-done", ordered_json(summary));
  return summary;
}

std::expected<void, std::string> batch_start(App& app, std::vector<BatchJob> jobs,
                                             std::optional<std::string> out_dir) {
  if (jobs.empty()) return std::unexpected(std::string(kNoFiles));
  // exchange tests and claims the flag in one step, so of two simultaneous starts only one goes
  // on.
  if (app.state.batch_running.exchange(true)) return std::unexpected(std::string(kBatchBusy));
  // Cleared only once the run is claimed: earlier, a refused start would undo a cancel meant for
  // the running batch; not at all, an old cancel would stop this run before its first file.
  app.state.batch_cancel.store(false);
  // Assigning to a std::thread that is still joinable terminates the process, so the finished
  // thread must be joined before it is replaced.
  auto thread = app.state.batch_thread.lock();
  // The previous run has cleared batch_running; at most its "batch-done" is still on its way.
  if (thread->joinable()) thread->join();
  try {
    *thread = std::thread(run_batch, app, std::move(jobs), std::move(out_dir));
  } catch (const std::system_error& e) {
    // No thread exists to clear the flag, and leaving it set would refuse every later batch.
    app.state.batch_running.store(false);
    return std::unexpected("无法开始批量处理：" + std::string(e.what()));
  }
  return {};
}

void register_batch_commands(Dispatcher& d) {
  d.add("batch_pick_files", Mode::Async, [](App& app) -> Answer {
    auto chosen = app.host.pick_files_titled("选择要批量脱敏的文件（可以多选）", {document_filter()});
    std::vector<std::string> paths;
    // A cancelled picker leaves `paths` empty and the answer is an empty list, unlike the folder
    // pickers, which answer null.
    if (chosen)
      for (const fs::path& p : *chosen)
        if (!p.empty()) paths.push_back(lossy(p));
    return batch_expand(paths);
  });
  d.add("batch_pick_folder", Mode::Async, [](App& app) -> Answer {
    auto chosen = app.host.pick_folder_titled("选择要批量脱敏的文件夹");
    // null tells the page that nothing was picked; a folder without usable files answers an empty
    // list instead.
    if (!chosen || chosen->empty()) return nullptr;
    const std::vector<std::string> paths{lossy(*chosen)};
    return batch_expand(paths);
  });
  d.add("batch_pick_output", Mode::Async, [](App& app) -> Answer {
    auto chosen = app.host.pick_folder_titled("选择脱敏文件的保存位置");
    if (!chosen || chosen->empty()) return nullptr;
    return lossy(*chosen);
  });
  d.add("batch_expand", Mode::Sync, {"paths"}, [](App&, std::vector<std::string> paths) -> Answer {
    return batch_expand(paths);
  });
  d.add("batch_start", Mode::Sync, {"files", "outDir"},
        [](App& app, std::vector<BatchJob> files, std::optional<std::string> out_dir) -> Answer {
          // Success only means that the thread has started; results reach the page as events.
          auto started = batch_start(app, std::move(files), std::move(out_dir));
          if (!started) return std::unexpected(std::move(started.error()));
          return nullptr;
        });
  d.add("batch_cancel", Mode::Sync, [](App& app) -> Answer {
    // Only sets the flag and returns without waiting for the run to stop. With no run active it
    // has no lasting effect, since batch_start clears it.
    app.state.batch_cancel.store(true);
    return nullptr;
  });
}

}  // namespace varlo::shell
