// rule_checks.h — the page's commands of the recognition settings view that keep no state:
// "schemes" (the built-in schemes and the kinds that can be switched), "test_rule" (what a user
// pattern finds in a sample) and "check_rules" (which of a list of patterns would be refused).
//
// None of them touches the application state: a checked pattern is compiled and dropped, and
// only the settings put rules into force.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/schemes.h"

namespace varlo::shell {

class Dispatcher;

// A built-in scheme as the page receives it: {"id","name","desc","kinds","style"}.
nlohmann::ordered_json scheme_out(const schemes::Scheme& s);

// [position, message] for every pattern that check_pattern refuses, in order; blank ones are
// checked too.
std::vector<std::pair<std::size_t, std::string>> check_rules(const std::vector<std::string>& patterns);

void register_rule_commands(Dispatcher& d);

}  // namespace varlo::shell
