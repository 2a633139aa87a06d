// core_commands.h — the application core's own commands: "status", "take_pending_file",
// "reveal_log" and "log_client_error".
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace varlo::shell {

class Dispatcher;

// What the page polls to show the model state, the shortcut labels and two counts.
struct Status {
  std::string version;
  std::array<std::string, 2> shortcuts;  // mask, restore
  bool model_ready = false;
  std::optional<std::string> model_error;
  std::size_t mapping_count = 0;
  std::size_t dict_count = 0;
};
void to_json(nlohmann::ordered_json& j, const Status& s);

// Reads the state under model_error, then mapping, then dict_text, held together in that order.
Status status(AppState& state);

// The lines of a dictionary text (split at line feeds, a carriage return before one dropped)
// that hold anything but white space.
std::size_t dict_line_count(std::string_view text);

void register_core_commands(Dispatcher& d);

}  // namespace varlo::shell
