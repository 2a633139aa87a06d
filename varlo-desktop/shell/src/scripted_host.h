// scripted_host.h — a Host without a window: every platform call becomes one line of text, and
// dialogs are answered from a script. The headless command driver and the tests run the real
// command layer against it.
//
// Lines, in the order things happen (line feeds inside texts written as "\n"):
//   event <name> <compact JSON payload>
//   notify <title>\t<body>
//   clipboard <text written>
//   spawn <argv joined by blanks>
//   dialog <open|open-many|folder|save> <proposed path, or empty>   (the blank is always there)
//   restart
// Dialog answers are used in order by whatever dialog opens: a path, several paths joined by
// "|" (for open-many), or "cancel"; a dialog with no answer left is cancelled. Folders follow
// the process environment (XDG_DATA_HOME, XDG_STATE_HOME, HOME); the resources are the folder
// "resources" beside the executable.
//
// Thread safety: every member may be called from any thread; lines never interleave.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_api.h"

namespace varlo::shell {

// `text` with every line feed written as the two characters "\n".
std::string one_line(std::string_view text);

class ScriptedHost final : public Host {
 public:
  using Sink = std::function<void(const std::string& line)>;
  explicit ScriptedHost(Sink sink);

  // Writes one line through the sink, in order with the host's own lines.
  void write_line(const std::string& line);

  void add_dialog_answer(std::string answer);
  void set_clipboard(std::optional<std::string> text);
  std::optional<std::string> clipboard();
  // Makes a waited-for spawn of `program` answer `status` (0 otherwise).
  void set_exit_status(std::string program, int status);
  // Makes the next register_shortcut for this action fail with `error`.
  void fail_shortcut(ShortcutAction action, std::string error);
  // Presses a registered shortcut: runs its handler on this thread. False when none is registered.
  bool press(ShortcutAction action);
  // Waits until `event` has been emitted more often than earlier waits for it have consumed,
  // then consumes one emission. False when `timeout` passes first.
  bool wait_for_event(const std::string& event, std::chrono::milliseconds timeout);

  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_record(std::string_view event, const nlohmann::ordered_json& payload) override;
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) override;
  std::optional<std::vector<std::filesystem::path>> pick_files(
      const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> pick_folder() override;
  std::optional<std::filesystem::path> save_file(const std::filesystem::path& folder,
                                                 const std::string& name,
                                                 const std::vector<FileFilter>& filters) override;
  std::expected<std::optional<std::string>, std::string> read_clipboard() override;
  std::expected<void, std::string> write_clipboard(const std::string& text) override;
  void notify(const std::string& title, const std::string& body) override;
  std::expected<int, std::string> spawn(const std::vector<std::string>& argv, bool wait) override;
  void restart() override;
  std::optional<std::filesystem::path> data_dir() override;
  std::optional<std::filesystem::path> log_dir() override;
  std::optional<std::filesystem::path> resource_dir() override;
  std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                     std::function<void()> on_press) override;

 private:
  // Writes the event line, then counts the emission for the waiters.
  void emitted(std::string_view event, const std::string& payload);
  // Writes the dialog line and takes the next answer; none when cancelled or none is left.
  std::optional<std::string> answer_dialog(std::string_view kind, const std::string& proposed);

  Sink sink_;
  std::mutex out_mu_;  // serialises the sink
  std::mutex mu_;      // guards the fields below
  std::condition_variable emitted_cv_;
  std::deque<std::string> answers_;
  std::optional<std::string> clipboard_;
  std::map<std::string, std::size_t, std::less<>> emitted_;
  std::map<std::string, std::size_t, std::less<>> consumed_;
  std::map<ShortcutAction, std::function<void()>> shortcuts_;
  std::map<ShortcutAction, std::string> shortcut_failures_;
  std::map<std::string, int, std::less<>> exit_status_;
};

}  // namespace varlo::shell
