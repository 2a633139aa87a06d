// clipboard.h — the two global shortcuts: mask or restore the text on the clipboard in place.
//
// Each press reads the clipboard through the host, masks it (detection plus the run's mapping
// table, so placeholders agree with everything else masked in this run) or restores it from that
// table, writes the result back, shows a notification and sends the page "clipboard-action".
// A clipboard without text, or with only white space, gets the notification kNoText and
// nothing else.
//
// Locks: mask takes doc, then engine (inside detect_spans, one after the other), then mapping;
// restore takes only mapping; never two at once, and none while the host reads or writes the
// clipboard or shows the notification. Runs on the main thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/host_api.h"

namespace varlo::shell {

class Dispatcher;

inline constexpr std::string_view kNoText = "剪贴板里没有文字";
inline constexpr std::string_view kRestored = "已还原，直接粘贴即可";
inline constexpr std::string_view kNothingToRestore = "没找到可还原的占位符";

// The payload of "clipboard-action". `count`: findings masked (0 for restore and for a failed
// mask). `ok`: mask — detection succeeded; restore — the text changed. `message`: the
// notification's body.
struct ClipboardEvent {
  std::string action;  // "mask" or "restore"
  std::size_t count = 0;
  bool ok = false;
  std::string message;
};
void to_json(nlohmann::ordered_json& j, const ClipboardEvent& e);

// "已脱敏 <n> 处，直接粘贴给 AI"
std::string masked_message(std::size_t n);

// Shows one system notification titled with the product name. Failures are the host's to drop.
void notify(App& app, const std::string& body);

// Masks or restores the clipboard text. Uncertain entity-model findings (source Unsure) are
// masked only while the strict flag is on. Write, notification and event failures are ignored.
void clipboard_action(App& app, ShortcutAction action);

// Installs clipboard_action as the handler of the global shortcuts.
void register_clipboard(Dispatcher& d);

}  // namespace varlo::shell
