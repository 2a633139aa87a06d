#include "host/desktop_app.h"

#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "host/bridge.h"
#include "host/desktop_host.h"
#include "host/page_window.h"
#include "core/identity.h"
#include "startup.h"

namespace varlo::shell::host {

namespace {

namespace fs = std::filesystem;

struct Switches {
  bool automation = false;
  bool test_bridge = false;
  std::optional<std::string> instance_id;
  std::optional<std::string> dialog_answers_file;
};

struct Desktop {
  GtkApplication* gtk = nullptr;
  Switches switches;
  std::optional<std::deque<std::string>> dialog_answers;
  std::unique_ptr<DesktopHost> host;
  std::unique_ptr<Core> core;
  std::unique_ptr<PageWindow> window;
  std::thread models;
  // The executable and the switches to start again with, recorded before anything can replace
  // the file (an update installs over it).
  std::string exe;
  std::vector<std::string> restart_args;
};

void add_test_commands(Dispatcher& d) {
  d.add("test_echo", Mode::Async, {"value"}, [](App& app, nlohmann::json value) -> Answer {
    app.host.emit("test-echo", value);
    return nlohmann::ordered_json::parse(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
}

gint on_local_options(GApplication* gapp, GVariantDict* options, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  Switches& s = d->switches;
  s.automation = g_variant_dict_contains(options, "automation");
  s.test_bridge = g_variant_dict_contains(options, "test-bridge");
  const gchar* text = nullptr;
  if (g_variant_dict_lookup(options, "instance-id", "&s", &text)) {
    if (!g_application_id_is_valid(text)) {
      std::fprintf(stderr, "varlo-desktop: --instance-id %s is not a valid application id\n", text);
      return 2;
    }
    s.instance_id = text;
    g_application_set_application_id(gapp, text);
  }
  if (g_variant_dict_lookup(options, "dialog-answers", "^&ay", &text)) {
    std::ifstream in(text, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "varlo-desktop: cannot read the dialog answers %s\n", text);
      return 2;
    }
    const std::string all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    d->dialog_answers = parse_dialog_answers(all);
    s.dialog_answers_file = fs::absolute(text).string();
  }
  // A driven window is one of many test windows; it must not hand its session to another.
  if (s.automation)
    g_application_set_flags(gapp, static_cast<GApplicationFlags>(g_application_get_flags(gapp) |
                                                                 G_APPLICATION_NON_UNIQUE));
  d->restart_args.clear();
  if (s.instance_id) d->restart_args.insert(d->restart_args.end(), {"--instance-id", *s.instance_id});
  if (s.dialog_answers_file)
    d->restart_args.insert(d->restart_args.end(), {"--dialog-answers", *s.dialog_answers_file});
  return -1;
}

void on_startup(GApplication*, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  d->host = std::make_unique<DesktopHost>(d->gtk, d->dialog_answers);
  d->core = std::make_unique<Core>(*d->host);
  if (d->switches.test_bridge) add_test_commands(d->core->commands);

  PageWindowOptions options;
  options.automation = d->switches.automation;
  options.trace_calls = d->switches.test_bridge;
#ifndef NDEBUG
  options.developer_tools = true;
#endif
  if (auto data_dir = d->host->data_dir()) options.website_data = *data_dir / "web";
  if (auto cache = DesktopHost::cache_dir()) options.website_cache = *cache / "web";
  // The window first, then the start-up step: page calls wait in the main loop until it is done.
  d->window = std::make_unique<PageWindow>(d->gtk, *d->host, d->core->app, options);
  d->models = setup(d->core->app, SetupOptions::defaults());
}

void on_activate(GApplication*, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  if (d->window) d->window->present();
}

void on_open(GApplication*, GFile** files, gint count, const gchar*, gpointer data) {
  auto* d = static_cast<Desktop*>(data);
  std::vector<std::string> uris;
  for (gint i = 0; i < count; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    uris.emplace_back(uri);
    g_free(uri);
  }
  if (d->core) on_open_files(d->core->app, uris);
  if (d->window) d->window->present();
}

// The web and network processes of the old window are children of this process; a new image
// would never reap them. Give WebKit a moment to end them, then reap what is left.
void reap_children() {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid < 0 && errno == ECHILD) return;
    if (pid == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string executable_path(const char* argv0) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !exe.empty()) return exe.string();
  return argv0 ? argv0 : "varlo-desktop";
}

}  // namespace

int run(int argc, char** argv) {
  Desktop d;
  d.exe = executable_path(argc > 0 ? argv[0] : nullptr);
  const std::string id(kIdentifier);
  // The window class and the desktop file share the application id.
  g_set_prgname(id.c_str());
  g_set_application_name(std::string(kProductName).c_str());

  d.gtk = gtk_application_new(id.c_str(), G_APPLICATION_HANDLES_OPEN);
  static const GOptionEntry kEntries[] = {
      {"automation", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, nullptr, "测试：允许 WebDriver 控制窗口", nullptr},
      {"dialog-answers", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_FILENAME, nullptr, "测试：按文件里的答案回答对话框", "FILE"},
      {"instance-id", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_STRING, nullptr, "测试：另用一个应用标识", "ID"},
      {"test-bridge", 0, G_OPTION_FLAG_HIDDEN, G_OPTION_ARG_NONE, nullptr, "测试：加上测试命令并记下每次调用", nullptr},
      {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr},
  };
  g_application_add_main_option_entries(G_APPLICATION(d.gtk), kEntries);
  g_signal_connect(d.gtk, "handle-local-options", G_CALLBACK(on_local_options), &d);
  g_signal_connect(d.gtk, "startup", G_CALLBACK(on_startup), &d);
  g_signal_connect(d.gtk, "activate", G_CALLBACK(on_activate), &d);
  g_signal_connect(d.gtk, "open", G_CALLBACK(on_open), &d);

  const int status = g_application_run(G_APPLICATION(d.gtk), argc, argv);

  const bool restart = d.host && d.host->restart_requested();
  if (d.host) d.host->shut_down();
  d.window.reset();
  // Releases the application's name on the session bus, so a new start becomes the primary.
  g_object_unref(d.gtk);

  if (restart) {
    applog::log("重新启动");
    reap_children();
    std::vector<std::string> args{d.exe};
    args.insert(args.end(), d.restart_args.begin(), d.restart_args.end());
    std::vector<char*> c_args;
    for (auto& a : args) c_args.push_back(a.data());
    c_args.push_back(nullptr);
    ::execv(d.exe.c_str(), c_args.data());
    applog::log("重新启动失败：" + std::string(std::strerror(errno)));
    return 1;
  }
  // Loading is bounded; the state it writes into must outlive it.
  if (d.models.joinable()) d.models.join();
  d.core.reset();  // waits for the asynchronous commands still running
  d.host.reset();
  return status;
}

}  // namespace varlo::shell::host
