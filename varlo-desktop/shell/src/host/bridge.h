// bridge.h — the text side of the desktop window: what the page sends over the bridge, what it
// receives back, and the small conversions around dialogs, drops and the page files. Nothing here
// touches GTK or WebKit, so it is tested without a display.
#pragma once

#include <deque>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace varlo::shell::host {

// One call from the page's bridge script: a command with its arguments object, or the shell's
// clipboard write.
struct PageCall {
  enum class Op { Invoke, WriteText };
  Op op = Op::Invoke;
  std::string cmd;                                      // Invoke
  nlohmann::json args = nlohmann::json::object();        // Invoke; null becomes {}
  std::string text;                                     // WriteText
};

// Reads the JSON text the bridge script posts: {"op":"invoke","cmd":NAME,"args":ARGS} or
// {"op":"writeText","text":TEXT}. The error is a message for the page (the call is rejected).
std::expected<PageCall, std::string> parse_page_call(std::string_view json_text);

// What the bridge script receives as the answer of a call: {"ok":ANSWER} with the answer's
// compact JSON text as it stands, or {"err":TEXT}; the script resolves or rejects with it.
std::string reply_text(const std::expected<std::string, std::string>& answer);

// The JSON text of an event's payload; invalid UTF-8 is replaced, never thrown.
std::string payload_text(const nlohmann::json& payload);


// The local paths of the file URIs of a drop, in order; other URIs are left out.
std::vector<std::filesystem::path> dropped_paths(std::span<const std::string> uris);

// Scripted dialog answers, one a line (the form varlo-cli --dialog takes): a path, several
// paths joined by "|", or "cancel". Blank lines are skipped; a carriage return before a line
// feed is dropped.
std::deque<std::string> parse_dialog_answers(std::string_view text);
// The paths of one answer: split at "|".
std::vector<std::filesystem::path> answer_paths(std::string_view answer);

// The content type of a page file by its request path; none for a path that is not one of the
// page's files (the scheme answers 404).
std::optional<std::string_view> page_content_type(std::string_view path);

}  // namespace varlo::shell::host
