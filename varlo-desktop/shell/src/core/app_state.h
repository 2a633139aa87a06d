// app_state.h — the one application state record that every command and background thread
// shares, and the application handle that carries it with the host.
//
// AppState is created once at start and lives until the process ends. Each part sits behind its
// own mutex (Guarded); the four flags are atomics so that threads can poll them without a lock.
//
// Lock order. Most users hold one lock at a time. Where several are held together the order is:
//   engine before mapping          (applying settings)
//   doc before mapping             (masked export)
//   model_error, mapping, dict_text (status)
// mapping is never held while engine or doc is taken, and engine and doc are never held
// together: detection reads the open document, releases it, then takes the engine; opening a
// document releases the engine before it stores the result in doc. Models are loaded outside
// every lock and only handed over under engine. No lock is held while waiting for the host
// (dialogs, clipboard, the main loop).
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "detection/engine.h"
#include "core/mapping.h"
#include "documents/office.h"

namespace varlo::shell {

class Host;
class Dispatcher;

// A value reachable only through its lock. `lock()` answers a handle that keeps the mutex held
// for its lifetime and gives access to the value.
template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& g) : lock_(g.mu_), value_(&g.value_) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  Locked lock() { return Locked(*this); }
  // A copy taken under the lock.
  T get() {
    std::lock_guard l(mu_);
    return value_;
  }
  // Replaces the value under the lock.
  void set(T value) {
    std::lock_guard l(mu_);
    value_ = std::move(value);
  }
  // Takes the value out, leaving a default one.
  T take() {
    std::lock_guard l(mu_);
    return std::exchange(value_, T{});
  }

 private:
  std::mutex mu_;
  T value_{};
};

// The update that the last update check found; defined by the update module.
struct PendingUpdate;

// The open document and the path of its source file.
struct OpenDoc {
  std::filesystem::path path;
  OfficeDoc doc;
};

// The uncertainty threshold the application sets for entity-model findings.
inline constexpr float kUnsureThreshold = 0.1f;

struct AppState {
  // The engine starts without an entity model, with its threshold set to kUnsureThreshold; the
  // mapping table starts empty with the style Placeholder.
  AppState();
  // Asks a running batch to stop before its next file and waits for its thread.
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  Guarded<std::shared_ptr<PendingUpdate>> update;   // null: nothing found yet
  Guarded<Engine> engine;
  Guarded<Mapping> mapping;
  Guarded<std::optional<std::string>> model_error;  // set when the entity model failed to load
  Guarded<std::string> dict_text;                   // the user dictionary as last loaded or saved
  Guarded<std::optional<OpenDoc>> doc;
  Guarded<std::optional<std::filesystem::path>> pending_file;  // handed over by the desktop

  std::atomic<bool> model_ready{false};   // set (seq_cst) once the entity model is in the engine
  std::atomic<bool> strict{false};        // copy of the setting; read relaxed
  std::atomic<bool> batch_running{false};
  std::atomic<bool> batch_cancel{false};
  Guarded<std::thread> batch_thread;      // the last batch run's thread; replaced by the next
};

// The application handle every command, callback and background thread receives: the host for
// everything platform-bound, the state, and the command layer (for the shortcut handler).
struct App {
  Host& host;
  AppState& state;
  Dispatcher& commands;
};

}  // namespace varlo::shell
