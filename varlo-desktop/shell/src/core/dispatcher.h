// dispatcher.h — the table of the page's commands and the one entry point that runs them.
//
// A call is a command name and one JSON object of named arguments. `dispatch` finds the command
// by its exact name (byte for byte, case-sensitive), reads its arguments in declaration order,
// runs it — synchronous commands at once on the calling thread, asynchronous ones as a task of
// the worker pool — and answers either the result as compact JSON text or exactly one error
// text. A name that is not in the table is not handled: `dispatch` answers false and the host
// rejects the call with `command_not_found`.
//
// Each module contributes its commands in its own file through one function
// `register_<module>_commands(Dispatcher&)`, called from `register_commands` (commands.cpp).
// The same function may add start-up steps (work that `setup` runs at a fixed point, in
// registration order: see StartPhase) and the handler of the global shortcuts.
//
// Arguments: for a command declared with keys {"text", "spans"} and a body
// `Answer(App&, std::string, std::vector<Span>)`, the value under "text" is read as a string,
// then the one under "spans"; the first that fails ends the call with
//   invalid args `KEY` for command `NAME`: REASON
// where REASON is "command NAME missing required key KEY" for a missing key and the JSON
// reader's message for a value of the wrong form. A parameter of type std::optional<T> is absent
// when its key is missing or null. Keys the command does not declare are ignored. Integers are
// read strictly: a fraction, a negative number for an unsigned type or a value out of range is
// refused, never converted. Record types are read by their nlohmann `from_json`, which reports a
// bad value by throwing; the reader turns that into the reason.
//
// Thread safety: commands are added before the first dispatch; afterwards the table is only
// read, and `dispatch` may be called from any thread (the host calls it on the main thread).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/host_api.h"
#include "core/workers.h"

namespace varlo {

// Answers are ordered_json (records keep their field order). The engine's types convert to plain
// json (Kind, Source as variant names); without this bridge an ordered_json would silently take
// an enumeration's number instead.
template <class T>
  requires requires(nlohmann::json& j, const T& v) { to_json(j, v); }
void to_json(nlohmann::ordered_json& j, const T& v) {
  nlohmann::json plain;
  to_json(plain, v);
  j = plain;
}

}  // namespace varlo

