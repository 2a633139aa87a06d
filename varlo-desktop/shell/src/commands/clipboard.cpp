/*
 * Serves one shortcut press from clipboard to page: clipboard_action reads the text and hands it
 * to mask_text or restore_text, and the ClipboardEvent that comes back feeds both the notification
 * and the page event. The mapping table in app.state joins the two directions, since both helpers
 * work through it. Each helper computes its result inside a small block, so the mapping lock is
 * gone before the host is called again.
 */
#include "commands/clipboard.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/dispatcher.h"
#include "core/identity.h"
#include "core/mask.h"
#include "commands/text_commands.h"
#include "base/utf8.h"

namespace varlo::shell {

void to_json(nlohmann::ordered_json& j, const ClipboardEvent& e) {
  j = nlohmann::ordered_json::object();
  j["action"] = e.action;
  j["count"] = e.count;
  j["ok"] = e.ok;
  j["message"] = e.message;
}

std::string masked_message(std::size_t n) {
  return "已脱敏 " + std::to_string(n) + " 处，直接粘贴给 AI";
}

void notify(App& app, const std::string& body) {
  app.host.notify(std::string(kProductName), body);
}

namespace {

ClipboardEvent restore_text(App& app, const std::string& text) {
  std::string restored;
  {
    auto mapping = app.state.mapping.lock();
    restored = mask::restore(text, *mapping);
  }
  const bool changed = restored != text;
  (void)app.host.write_clipboard(restored);  // written back also when unchanged
  return {"restore", 0, changed, std::string(changed ? kRestored : kNothingToRestore)};
}

ClipboardEvent mask_text(App& app, const std::string& text) {
  auto spans = detect_spans(app.state, text);
  // A failed detection returns before the write, so the clipboard keeps its text and the error
  // becomes the notification.
  if (!spans) return {"mask", 0, false, spans.error()};
  // Filtering comes before masking so that the count matches the spans passed on: 5 findings with
  // 2 Unsure report 3 unless strict is on.
  if (!app.state.strict.load(std::memory_order_relaxed))
    std::erase_if(*spans, [](const Span& s) { return s.source == Source::Unsure; });
  std::string masked;
  {
    auto mapping = app.state.mapping.lock();
    masked = mask::mask(text, *spans, *mapping);
  }
  (void)app.host.write_clipboard(masked);
  return {"mask", spans->size(), true, masked_message(spans->size())};
}

}  // namespace

void clipboard_action(App& app, ShortcutAction action) {
  auto read = app.host.read_clipboard();
  // The order matters: `**read` is valid only once both the call and its optional are known to
  // hold something.
  if (!read || !*read || utf8::is_blank(**read)) {
    notify(app, std::string(kNoText));
    return;
  }
  const std::string& text = **read;
  const ClipboardEvent e = action == ShortcutAction::Mask ? mask_text(app, text) : restore_text(app, text);
  notify(app, e.message);
  nlohmann::ordered_json payload;
  to_json(payload, e);
  app.host.emit_record("clipboard-action", payload);
}

void register_clipboard(Dispatcher& d) { d.set_shortcut_handler(clipboard_action); }

}  // namespace varlo::shell
