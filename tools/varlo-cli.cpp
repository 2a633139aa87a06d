// varlo-cli — the headless command driver: the application's real start-up and command layer
// behind a scripted host, in one process, so state carries from one command to the next.
//
//   varlo-cli [--home DIR] [--models none|wait] [--dialog ANSWER]... CMD [JSON]
//   varlo-cli [--home DIR] [--models none|wait] [--dialog ANSWER]... --script FILE   (FILE may be -)
//
// Output, one line each, in the order things happen: "ok <compact JSON>" or "err <text>" for
// every command, and the scripted host's lines (event, notify, clipboard, spawn, dialog,
// restart). Exit status 1 when the last command failed, 2 on a usage error.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dispatcher.h"
#include "base/json_util.h"
#include "scripted_host.h"
#include "startup.h"

namespace {

namespace fs = std::filesystem;
using namespace varlo::shell;

constexpr const char* kUsage =
    "usage: varlo-cli [--home DIR] [--models none|wait] [--dialog ANSWER]... CMD [JSON]\n"
    "       varlo-cli [--home DIR] [--models none|wait] [--dialog ANSWER]... --script FILE\n"
    "script lines: {\"cmd\":NAME,\"args\":{...}} | {\"meta\":\"open-url\",\"url\":URL}\n"
    "  | {\"meta\":\"clipboard\",\"text\":TEXT} | {\"meta\":\"shortcut\",\"action\":\"mask\"|\"restore\"}\n"
    "  | {\"meta\":\"wait\",\"event\":NAME}\n";

// Limit for one "wait" script line. Running out of time counts as a failed command, not a usage
// error, so the script goes on.
constexpr auto kEventWait = std::chrono::seconds(60);

// The error type for bad input to the driver itself: it ends the run through usage(), while a
// command that fails only yields an "err" line.
struct Usage {
  std::string message;
};

// Either `script` or `command` is filled, never both, because parse_options returns as soon as it
// has read one of them.
struct Options {
  std::optional<fs::path> home;
  bool wait_models = true;
  std::vector<std::string> dialogs;
  std::optional<std::string> script;
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

std::expected<nlohmann::json, Usage> parse_json(std::string_view text, std::string_view what) {
  auto j = varlo::json_parse_strict(text);
  if (!j) return std::unexpected(Usage{std::string(what) + " is not JSON: " + j.error()});
  return *j;
}

// Options must come before the command: the first word without a leading "--" is taken as the
// command, and after it only one JSON text may follow.
std::expected<Options, Usage> parse_options(int argc, char** argv) {
  Options o;
  int i = 1;
  // Moves the shared index `i` onto the value, so the loop's own ++i then lands on the next
  // option. The value is taken as it stands, even when it begins with "--".
  auto value = [&](std::string_view flag) -> std::expected<std::string, Usage> {
    if (i + 1 >= argc) return std::unexpected(Usage{std::string(flag) + " needs a value"});
    return std::string(argv[++i]);
  };
  for (; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--home") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      // Made absolute here because the path ends up in environment variables, where a relative one
      // would change meaning with the working directory.
      o.home = fs::absolute(*v);
    } else if (a == "--models") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      if (*v != "none" && *v != "wait") return std::unexpected(Usage{"--models takes none or wait"});
      o.wait_models = *v == "wait";
    } else if (a == "--dialog") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      o.dialogs.push_back(*v);
    } else if (a == "--script") {
      auto v = value(a);
      if (!v) return std::unexpected(v.error());
      o.script = *v;
      if (i + 1 != argc) return std::unexpected(Usage{"nothing may follow --script FILE"});
      return o;
    } else if (a.starts_with("--")) {
      return std::unexpected(Usage{"unknown option " + std::string(a)});
    } else {
      o.command = std::string(a);
      // With argv {varlo-cli, CMD, JSON}, argc is 3 and i is 1: the JSON at 2 is parsed, i becomes
      // 2, and the check below passes as 3 == 3. A further word makes argc 4 and is refused. The
      // JSON may be of any type; it is not checked for being an object here.
      if (i + 1 < argc) {
        auto j = parse_json(argv[i + 1], "the arguments");
        if (!j) return std::unexpected(j.error());
        o.args = std::move(*j);
        ++i;
      }
      if (i + 1 != argc) return std::unexpected(Usage{"one command and its JSON arguments only"});
      return o;
    }
  }
  return std::unexpected(Usage{"no command given"});
}

// Overwrites values already in the environment. Call it before the Driver exists: start-up may run
// threads, and setenv must not race with readers of the environment.
void point_home(const fs::path& home) {
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
}

class Driver {
 public:
  // Each line is flushed at once, so a program reading through a pipe sees it when it happens
  // rather than when a buffer fills.
  Driver() : host_([](const std::string& line) { std::cout << line << '\n' << std::flush; }), core_(host_) {}

  void start(const Options& o) {
    // Dialog answers are queued before setup runs, so they are in place from the start.
    for (const auto& d : o.dialogs) host_.add_dialog_answer(d);
    SetupOptions setup_options = SetupOptions::defaults();
    setup_options.load_models = o.wait_models;
    std::thread models = setup(app_, setup_options);
    // Waits for the thread setup returned, if it returned a running one, so no command is run
    // before that thread has finished.
    if (models.joinable()) models.join();
  }

