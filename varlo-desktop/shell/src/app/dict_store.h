// dict_store.h — the user dictionary file "dict.txt" and how its text becomes the engine's
// dictionary.
//
// The file lives beside the settings in the application-data folder. Start-up reads it once and
// puts its text into the engine and into AppState.dict_text; afterwards the dictionary changes
// only through `apply_dict` (the dictionary commands) and is never read from the file again.
// Thread safety: the functions keep no state; `apply_dict` needs the engine lock held by the
// caller, `load_dict` takes engine and then dict_text, one after the other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/app_state.h"
#include "core/dict.h"

namespace varlo::shell {

class Dispatcher;

inline constexpr std::string_view kDictFileName = "dict.txt";
// A dictionary larger than this is not read at start-up (it would only stall detection).
inline constexpr std::uintmax_t kDictMaxBytes = 64ull << 20;

// The application-data folder joined with "dict.txt"; none when the host cannot resolve it.
std::optional<std::filesystem::path> dict_path(App& app);

// Replaces `dict` whole by the dictionary the text describes: one entry per line, a word
// optionally followed by a tab, "," or "，" and a kind label; an unknown or missing label gives
// Custom, a blank word adds nothing. The old entries and matcher are dropped. Never fails.
void apply_dict(Dict& dict, std::string_view text);

// The start-up step: when dict.txt exists, is a regular file of at most kDictMaxBytes and is
// valid UTF-8, its text goes into the engine (under the engine lock) and then into
// AppState.dict_text. Anything else leaves the empty dictionary, silently.
void load_dict(App& app);

// Adds the dictionary's start-up step to the "settings" phase.
void register_dict_commands(Dispatcher& d);

}  // namespace varlo::shell
