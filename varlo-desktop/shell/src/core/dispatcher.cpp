/*
 * Keeps the table of named commands and turns each call into one reply, either compact JSON or an
 * error text. dispatch looks the name up and runs a Sync command on the calling thread, any other
 * on the worker pool; both ways go through answer_of, which also converts exceptions. Neither
 * registration nor lookup takes a lock here, so commands, start steps and the shortcut handler
 * must be in place before other threads use the dispatcher.
 */
#include "core/dispatcher.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <thread>

#include "core/applog.h"

namespace varlo::shell {

// On Linux a missing file reads "No such file or directory (os error 2)".
std::string err(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason) {
  std::string out = "invalid args `";
  out += key;
  out += "` for command `";
  out += command;
  out += "`: ";
  out += reason;
  return out;
}

std::string command_not_found(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

std::string to_compact(const nlohmann::ordered_json& value) {
  // The indent of -1 gives a single line, and false leaves Chinese text unescaped. The replace
  // handler puts U+FFFD in place of ill-formed UTF-8, where the default handler would throw.
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace detail {

std::string type_name(const nlohmann::json& j) {
  switch (j.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::array: return "a list";
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::number_float: return "a number with a fraction";
    // The parser stores non-negative integers as unsigned and negative ones as signed, so both
    // types need the same wording.
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "an integer";
    default: return "another value";
  }
}

std::string reader_message(const std::exception& e) {
  std::string_view text = e.what();
  // The library's messages begin with a tag such as "[json.exception.type_error.302] "; only the
  // text after it is kept. The 2 covers the bracket and the blank.
  if (text.starts_with("[json.exception.")) {
    const auto close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return std::string(text);
}

}  // namespace detail

// hardware_concurrency may answer 0 when the count is unknown, which the clamp raises to 4; 6
// stays 6 and 16 becomes 8.
std::size_t Dispatcher::default_worker_count() {
  // Dialogs and document work block their worker for long stretches; keep a few free.
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 4, 8);
}

Dispatcher::Dispatcher(std::size_t workers) : pool_(workers) {}

Dispatcher::~Dispatcher() = default;

void Dispatcher::add_runner(std::string name, Mode mode, Runner runner) {
  // emplace would silently keep the first entry and ignore the second, so a duplicate name stops
  // the process at registration.
  if (table_.contains(name)) {
    std::fprintf(stderr, "command %s registered twice\n", name.c_str());
    std::abort();
  }
  table_.emplace(std::move(name), Command{mode, std::move(runner)});
}

bool Dispatcher::has(std::string_view name) const { return table_.find(name) != table_.end(); }

std::optional<Mode> Dispatcher::mode_of(std::string_view name) const {
  auto it = table_.find(name);
  if (it == table_.end()) return std::nullopt;
  return it->second.mode;
}

namespace {

// Runs one command and turns its result into the page's answer. An exception that escapes a
// body is an internal fault: it becomes the command's error instead of ending the process.
std::expected<std::string, std::string> answer_of(const Dispatcher::Runner& run, App& app,
                                                  std::string_view name, const nlohmann::json& args) {
  try {
    Answer a = run(app, args);
    // Serialising happens inside the try as well, so a failure there is also answered as an error.
    if (!a) return std::unexpected(std::move(a.error()));
    return to_compact(*a);
  } catch (const std::exception& e) {
    std::string text = "程序出错：命令 " + std::string(name) + "：" + e.what();
    applog::log(text);
    return std::unexpected(std::move(text));
  }
}

}  // namespace

bool Dispatcher::dispatch(App& app, std::string_view name, nlohmann::json args, Reply reply) {
  auto it = table_.find(name);
  // For an unknown name reply is not called, so the caller has to answer the page itself.
  if (it == table_.end()) return false;
  const Command& c = it->second;
  if (c.mode == Mode::Sync) {
    reply(answer_of(c.run, app, name, args));
    return true;
  }
  // The task may run after dispatch has returned, so the viewed name is copied and args and reply
  // are moved in. The App and the table entry are only pointed to and must outlive the task.
  pool_.post([&app, run = &c.run, name = std::string(name), args = std::move(args),
              reply = std::move(reply)] { reply(answer_of(*run, app, name, args)); });
  return true;
}

void Dispatcher::spawn(std::function<void()> task) { pool_.post(std::move(task)); }

void Dispatcher::add_start_step(StartPhase phase, StartStep step) {
  start_steps_.emplace_back(phase, std::move(step));
}

void Dispatcher::run_start_steps(App& app, StartPhase phase) const {
  // Steps of one phase run in the order they were added, on the calling thread.
  for (const auto& [p, step] : start_steps_)
    if (p == phase) step(app);
}

void Dispatcher::set_shortcut_handler(ShortcutHandler handler) {
  shortcut_handler_ = std::move(handler);
}

void Dispatcher::on_shortcut(App& app, ShortcutAction action) const {
  // Without a handler the shortcut is ignored.
  if (shortcut_handler_) shortcut_handler_(app, action);
}

}  // namespace varlo::shell
