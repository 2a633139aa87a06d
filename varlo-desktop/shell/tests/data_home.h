// data_home.h — the real command table behind a scripted host whose application-data folder is a
// fresh scratch folder, for the tests of the modules that keep files there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dispatcher.h"
#include "scratch.h"
#include "recorded_host.h"
#include "scripted_host.h"
#include "startup.h"

namespace varlo::shell::testing {

struct DataHome : testing::RecordedHost {
  varlo::testing::TempDir home;
  varlo::testing::ScopedEnv data_env{"XDG_DATA_HOME", (home.path() / "data").string()};
  Core core{host, 2};
  AppState& state = core.state;
  App& app = core.app;

  // The application-data folder (not created).
  std::filesystem::path data() const { return home.path() / "data" / "app.varlo.desensitize"; }
  std::filesystem::path file(std::string_view name) const { return data() / name; }
  void put(std::string_view name, const std::string& bytes) const {
    std::filesystem::create_directories(data());
    varlo::testing::write_file(file(name), bytes);
  }

  std::vector<std::string> taken() {
    std::lock_guard l(mu);
    return std::exchange(lines, {});
  }
  // Runs a command, synchronous or not, and answers "ok <json>" or "err <text>".
  std::string call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::string out;
    EXPECT_TRUE(core.commands.dispatch(app, name, std::move(args), [&](const auto& r) {
      std::lock_guard l(m);
      out = r ? "ok " + *r : "err " + r.error();
      done = true;
      cv.notify_all();
    }));
    std::unique_lock l(m);
    cv.wait(l, [&] { return done; });
    return out;
  }
};

}  // namespace varlo::shell::testing
