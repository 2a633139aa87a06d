/*
 * Converts between text and typed values for the window: a posted message becomes a PageCall or an
 * error text, answers and payloads become JSON, and URIs, dialog scripts and request paths become
 * lists or lookups. The functions share no state; their results own their text, except the content
 * type, which views a static table.
 */
#include "host/bridge.h"

#include <array>
#include <cctype>
#include <utility>

#include "base/json_util.h"
#include "core/platform.h"

namespace varlo::shell::host {

std::expected<PageCall, std::string> parse_page_call(std::string_view json_text) {
  auto parsed = json_parse_strict(json_text);
  if (!parsed) return std::unexpected("桥接消息无法读取：" + parsed.error());
  const nlohmann::json& j = *parsed;
  // A message that is no object, a missing key and a value that is no string all give none, so the
  // checks below need no type tests.
  auto text_of = [&](const char* key) -> std::optional<std::string> {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto op = text_of("op");
  PageCall call;
  if (op == "invoke") {
    auto cmd = text_of("cmd");
    if (!cmd) return std::unexpected(std::string("桥接消息缺少命令名"));
    call.cmd = std::move(*cmd);
    // Finding op proved that j is an object. Missing or null args keep the default {}; a value of
    // another type is passed on as it is.
    if (auto it = j.find("args"); it != j.end() && !it->is_null()) call.args = *it;
    return call;
  }
  if (op == "writeText") {
    auto text = text_of("text");
    if (!text) return std::unexpected(std::string("桥接消息缺少要写入的文字"));
    call.op = PageCall::Op::WriteText;
    call.text = std::move(*text);
    return call;
  }
  return std::unexpected(std::string("桥接消息的类型未知"));
}

std::string reply_text(const std::expected<std::string, std::string>& answer) {
  // The answer is spliced in unparsed, so it must already be JSON: 5 gives {"ok":5}.
  if (answer) return "{\"ok\":" + *answer + "}";
  nlohmann::json j = {{"err", answer.error()}};
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string payload_text(const nlohmann::json& payload) {
  return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::filesystem::path> dropped_paths(std::span<const std::string> uris) {
  std::vector<std::filesystem::path> out;
  for (const auto& uri : uris)
    if (auto p = file_url_to_path(uri)) out.push_back(std::move(*p));
  return out;
}

std::deque<std::string> parse_dialog_answers(std::string_view text) {
  std::deque<std::string> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Lines that are kept are not trimmed.
    if (line.find_first_not_of(" \t") != std::string_view::npos) out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

std::vector<std::filesystem::path> answer_paths(std::string_view answer) {
  std::vector<std::filesystem::path> out;
  for (;;) {
    const auto bar = answer.find('|');
    // Empty parts are kept: "/a||/b" gives three paths and "" gives one empty path, so the result
    // has at least one element.
    out.emplace_back(answer.substr(0, bar));
    if (bar == std::string_view::npos) break;
    answer.remove_prefix(bar + 1);
  }
  return out;
}

std::optional<std::string_view> page_content_type(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kFiles{{
      {"/index.html", "text/html"},
      {"/main.js", "text/javascript"},
      {"/style.css", "text/css"},
      {"/logo.png", "image/png"},
  }};
  for (const auto& [p, type] : kFiles)
    if (p == path) return type;
  return std::nullopt;
}

}  // namespace varlo::shell::host
