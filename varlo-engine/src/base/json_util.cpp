#include "base/json_util.h"

#include <set>
#include <vector>

namespace varlo {
namespace {

struct DuplicateField {
  std::string name;
};

}  // namespace

std::expected<nlohmann::json, std::string> json_parse_strict(std::string_view text) {
  std::vector<std::set<std::string>> keys;
  auto check = [&keys](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    if (event == E::object_start) {
      keys.emplace_back();
    } else if (event == E::object_end) {
      if (!keys.empty()) keys.pop_back();
    } else if (event == E::key && !keys.empty()) {
      const std::string k = parsed.get<std::string>();
      if (!keys.back().insert(k).second) throw DuplicateField{k};
    }
    return true;
  };
  // The parser takes a NUL byte for the end of the input and would read "{}\0anything" as "{}";
  // JSON text has no place for one.
  if (text.find('\0') != std::string_view::npos) return std::unexpected(std::string("NUL byte in JSON text"));
  try {
    return nlohmann::json::parse(text.begin(), text.end(), check);
  } catch (const DuplicateField& d) {
    return std::unexpected("duplicate field `" + d.name + "`");
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace varlo
