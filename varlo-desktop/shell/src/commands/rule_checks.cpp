/*
 * Builds the JSON answers behind the scheme list and the pattern checks: scheme_out serialises one
 * scheme for "schemes", while "test_rule" and "check_rules" pass user patterns on to the core
 * pattern functions and return what those report.
 */
#include "commands/rule_checks.h"

#include "core/dispatcher.h"
#include "core/user_rules.h"

namespace varlo::shell {

nlohmann::ordered_json scheme_out(const schemes::Scheme& s) {
  auto j = nlohmann::ordered_json::object();
  j["id"] = s.id;
  j["name"] = s.name;
  j["desc"] = s.desc;
  auto kinds = nlohmann::ordered_json::array();
  for (Kind k : s.kinds) kinds.push_back(std::string(name(k)));
  j["kinds"] = std::move(kinds);
  j["style"] = std::string(name(s.style));
  return j;
}

std::vector<std::pair<std::size_t, std::string>> check_rules(const std::vector<std::string>& patterns) {
  std::vector<std::pair<std::size_t, std::string>> refused;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The index is the position in the input list: when only the second of three patterns is
    // refused, the result is a single pair starting with 1. An empty result means that all were
    // accepted.
    if (auto checked = check_pattern(patterns[i]); !checked) refused.emplace_back(i, checked.error());
  }
  return refused;
}

void register_rule_commands(Dispatcher& d) {
  d.add("schemes", Mode::Sync, [](App&) -> Answer {
    auto kinds = nlohmann::ordered_json::array();
    for (Kind k : schemes::auto_kinds()) kinds.push_back(std::string(name(k)));
    auto presets = nlohmann::ordered_json::array();
    for (const schemes::Scheme& s : schemes::presets()) presets.push_back(scheme_out(s));
    // The two parts carry no keys and are told apart by position, presets first and switchable
    // kinds second, so their order must stay.
    auto answer = nlohmann::ordered_json::array();
    answer.push_back(std::move(presets));
    answer.push_back(std::move(kinds));
    return answer;
  });
  d.add("test_rule", Mode::Sync, {"pattern", "text"},
        [](App&, std::string pattern, std::string text) -> Answer {
          auto hits = test_pattern(pattern, text);
          if (!hits) return std::unexpected(hits.error());
          return *hits;
        });
  d.add("check_rules", Mode::Sync, {"patterns"},
        [](App&, std::vector<std::string> patterns) -> Answer { return check_rules(patterns); });
}

}  // namespace varlo::shell
