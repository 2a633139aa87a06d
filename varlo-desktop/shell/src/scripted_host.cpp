/*
 * Plays the desktop's part from prepared data: dialogs, clipboard, shortcuts and child processes.
 * Dialogs, events, notifications, clipboard writes, spawns and restarts are written to the sink as
 * one line each, while answers come from what was stored beforehand. mu_ guards the stored state
 * and out_mu_ the sink; the two are not held together, so the sink runs without mu_.
 */
#include "scripted_host.h"

#include <utility>

#include "core/applog.h"
#include "core/platform.h"

namespace varlo::shell {

namespace fs = std::filesystem;

// Keeps the one line per record format: "a", line feed, "b" becomes the four characters a\nb.
// Other characters pass unchanged.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

ScriptedHost::ScriptedHost(Sink sink) : sink_(std::move(sink)) {}

void ScriptedHost::write_line(const std::string& line) {
  // Lines from several threads come out whole, one after the other.
  std::lock_guard l(out_mu_);
  sink_(line);
}

void ScriptedHost::add_dialog_answer(std::string answer) {
  std::lock_guard l(mu_);
  answers_.push_back(std::move(answer));
}

void ScriptedHost::set_clipboard(std::optional<std::string> text) {
  std::lock_guard l(mu_);
  clipboard_ = std::move(text);
}

std::optional<std::string> ScriptedHost::clipboard() {
  std::lock_guard l(mu_);
  return clipboard_;
}

void ScriptedHost::fail_shortcut(ShortcutAction action, std::string error) {
  std::lock_guard l(mu_);
  shortcut_failures_[action] = std::move(error);
}

bool ScriptedHost::press(ShortcutAction action) {
  std::function<void()> handler;
  {
    std::lock_guard l(mu_);
    auto it = shortcuts_.find(action);
    if (it == shortcuts_.end()) return false;
    // The handler is copied and called after the lock is released, because it may call back into
    // this host, for instance to emit an event, and would block on mu_.
    handler = it->second;
  }
  handler();
  return true;
}

// Each success uses up one emission, so events sent before the call count too. With 2 emitted and
// 1 consumed it returns true at once and consumed becomes 2; the next call waits for a third. A
// timeout consumes nothing.
bool ScriptedHost::wait_for_event(const std::string& event, std::chrono::milliseconds timeout) {
  std::unique_lock l(mu_);
  const bool seen = emitted_cv_.wait_for(l, timeout, [&] {
    auto e = emitted_.find(event);
    return e != emitted_.end() && e->second > consumed_[event];
  });
  if (seen) ++consumed_[event];
  return seen;
}

void ScriptedHost::emit(std::string_view event, const nlohmann::json& payload) {
  // Indent -1 gives compact text, and the replace handler swaps invalid UTF-8 for a replacement
  // character instead of throwing.
  emitted(event, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Same path as emit, but ordered_json keeps the fields in the order they were inserted.
void ScriptedHost::emit_record(std::string_view event, const nlohmann::ordered_json& payload) {
  emitted(event, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void ScriptedHost::emitted(std::string_view event, const std::string& payload) {
  // The line goes out before waiters are woken, so a waiting script sees it first.
  write_line("event " + std::string(event) + " " + one_line(payload));
  {
    std::lock_guard l(mu_);
    ++emitted_[std::string(event)];
  }
  emitted_cv_.notify_all();
}

std::optional<std::string> ScriptedHost::answer_dialog(std::string_view kind,
                                                       const std::string& proposed) {
  // The blank stays when nothing is proposed: "dialog open " — one format for every dialog.
  std::string line = "dialog " + std::string(kind);
  line += ' ';
  line += one_line(proposed);
  write_line(line);
  std::lock_guard l(mu_);
  // Answers are used in the order they were added. An empty queue acts like a cancelled dialog,
  // and a stored "cancel" is used up as well.
  if (answers_.empty()) return std::nullopt;
  std::string answer = std::move(answers_.front());
  answers_.pop_front();
  if (answer == "cancel") return std::nullopt;
  return answer;
}

std::optional<fs::path> ScriptedHost::pick_file(const std::vector<FileFilter>&) {
  auto a = answer_dialog("open", "");
  if (!a) return std::nullopt;
  return fs::path(*a);
}

std::optional<std::vector<fs::path>> ScriptedHost::pick_files(const std::vector<FileFilter>&) {
  auto a = answer_dialog("open-many", "");
  if (!a) return std::nullopt;
  std::vector<fs::path> out;
  std::string_view rest = *a;
  for (;;) {
    const auto bar = rest.find('|');
    // Splits at each bar: "a|b" gives a, then b, where find returns npos and substr takes the
    // rest. An empty answer gives one empty path, not an empty list.
    out.emplace_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  return out;
}

std::optional<fs::path> ScriptedHost::pick_folder() {
  auto a = answer_dialog("folder", "");
  if (!a) return std::nullopt;
  return fs::path(*a);
}

std::optional<fs::path> ScriptedHost::save_file(const fs::path& folder, const std::string& name,
                                                const std::vector<FileFilter>&) {
  // The proposed path only appears in the written line; the result is the stored answer.
  auto a = answer_dialog("save", (folder / name).string());
  if (!a) return std::nullopt;
  return fs::path(*a);
}

std::expected<std::optional<std::string>, std::string> ScriptedHost::read_clipboard() {
  return clipboard();
}

std::expected<void, std::string> ScriptedHost::write_clipboard(const std::string& text) {
  write_line("clipboard " + one_line(text));
  // Stored after the line is written, so a later read_clipboard returns this text.
  set_clipboard(text);
  return {};
}

void ScriptedHost::notify(const std::string& title, const std::string& body) {
  write_line("notify " + one_line(title) + "\t" + one_line(body));
}

void ScriptedHost::set_exit_status(std::string program, int status) {
  std::lock_guard l(mu_);
  exit_status_[std::move(program)] = status;
}

std::expected<int, std::string> ScriptedHost::spawn(const std::vector<std::string>& argv, bool wait) {
  std::string line = "spawn";
  for (const auto& a : argv) {
    line += ' ';
    line += one_line(a);
  }
  write_line(line);
  // Without waiting there is no status to report, so the result is 0 whatever was stored.
  if (!wait || argv.empty()) return 0;
  std::lock_guard l(mu_);
  auto it = exit_status_.find(argv.front());
  // The lookup needs the exact program text from argv; a program without a stored status counts as
  // successful.
  return it == exit_status_.end() ? 0 : it->second;
}

void ScriptedHost::restart() { write_line("restart"); }

std::optional<fs::path> ScriptedHost::data_dir() { return data_dir_from(process_env()); }

std::optional<fs::path> ScriptedHost::log_dir() { return applog::folder(); }

std::optional<fs::path> ScriptedHost::resource_dir() {
  auto exe = executable_dir();
  if (!exe) return std::nullopt;
  return *exe / "resources";
}

std::expected<void, std::string> ScriptedHost::register_shortcut(const Shortcut& shortcut,
                                                                 std::function<void()> on_press) {
  std::lock_guard l(mu_);
  // A stored failure stays, so each later attempt for this action fails too and no handler is
  // kept. Otherwise a repeated registration replaces the earlier handler.
  if (auto f = shortcut_failures_.find(shortcut.action); f != shortcut_failures_.end())
    return std::unexpected(f->second);
  shortcuts_[shortcut.action] = std::move(on_press);
  return {};
}

}  // namespace varlo::shell
