// host_api.h — everything the application needs from the platform, behind one interface.
//
// The command layer, the start-up step and the background threads never touch a window, a
// dialog or the clipboard themselves: they ask the Host. The desktop host (GTK + WebKitGTK)
// implements it for the real window; tests and the headless command driver use a scripted one,
// so the whole command layer runs without a display.
//
// Thread safety: every member may be called from any thread (the main thread, a worker of the
// command pool, the model thread, the batch thread). An implementation that must run platform
// calls on its own main loop marshals them there and blocks the caller until they are done.
// Callers hold no lock of the application state while a call may wait for the user or the main
// loop (dialogs, clipboard, spawn with waiting).
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varlo::shell {

// One entry of a file dialog's type list: a label and the extensions it admits (lower case,
// without the dot). A host whose file system is case-sensitive matches both cases.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

enum class ShortcutAction { Mask, Restore };

// A global key combination. `label` is what the page shows; `accelerator` is the key
// description the host registers ("<Ctrl><Alt>Z").
struct Shortcut {
  ShortcutAction action;
  std::string_view label;
  std::string_view accelerator;
};

// The two global shortcuts, mask first.
inline constexpr Shortcut kMaskShortcut{ShortcutAction::Mask, "Ctrl+Alt+Z", "<Ctrl><Alt>Z"};
inline constexpr Shortcut kRestoreShortcut{ShortcutAction::Restore, "Ctrl+Alt+R", "<Ctrl><Alt>R"};

class Host {
 public:
  virtual ~Host() = default;

  // Sends a named event with its payload to the page. Never fails from the caller's view: an
  // event the page cannot receive is dropped.
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // The same for a record whose members must stay in their declared order wherever the host
  // writes the payload out as text. The default passes it to `emit` (the page reads members
  // by name, so only the written order is lost).
  virtual void emit_record(std::string_view event, const nlohmann::ordered_json& payload) {
    emit(event, nlohmann::json(payload));
  }

  // Native dialogs. Each blocks until the user has answered; none answers a cancelled dialog.
  virtual std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) = 0;
  // A cancelled dialog gives none; a confirmed one at least one path.
  virtual std::optional<std::vector<std::filesystem::path>> pick_files(
      const std::vector<FileFilter>& filters) = 0;
  virtual std::optional<std::filesystem::path> pick_folder() = 0;
  // Proposes `name` in `folder` (an empty folder lets the host choose).
  virtual std::optional<std::filesystem::path> save_file(const std::filesystem::path& folder,
                                                         const std::string& name,
                                                         const std::vector<FileFilter>& filters) = 0;
  // The dialogs with a window title. A host that shows no titles keeps these, which
  // drop the title.
  virtual std::optional<std::filesystem::path> pick_file_titled(
      const std::string& title, const std::vector<FileFilter>& filters) {
    (void)title;
    return pick_file(filters);
  }
  virtual std::optional<std::filesystem::path> save_file_titled(
      const std::string& title, const std::filesystem::path& folder, const std::string& name,
      const std::vector<FileFilter>& filters) {
    (void)title;
    return save_file(folder, name, filters);
  }
  virtual std::optional<std::vector<std::filesystem::path>> pick_files_titled(
      const std::string& title, const std::vector<FileFilter>& filters) {
    (void)title;
    return pick_files(filters);
  }
  virtual std::optional<std::filesystem::path> pick_folder_titled(const std::string& title) {
    (void)title;
    return pick_folder();
  }

  // The clipboard's text; none when it holds no text. The error is the platform's message.
  virtual std::expected<std::optional<std::string>, std::string> read_clipboard() = 0;
  virtual std::expected<void, std::string> write_clipboard(const std::string& text) = 0;

  // A system notification. Fire and forget.
  virtual void notify(const std::string& title, const std::string& body) = 0;

  // Starts a program with exactly this argument vector (argv[0] looked up on PATH), never
  // through a shell. With `wait` it answers the program's exit status once it has ended;
  // without, 0 as soon as it has started. The error is the system's message when it cannot be
  // started.
  virtual std::expected<int, std::string> spawn(const std::vector<std::string>& argv, bool wait) = 0;

  // Ends this process and starts the application anew. The scripted host only records it.
  virtual void restart() = 0;

  // The per-user application-data and log folders and the folder of the bundled resources;
  // none when the host cannot resolve them.
  virtual std::optional<std::filesystem::path> data_dir() = 0;
  virtual std::optional<std::filesystem::path> log_dir() = 0;
  virtual std::optional<std::filesystem::path> resource_dir() = 0;

  // Registers a global shortcut; `on_press` runs on the main thread each time it is pressed.
  // The error is the platform's message (for example when another program holds the keys).
  virtual std::expected<void, std::string> register_shortcut(const Shortcut& shortcut,
                                                             std::function<void()> on_press) = 0;
};

// The rejection text of a call whose command name is not in the table.
std::string command_not_found(std::string_view name);

}  // namespace varlo::shell
