// recorded_host.h — a scripted host that keeps every line it writes, for tests that read what
// the commands answered and emitted.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "scripted_host.h"

namespace varlo::shell::testing {

struct RecordedHost {
  std::mutex mu;
  std::vector<std::string> lines;
  ScriptedHost host{[this](const std::string& line) {
    std::lock_guard l(mu);
    lines.push_back(line);
  }};
};

}  // namespace varlo::shell::testing