  // Runs one command and waits for its answer. Answers whether it succeeded.
  bool run(const std::string& name, nlohmann::json args) {
    // The callback below captures these locals by reference, so this function must not return
    // before a dispatched command has answered. The answer may come on another thread or inside
    // dispatch itself; in the latter case `done` is already true and the wait ends immediately.
    std::mutex mu;
    std::condition_variable cv;
    bool done = false, ok = false;
    const bool handled = commands_.dispatch(
        app_, name, std::move(args), [&](const std::expected<std::string, std::string>& answer) {
          // Written before `done` is set, so the answer is out before the next command can start.
          host_.write_line(answer ? "ok " + *answer : "err " + one_line(answer.error()));
          std::lock_guard l(mu);
          ok = answer.has_value();
          done = true;
          // Notified with the lock still held: the waiter cannot return and destroy `cv` and `mu`
          // until this callback has released it.
          cv.notify_all();
        });
    // An unknown name gets no answer, so waiting would hang. It counts as a failed command.
    if (!handled) {
      host_.write_line("err " + one_line(command_not_found(name)));
      return false;
    }
    std::unique_lock l(mu);
    cv.wait(l, [&] { return done; });
    return ok;
  }

  // One script line. Answers the success of a command, none for a meta line that went well.
  std::expected<std::optional<bool>, Usage> line(const nlohmann::json& j) {
    if (!j.is_object()) return std::unexpected(Usage{"a script line must be a JSON object"});
    auto text = [&](const char* key) -> std::expected<std::string, Usage> {
      auto it = j.find(key);
      if (it == j.end() || !it->is_string())
        return std::unexpected(Usage{std::string("the line needs the text \"") + key + "\""});
      return it->get<std::string>();
    };
    // "cmd" takes precedence: a line that also has "meta" is run as a command.
    if (j.contains("cmd")) {
      auto name = text("cmd");
      if (!name) return std::unexpected(name.error());
      nlohmann::json args = nlohmann::json::object();
      // Missing arguments become an empty object, but an explicit null or other value is passed on
      // unchanged.
      if (auto it = j.find("args"); it != j.end()) args = *it;
      return run(*name, std::move(args));
    }
    auto meta = text("meta");
    if (!meta) return std::unexpected(meta.error());
    if (*meta == "open-url") {
      auto url = text("url");
      if (!url) return std::unexpected(url.error());
      on_open_files(app_, std::vector<std::string>{*url});
    } else if (*meta == "clipboard") {
      auto t = text("text");
      if (!t) return std::unexpected(t.error());
      host_.set_clipboard(*t);
    } else if (*meta == "shortcut") {
      auto action = text("action");
      if (!action) return std::unexpected(action.error());
      if (*action != "mask" && *action != "restore")
        return std::unexpected(Usage{"a shortcut action is mask or restore"});
      host_.press(*action == "mask" ? ShortcutAction::Mask : ShortcutAction::Restore);
    } else if (*meta == "wait") {
      auto event = text("event");
      if (!event) return std::unexpected(event.error());
      if (!host_.wait_for_event(*event, kEventWait)) {
        host_.write_line("err 等待事件 " + *event + " 超时");
        // A plain false, unlike the empty optional below, makes run_script record a failure.
        return false;
      }
    } else {
      return std::unexpected(Usage{"unknown meta line " + *meta});
    }
    return std::nullopt;
  }

 private:
  // The order of these members matters: core_ is built with host_, and the two references are
  // bound into core_. Destruction runs in reverse, so host_ outlives core_.
  ScriptedHost host_;
  Core core_;
  App& app_ = core_.app;
  Dispatcher& commands_ = core_.commands;
};

int usage(const Usage& u) {
  // Goes to standard error, keeping standard output for answers and host lines.
  std::cerr << "varlo-cli: " << u.message << '\n' << kUsage;
  return 2;
}

// A usage error stops the script at that line, though the commands before it have already run.
int run_script(Driver& driver, std::istream& in) {
  bool last_failed = false;
  std::string text;
  std::size_t number = 0;
  while (std::getline(in, text)) {
    // Blank lines are counted too, so the number in a message matches the file's own line.
    ++number;
    if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto j = parse_json(text, "script line " + std::to_string(number));
    if (!j) return usage(j.error());
    auto r = driver.line(*j);
    if (!r) return usage(Usage{"script line " + std::to_string(number) + ": " + r.error().message});
    // A meta line that went well carries no value and leaves the status alone: a failed command
    // followed by a shortcut still exits 1, while a later successful command brings it back to 0.
    if (*r) last_failed = !**r;
  }
  return last_failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) return usage(options.error());
  // Must precede the Driver, whose start-up should see the new folders.
  if (options->home) point_home(*options->home);

  std::ifstream file;
  // Opened before start-up, so an unreadable script is reported without starting the application.
  if (options->script && *options->script != "-") {
    file.open(*options->script);
    if (!file) return usage(Usage{"cannot read " + *options->script});
  }

  Driver driver;
  driver.start(*options);
  if (options->script) return run_script(driver, *options->script == "-" ? std::cin : file);
  return driver.run(options->command, options->args) ? 0 : 1;
}
