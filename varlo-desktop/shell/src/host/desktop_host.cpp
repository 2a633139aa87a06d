/*
 * Turns host calls from any thread into GTK work on the main loop. Calls that need an answer go
 * through on_main, which runs the function directly on the main thread, or queues it with post and
 * sleeps on cv_ until a result is stored or shut_down is called. Events and notifications are
 * queued without an answer. The mutex covers the two flags, the scripted answers and the results
 * handed back; window_, sink_ and shortcuts_ have no lock and rely on main-thread use. Events
 * reach the page only between attach with a sink and shut_down.
 */
#include "host/desktop_host.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <keybinder.h>

#include <cstdio>
#include <system_error>
#include <utility>

#include "core/applog.h"
#include "commands/doc_names.h"
#include "host/bridge.h"
#include "core/platform.h"

namespace varlo::shell::host {

namespace fs = std::filesystem;

// What a key press needs when it fires. Keybinder keeps the raw address as callback data, so the
// object must not move while bound; the unique_ptr in shortcuts_ keeps it in place.
struct DesktopHost::Binding {
  DesktopHost* host;
  std::string accelerator;
  std::function<void()> on_press;
};

namespace {

// Tests ownership of the default main context, so it is true for the thread that is running the
// loop.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

std::string path_text(const fs::path& p) { return p.string(); }

}  // namespace

DesktopHost::DesktopHost(GtkApplication* app, std::optional<std::deque<std::string>> dialog_answers)
    : app_(app), answers_(std::move(dialog_answers)) {}

DesktopHost::~DesktopHost() {
  // Unbinding comes before the map frees its bindings, because keybinder still holds their
  // addresses.
  for (auto& [accelerator, binding] : shortcuts_) keybinder_unbind_all(accelerator.c_str());
}

void DesktopHost::attach(GtkWindow* window, EventSink* sink) {
  window_ = window;
  sink_ = sink;
}

// The flag is set under mu_ before the wake-up, so a waiter cannot test it, miss the change and
// then sleep through the notification.
void DesktopHost::shut_down() {
  {
    std::lock_guard l(mu_);
    shut_down_ = true;
  }
  cv_.notify_all();
  // Queued tasks can still run after this, since the restart path iterates the main context while
  // it reaps children. With sink_ null, tasks from emit and notify do nothing.
  attach(nullptr, nullptr);
}

bool DesktopHost::restart_requested() const {
  std::lock_guard l(mu_);
  return restart_;
}

// The task moves to the heap and belongs to its idle source, whose destroy callback deletes it.
// The function returns at once, so whatever the task refers to must still exist when it runs.
void DesktopHost::post(std::function<void()> task) {
  // One idle source per task: sources of equal priority are dispatched in the order they were
  // added, also when a task runs a nested loop (a dialog), so the order of tasks is kept and a
  // dialog does not hold back the events queued after it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

template <class R>
R DesktopHost::on_main(std::function<R()> fn, R cancelled) {
  {
    std::lock_guard l(mu_);
    if (shut_down_) return cancelled;
  }
  // Queueing and waiting here would deadlock, because only this thread can run the queue. The
  // direct call therefore overtakes tasks that are already queued.
  if (on_main_thread()) return fn();
  // Shared with the queued task, since the caller may leave with the cancelled answer while that
  // task is still in the queue.
  auto result = std::make_shared<std::optional<R>>();
  post([this, fn = std::move(fn), result] {
    {
      std::lock_guard l(mu_);
      // The caller may already have returned, and fn may hold references to its arguments, as the
      // dialog and clipboard calls do, so fn must not run.
      if (shut_down_) return;
    }
    // Runs without mu_: a dialog runs a nested loop, and the tasks dispatched there lock mu_
    // themselves.
    R r = fn();
    {
      std::lock_guard l(mu_);
      *result = std::move(r);
    }
    cv_.notify_all();
  });
  std::unique_lock l(mu_);
  cv_.wait(l, [&] { return result->has_value() || shut_down_; });
  // The result is checked before the cancelled answer, so one that was stored just before shutdown
  // still counts.
  if (result->has_value()) return std::move(**result);
  return cancelled;
}

void DesktopHost::emit(std::string_view event, const nlohmann::json& payload) {
  // The payload becomes text on the calling thread, so the caller's reference is not needed later.
  // The sink is looked up on delivery; an event that finds none is dropped.
  post([this, event = std::string(event), text = payload_text(payload)] {
    if (sink_) sink_->deliver(event, text);
  });
}

std::optional<std::vector<fs::path>> DesktopHost::dialog(const DialogRequest& request) {
  std::optional<std::string> scripted;
  {
    // Callers on several threads may ask at once; the lock gives each its own answer and keeps the
    // trace lines in the order the answers are taken.
    std::lock_guard l(mu_);
    if (answers_) {
      // Indexed by DialogKind, so the order must follow the enum: Save has the value 3 and gives
      // "save". With folder /tmp and name a.txt the trace reads "dialog save /tmp/a.txt"; the
      // other kinds leave the path empty.
      static constexpr const char* kNames[] = {"open", "open-many", "folder", "save"};
      const std::string proposed =
          request.kind == DialogKind::Save ? path_text(request.folder / request.name) : "";
      std::fprintf(stderr, "dialog %s %s\n", kNames[static_cast<int>(request.kind)], proposed.c_str());
      // A script that has run out cancels the dialog instead of falling back to a native one.
      if (answers_->empty()) return std::nullopt;
      scripted = std::move(answers_->front());
      answers_->pop_front();
    }
  }
  if (scripted) {
    if (*scripted == "cancel") return std::nullopt;
    auto paths = answer_paths(*scripted);
    // For "/a|/b" OpenMany answers both paths and the other kinds only /a. The list has at least
    // one element, so resize never has to add one.
    if (request.kind != DialogKind::OpenMany) paths.resize(1);
    return paths;
  }
  // Capturing request by reference works because on_main returns only after the function has run
  // or once shutdown keeps it from starting.
  return on_main<std::optional<std::vector<fs::path>>>([this, &request] { return native_dialog(request); },
                                                         std::nullopt);
}

std::optional<std::vector<fs::path>> DesktopHost::native_dialog(const DialogRequest& request) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* title = "打开文件";
  const char* accept = "打开";
  switch (request.kind) {
    case DialogKind::Open: break;
    case DialogKind::OpenMany: title = "选择文件"; accept = "选择"; break;
    case DialogKind::Folder:
      action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
      title = "选择文件夹";
      accept = "选择";
      break;
    case DialogKind::Save:
      action = GTK_FILE_CHOOSER_ACTION_SAVE;
      title = "保存";
      accept = "保存";
      break;
  }
  // title only borrows its text, from a literal or from request, which outlives this call.
  if (!request.title.empty()) title = request.title.c_str();
  GtkFileChooserNative* native = gtk_file_chooser_native_new(title, window_, action, accept, "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (request.kind == DialogKind::OpenMany) gtk_file_chooser_set_select_multiple(chooser, TRUE);
  for (const FileFilter& f : request.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, any_case_glob(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  if (request.kind == DialogKind::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.folder.empty()) gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
    gtk_file_chooser_set_current_name(chooser, request.name.c_str());
  }
  std::optional<std::vector<fs::path>> out;
  // This runs a nested main loop until the user answers, so queued tasks go on running meanwhile.
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(native)) == GTK_RESPONSE_ACCEPT) {
    std::vector<fs::path> paths;
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      // The path copies the name, so each string is freed here; g_slist_free below releases only
      // the list cells.
      paths.emplace_back(static_cast<const char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    // Accepting without a usable file name counts as cancelling, so a returned list is never empty
    // and the pick and save functions can take front().
    if (!paths.empty()) out = std::move(paths);
  }
  g_object_unref(native);
  return out;
}

std::optional<fs::path> DesktopHost::pick_file(const std::vector<FileFilter>& filters) {
  auto paths = dialog({DialogKind::Open, filters, {}, {}, {}});
  if (!paths) return std::nullopt;
  return paths->front();
}

std::optional<fs::path> DesktopHost::pick_file_titled(const std::string& title,
                                                      const std::vector<FileFilter>& filters) {
  auto paths = dialog({DialogKind::Open, filters, {}, {}, title});
  if (!paths) return std::nullopt;
  return paths->front();
}

std::optional<fs::path> DesktopHost::save_file_titled(const std::string& title, const fs::path& folder,
                                                      const std::string& name,
                                                      const std::vector<FileFilter>& filters) {
  auto paths = dialog({DialogKind::Save, filters, folder, name, title});
  if (!paths) return std::nullopt;
  return paths->front();
}

std::optional<std::vector<fs::path>> DesktopHost::pick_files(const std::vector<FileFilter>& filters) {
  return dialog({DialogKind::OpenMany, filters, {}, {}, {}});
}

std::optional<fs::path> DesktopHost::pick_folder() {
  auto paths = dialog({DialogKind::Folder, {}, {}, {}, {}});
  if (!paths) return std::nullopt;
  return paths->front();
}

std::optional<fs::path> DesktopHost::save_file(const fs::path& folder, const std::string& name,
                                               const std::vector<FileFilter>& filters) {
  auto paths = dialog({DialogKind::Save, filters, folder, name, {}});
  if (!paths) return std::nullopt;
  return paths->front();
}

std::expected<std::optional<std::string>, std::string> DesktopHost::read_clipboard() {
  using R = std::expected<std::optional<std::string>, std::string>;
  return on_main<R>(
      [] {
        gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
        // No text on the clipboard is a successful empty answer; the error is kept for a program
        // that is shutting down.
        if (!text) return R(std::nullopt);
        std::string out(text);
        g_free(text);
        return R(std::move(out));
      },
      R(std::unexpected(std::string("程序正在退出"))));
}

std::expected<void, std::string> DesktopHost::write_clipboard(const std::string& text) {
  using R = std::expected<void, std::string>;
  return on_main<R>(
      [&text] {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text.data(),
                               static_cast<gint>(text.size()));
        return R();
      },
      R(std::unexpected(std::string("程序正在退出"))));
}

void DesktopHost::notify(const std::string& title, const std::string& body) {
  post([this, title, body] {
    if (!sink_) return;
    GNotification* n = g_notification_new(title.c_str());
    g_notification_set_body(n, body.c_str());
    // Without an id a later notification does not replace this one.
    g_application_send_notification(G_APPLICATION(app_), nullptr, n);
    g_object_unref(n);
  });
}

std::expected<int, std::string> DesktopHost::spawn(const std::vector<std::string>& argv, bool wait) {
  return spawn_program(argv, wait);
}

void DesktopHost::restart() {
  // Queued like other work, so events handed over earlier are delivered before the loop quits. The
  // flag is set before quitting because run reads it once the loop has ended.
  post([this] {
    {
      std::lock_guard l(mu_);
      if (shut_down_) return;
      restart_ = true;
    }
    g_application_quit(G_APPLICATION(app_));
  });
  // The main thread must go back to the loop, or the queued quit could not run.
  if (on_main_thread()) return;
  // The process is replaced once the loop has ended; this caller never goes on.
  std::unique_lock l(mu_);
  cv_.wait(l, [&] { return shut_down_; });
}

std::optional<fs::path> DesktopHost::data_dir() { return data_dir_from(process_env()); }

std::optional<fs::path> DesktopHost::log_dir() { return applog::folder(); }

std::optional<fs::path> DesktopHost::resource_dir() {
  // Installed: <prefix>/bin/varlo-desktop with <prefix>/share/varlo-desktop/resources. In the
  // build tree there is none, and the models and the PDF layer come from the development folders.
  auto exe = executable_dir();
  if (!exe) return std::nullopt;
  // An executable folder of /usr/bin gives /usr/share/varlo-desktop/resources. The ".." is removed
  // in the text alone, without following symbolic links.
  const fs::path installed = (*exe / ".." / "share" / "varlo-desktop" / "resources").lexically_normal();
  std::error_code ec;
  if (fs::is_directory(installed, ec)) return installed;
  return std::nullopt;
}

std::optional<fs::path> DesktopHost::cache_dir() {
  const EnvLookup env = process_env();
  // An empty or relative value counts as unset, so the folder never depends on the working
  // directory: XDG_CACHE_HOME=cache with HOME=/home/u gives /home/u/.cache/app.varlo.desensitize.
  if (auto v = env("XDG_CACHE_HOME"); v && !v->empty() && fs::path(*v).is_absolute())
    return fs::path(*v) / "app.varlo.desensitize";
  if (auto home = env("HOME"); home && !home->empty() && fs::path(*home).is_absolute())
    return fs::path(*home) / ".cache" / "app.varlo.desensitize";
  return std::nullopt;
}

std::expected<void, std::string> DesktopHost::register_shortcut(const Shortcut& shortcut,
                                                                std::function<void()> on_press) {
  using R = std::expected<void, std::string>;
  const std::string accelerator(shortcut.accelerator);
  const std::string label(shortcut.label);
  return on_main<R>(
      [this, accelerator, label, on_press = std::move(on_press)]() mutable -> R {
#ifdef GDK_WINDOWING_X11
        const bool x11 = GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
        const bool x11 = false;
#endif
        if (!x11) return std::unexpected(label + " 无法注册：全局快捷键只在 X11 桌面上可用");
        // The static makes this run once, at the first registration that gets past the X11 check.
        static const bool initialised = [] {
          keybinder_init();
          return true;
        }();
        (void)initialised;
        // Registering the same keys again replaces the action; without this the earlier binding
        // would stay active beside the new one.
        if (shortcuts_.contains(accelerator)) keybinder_unbind_all(accelerator.c_str());
        auto binding = std::make_unique<Binding>(Binding{this, accelerator, std::move(on_press)});
        const gboolean ok = keybinder_bind(
            accelerator.c_str(),
            [](const char*, void* data) {
              // Keybinder calls from inside the X event filter; the action (which reads the
              // clipboard and waits for it) runs from the main loop instead.
              auto* b = static_cast<Binding*>(data);
              b->host->post([b] { b->on_press(); });
            },
            binding.get());
        if (!ok) return std::unexpected(label + " 无法注册：这组按键已被其他程序占用");
        // Moving the unique_ptr leaves the Binding at the address given to keybinder above.
        shortcuts_[accelerator] = std::move(binding);
        return {};
      },
      R(std::unexpected(std::string("程序正在退出"))));
}

}  // namespace varlo::shell::host
