/*
 * Answers the page's small questions about the application through four synchronous commands, each
 * a thin lambda over a helper. Failures travel as the unexpected side of Answer, while nullptr
 * means there is nothing to return. The dictionary count in the status is not stored:
 * dict_line_count derives it from the text on each call, with only_white_space deciding which
 * lines count.
 */
#include "commands/core_commands.h"

#include "core/applog.h"
#include "core/dispatcher.h"
#include "core/identity.h"
#include "core/platform.h"

namespace varlo::shell {

namespace {

// Unicode white space as UTF-8: the ASCII blanks, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F and U+3000.
bool only_white_space(std::string_view s) {
  // Each match advances by the length of its sequence (1, 2 or 3 bytes), so `i` stays on a
  // character boundary. A sequence cut off at the end fails the length tests and counts as
  // content; an empty string is white space.
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = s[i];
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      ++i;
      continue;
    }
    if (c == 0xC2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) == 0x85 ||
                                          static_cast<unsigned char>(s[i + 1]) == 0xA0)) {
      i += 2;
      continue;
    }
    if (i + 2 < s.size()) {
      const unsigned char b = s[i + 1], d = s[i + 2];
      // In valid UTF-8 the third byte is at least 0x80, so after E2 80 the test d <= 0x8A covers
      // exactly U+2000 to U+200A.
      const bool ws = (c == 0xE1 && b == 0x9A && d == 0x80) ||
                      (c == 0xE2 && b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) ||
                      (c == 0xE2 && b == 0x81 && d == 0x9F) || (c == 0xE3 && b == 0x80 && d == 0x80);
      if (ws) {
        i += 3;
        continue;
      }
    }
    return false;
  }
  return true;
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const Status& s) {
  j = nlohmann::ordered_json::object();
  j["version"] = s.version;
  j["shortcuts"] = s.shortcuts;
  j["model_ready"] = s.model_ready;
  j["model_error"] = s.model_error ? nlohmann::ordered_json(*s.model_error) : nullptr;
  j["mapping_count"] = s.mapping_count;
  j["dict_count"] = s.dict_count;
}

std::size_t dict_line_count(std::string_view text) {
  std::size_t count = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    // Without a line feed `nl` is npos and substr takes the rest. "a\r\n\r\nb" gives "a", "" and
    // "b", so the count is 2; a final line feed adds no line.
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!only_white_space(line)) ++count;
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return count;
}

Status status(AppState& state) {
  Status s;
  s.version = std::string(kVersion);
  s.shortcuts = {std::string(kMaskShortcut.label), std::string(kRestoreShortcut.label)};
  s.model_ready = state.model_ready.load(std::memory_order_seq_cst);
  auto error = state.model_error.lock();
  auto mapping = state.mapping.lock();
  auto dict = state.dict_text.lock();
  s.model_error = *error;
  s.mapping_count = mapping->entries.size();
  s.dict_count = dict_line_count(*dict);
  return s;
}

void register_core_commands(Dispatcher& d) {
  d.add("status", Mode::Sync, [](App& app) -> Answer { return status(app.state); });
  d.add("take_pending_file", Mode::Sync, [](App& app) -> Answer {
    auto taken = app.state.pending_file.take();
    if (!taken) return nullptr;
    return taken->string();
  });
  d.add("reveal_log", Mode::Sync, [](App& app) -> Answer {
    auto file = applog::reveal();
    if (!file) return std::unexpected(file.error());
    if (auto shown = reveal_file(app.host, *file); !shown) return std::unexpected(shown.error());
    return nullptr;
  });
  d.add("log_client_error", Mode::Sync, {"message"}, [](App&, std::string message) -> Answer {
    applog::log_client_error(message);
    return nullptr;
  });
}

}  // namespace varlo::shell