namespace varlo::shell {

enum class Mode { Sync, Async };

// Where in `setup` a module's start-up step runs.
enum class StartPhase {
  AfterQueue,  // once the log and the error-report queue are set up, before the start line
  Settings,    // after the PDF layer, before the shortcuts: settings, then the dictionary
};

// A command's result: the JSON value to answer, or the one error text.
using Answer = std::expected<nlohmann::ordered_json, std::string>;
// The answer as the page receives it: compact JSON text, or the error text.
using Reply = std::function<void(const std::expected<std::string, std::string>&)>;

// The display text of an operating-system error: its description and its error number
// ("No such file or directory (os error 2)").
std::string err(const std::error_code& ec);

// The invalid-args text for `key` of `command` with the given reason.
std::string invalid_args(std::string_view command, std::string_view key, std::string_view reason);

namespace detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsPair : std::false_type {};
template <class A, class B> struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T> struct IsArray : std::false_type {};
template <class T, std::size_t N> struct IsArray<std::array<T, N>> : std::true_type {};

std::string type_name(const nlohmann::json& j);
// nlohmann's exception text without its "[json.exception....] " prefix.
std::string reader_message(const std::exception& e);

// Reads one value of type T; the error is the reader's reason.
template <class T>
std::expected<T, std::string> read(const nlohmann::json& j) {
  if constexpr (std::is_same_v<T, nlohmann::json>) {
    return j;
  } else if constexpr (IsOptional<T>::value) {
    if (j.is_null()) return T{};
    auto v = read<typename T::value_type>(j);
    if (!v) return std::unexpected(v.error());
    return T{std::move(*v)};
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) return std::unexpected("expected a boolean, found " + type_name(j));
    return j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (j.is_number_unsigned()) {
      const auto v = j.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected("integer " + j.dump() + " out of range");
      return static_cast<T>(v);
    }
    if (j.is_number_integer()) {
      const auto v = j.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        // A value built in code ({"page", 0}) is signed even when it is not negative.
        if (v < 0) return std::unexpected("expected an unsigned integer, found " + j.dump());
        if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return std::unexpected("integer " + j.dump() + " out of range");
        return static_cast<T>(v);
      } else {
        if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
          return std::unexpected("integer " + j.dump() + " out of range");
        return static_cast<T>(v);
      }
    }
    return std::unexpected("expected an integer, found " + type_name(j));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!j.is_number()) return std::unexpected("expected a number, found " + type_name(j));
    return j.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) return std::unexpected("expected a string, found " + type_name(j));
    return j.get<std::string>();
  } else if constexpr (IsVector<T>::value) {
    if (!j.is_array()) return std::unexpected("expected a list, found " + type_name(j));
    T out;
    out.reserve(j.size());
    for (const auto& item : j) {
      auto v = read<typename T::value_type>(item);
      if (!v) return std::unexpected(v.error());
      out.push_back(std::move(*v));
    }
    return out;
  } else if constexpr (IsPair<T>::value) {
    if (!j.is_array() || j.size() != 2)
      return std::unexpected("expected a list of 2 values, found " + type_name(j));
    auto a = read<typename T::first_type>(j[0]);
    if (!a) return std::unexpected(a.error());
    auto b = read<typename T::second_type>(j[1]);
    if (!b) return std::unexpected(b.error());
    return T{std::move(*a), std::move(*b)};
  } else if constexpr (IsArray<T>::value) {
    constexpr std::size_t n = std::tuple_size_v<T>;
    if (!j.is_array() || j.size() != n)
      return std::unexpected("expected a list of " + std::to_string(n) + " values, found " +
                             type_name(j));
    T out{};
    for (std::size_t i = 0; i < n; ++i) {
      auto v = read<typename T::value_type>(j[i]);
      if (!v) return std::unexpected(v.error());
      out[i] = std::move(*v);
    }
    return out;
  } else {
    try {
      return j.get<T>();
    } catch (const std::exception& e) {
      return std::unexpected(reader_message(e));
    }
  }
}

template <class F> struct BodyTraits : BodyTraits<decltype(&F::operator())> {};
template <class C, class R, class... A>
struct BodyTraits<R (C::*)(App&, A...) const> {
  using Params = std::tuple<std::decay_t<A>...>;
};
template <class C, class R, class... A>
struct BodyTraits<R (C::*)(App&, A...)> {
  using Params = std::tuple<std::decay_t<A>...>;
};
template <class R, class... A>
struct BodyTraits<R (*)(App&, A...)> {
  using Params = std::tuple<std::decay_t<A>...>;
};

// Reads the value under `key` of the arguments object as T.
template <class T>
std::expected<T, std::string> read_arg(std::string_view command, const nlohmann::json& args,
                                       std::string_view key) {
  const nlohmann::json* value = nullptr;
  if (args.is_object()) {
    auto it = args.find(key);
    if (it != args.end()) value = &*it;
  }
  if (!value || (IsOptional<T>::value && value->is_null())) {
    if constexpr (IsOptional<T>::value) return T{};
    return std::unexpected(invalid_args(
        command, key, "command " + std::string(command) + " missing required key " + std::string(key)));
  }
  auto v = read<T>(*value);
  if (!v) return std::unexpected(invalid_args(command, key, v.error()));
  return v;
}

}  // namespace detail

class Dispatcher {
 public:
  // Runs a command: reads the arguments, then the body. Answers the result or the error text.
  using Runner = std::function<Answer(App&, const nlohmann::json& args)>;
  using StartStep = std::function<void(App&)>;
  using ShortcutHandler = std::function<void(App&, ShortcutAction)>;

