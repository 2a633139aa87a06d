// text_commands.h — the synchronous commands on text and on the mapping table of this run:
// "detect", "preview", "commit", "restore", "mapping", "set_replacement", "reset_session",
// "get_dict", "save_dict", "close_file" and "reveal"; and `detect_spans`, the detection step
// they share with the clipboard shortcuts.
//
// Offsets count Unicode code points of the text (ill-formed UTF-8 repaired first, one U+FFFD per
// maximal invalid subpart). Spans sent by the page must lie within the text they came with:
// "preview" and "commit" refuse a span that is reversed or reaches past the end with
// kSpanOutOfRange and change nothing.
//
// "save_dict" puts the new dictionary into the engine and dict_text first, then replaces
// "dict.txt" whole; a failure to store it is answered, and the new dictionary stays in force.
//
// Locks: every command takes one AppState lock at a time, for its own field only; "detect"
// takes doc, releases it, then takes engine. "preview" holds mapping only to copy the table.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/types.h"

namespace varlo::shell {

class Dispatcher;

inline constexpr std::string_view kSpanOutOfRange = "标记的位置超出了文字范围，请重新识别";

// One finding as the page receives it; "text" is the characters [start, end) of the examined text.
struct SpanOut {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Kind kind = Kind::Person;
  std::string label;
  Source source = Source::Rule;
  std::string text;
};
void to_json(nlohmann::ordered_json& j, const SpanOut& s);

// Detects `text` with the application's engine. The plain-text flag (which lets the engine join
// hard-wrapped lines) is off only when a document other than a text file is open and `text` is
// byte for byte its flat text. Takes doc, releases it, then holds engine while detecting. The
// error is the engine's message.
std::expected<std::vector<Span>, std::string> detect_spans(AppState& state, std::string_view text);

// The number of code points of `text` as repaired.
std::uint64_t char_count(std::string_view text);

// Succeeds when every span has start <= end <= char_count(text); else kSpanOutOfRange.
std::expected<void, std::string> check_spans(std::string_view text, std::span<const Span> spans);

void register_text_commands(Dispatcher& d);

}  // namespace varlo::shell
