// desktop_host.h — the Host of the real window on GTK 3: native dialogs, the clipboard,
// notifications, global shortcuts (X11), folders, programs and restart.
//
// Every GTK call happens on the main thread. A call from another thread is queued to the main
// loop and the caller waits for its answer; when the loop has ended (`shut_down`) every waiting
// and every later caller gets the cancelled answer at once, so no worker hangs at exit. Work for
// the main loop is queued in order: events and answers reach the page in the order they were
// handed over, whatever thread handed them over.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/host_api.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWindow GtkWindow;

namespace varlo::shell::host {

// What the page window does for the host: deliver events to the page.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // On the main thread. `payload` is JSON text.
  virtual void deliver(const std::string& event, const std::string& payload) = 0;
};

class DesktopHost final : public Host {
 public:
  // `dialog_answers`: scripted answers used in place of native dialogs (tests only); none for
  // the native dialogs.
  DesktopHost(GtkApplication* app, std::optional<std::deque<std::string>> dialog_answers);
  ~DesktopHost() override;

  // Main thread. The window that dialogs belong to and that receives events; null detaches it.
  void attach(GtkWindow* window, EventSink* sink);
  // Main thread, once the loop has ended: releases every waiting caller with its cancelled
  // answer and turns later calls into no-ops.
  void shut_down();
  // Whether `restart` was asked for (the entry point then starts the application anew).
  bool restart_requested() const;

  // Runs `task` on the main loop later, in order with every other queued task. Any thread.
  void post(std::function<void()> task);

  void emit(std::string_view event, const nlohmann::json& payload) override;
  std::optional<std::filesystem::path> pick_file(const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> pick_file_titled(const std::string& title,
                                                        const std::vector<FileFilter>& filters) override;
  std::optional<std::filesystem::path> save_file_titled(const std::string& title,
                                                        const std::filesystem::path& folder,
                                                        const std::string& name,
                                                        const std::vector<FileFilter>& filters) override;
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

  // The per-user cache folder ($XDG_CACHE_HOME/app.varlo.desensitize or ~/.cache/...).
  static std::optional<std::filesystem::path> cache_dir();

 private:
  enum class DialogKind { Open, OpenMany, Folder, Save };
  struct DialogRequest {
    DialogKind kind;
    std::vector<FileFilter> filters;
    std::filesystem::path folder;
    std::string name;
    std::string title;  // empty: the kind's own title
  };

  // Runs `fn` on the main thread and answers its result; `cancelled` when the loop has ended.
  template <class R>
  R on_main(std::function<R()> fn, R cancelled);

  std::optional<std::vector<std::filesystem::path>> dialog(const DialogRequest& request);
  std::optional<std::vector<std::filesystem::path>> native_dialog(const DialogRequest& request);

  GtkApplication* app_;
  GtkWindow* window_ = nullptr;   // main thread only
  EventSink* sink_ = nullptr;     // main thread only

  mutable std::mutex mu_;
  std::condition_variable cv_;    // a main-thread task finished, or the loop ended
  bool shut_down_ = false;
  bool restart_ = false;
  std::optional<std::deque<std::string>> answers_;  // guarded by mu_

  struct Binding;
  std::map<std::string, std::unique_ptr<Binding>> shortcuts_;  // main thread only
};

}  // namespace varlo::shell::host