  // `workers` threads serve the asynchronous commands and background tasks.
  explicit Dispatcher(std::size_t workers = default_worker_count());
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;
  // Waits for the asynchronous commands and tasks already started.
  ~Dispatcher();

  static std::size_t default_worker_count();

  // Adds a command whose body takes the application handle followed by one parameter per key,
  // in the keys' order. A name added twice is a programming error and aborts the process.
  template <std::size_t N, class F>
  void add(std::string name, Mode mode, const char* const (&keys)[N], F body) {
    add_with_keys(std::move(name), mode, keys, std::move(body),
                  std::make_index_sequence<N>{});
  }
  // A command without arguments.
  template <class F>
  void add(std::string name, Mode mode, F body) {
    static_assert(std::tuple_size_v<typename detail::BodyTraits<F>::Params> == 0,
                  "a command with parameters needs its keys");
    add_runner(std::move(name), mode,
               [body = std::move(body)](App& app, const nlohmann::json&) -> Answer { return body(app); });
  }
  void add_runner(std::string name, Mode mode, Runner runner);

  bool has(std::string_view name) const;
  std::optional<Mode> mode_of(std::string_view name) const;

  // Runs the command `name`. Synchronous: on this thread, `reply` is called before the return.
  // Asynchronous: `reply` is called on a worker thread when the command finishes. Answers false,
  // without calling `reply`, when no command has that exact name.
  bool dispatch(App& app, std::string_view name, nlohmann::json args, Reply reply);

  // Work that is not a command but runs on the same worker pool.
  void spawn(std::function<void()> task);

  void add_start_step(StartPhase phase, StartStep step);
  void run_start_steps(App& app, StartPhase phase) const;

  void set_shortcut_handler(ShortcutHandler handler);
  // Runs the shortcut handler, if one is set.
  void on_shortcut(App& app, ShortcutAction action) const;

 private:
  template <class F, std::size_t... I>
  void add_with_keys(std::string name, Mode mode, const char* const (&keys)[sizeof...(I)], F body, std::index_sequence<I...>) {
    using Params = typename detail::BodyTraits<F>::Params;
    static_assert(std::tuple_size_v<Params> == sizeof...(I), "one key per parameter");
    std::array<std::string, sizeof...(I)> names{std::string(keys[I])...};
    std::string command = name;
    add_runner(std::move(name), mode,
               [body = std::move(body), names = std::move(names), command = std::move(command)](
                   App& app, const nlohmann::json& args) -> Answer {
                 Params values;
                 std::string error;
                 // Declaration order; the first failure stops the reading.
                 const bool ok =
                     (read_into<I>(values, command, args, names[I], error) && ...);
                 if (!ok) return std::unexpected(std::move(error));
                 return body(app, std::move(std::get<I>(values))...);
               });
  }

  template <std::size_t I, class Params>
  static bool read_into(Params& values, const std::string& command, const nlohmann::json& args,
                        const std::string& key, std::string& error) {
    using T = std::tuple_element_t<I, Params>;
    auto v = detail::read_arg<T>(command, args, key);
    if (!v) {
      error = std::move(v.error());
      return false;
    }
    std::get<I>(values) = std::move(*v);
    return true;
  }

  struct Command {
    Mode mode;
    Runner run;
  };
  std::map<std::string, Command, std::less<>> table_;
  std::vector<std::pair<StartPhase, StartStep>> start_steps_;
  ShortcutHandler shortcut_handler_;
  WorkerPool pool_;
};

// The compact JSON text of an answer (invalid UTF-8 in strings replaced, never thrown).
std::string to_compact(const nlohmann::ordered_json& value);

// Adds every module's commands, start-up steps and shortcut handler to `d`.
void register_commands(Dispatcher& d);

}  // namespace varlo::shell
