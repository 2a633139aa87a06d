// settings.h — the user's settings: the records, the file "settings.json", and how they are put
// into force.
//
// There is no copy of the settings in memory: `get_settings` reads the file anew every time, and
// what is in force is what the last `apply_settings` pushed into the engine, the mapping table
// and the strict flag.
//
// The JSON form of the three records: an object whose members are the field names (written in
// field order), or an array of the values in field order whose trailing defaulted values may be
// left off. Reading ignores unknown members and refuses a missing required member, a value of the
// wrong type (null included), an unknown kind or style name and, when read from text, a member
// that occurs twice. One bad rule or scheme makes the whole record unreadable.
//
// Thread safety: the functions keep no state of their own; reading, migrating and writing the
// file are serialised by one process-wide lock, so a read never moves aside a file that a save
// has just written. `apply_settings` takes the engine lock, then the mapping lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/style.h"
#include "core/types.h"

namespace varlo::shell {

class Dispatcher;

inline constexpr std::string_view kSettingsFileName = "settings.json";
// Where an unreadable settings file is kept before the defaults replace it.
inline constexpr std::string_view kSettingsBackupName = "settings.json.bak";
// A settings file larger than this is treated as unreadable.
inline constexpr std::uintmax_t kSettingsMaxBytes = 16ull << 20;

struct CustomRule {
  std::string name;     // shown by the page only
  std::string pattern;  // a user regular expression
  Kind kind = Kind::Custom;
  bool operator==(const CustomRule&) const = default;
};

struct MyScheme {
  std::string name;
  std::vector<Kind> kinds;  // the kinds the scheme turns on
  Style style = Style::Placeholder;
  std::string whitelist;
  std::vector<CustomRule> custom_rules;
  bool operator==(const MyScheme&) const = default;
};

// Members with their defaults; only `auto_update` is required when reading.
struct Settings {
  bool auto_update = true;
  std::vector<Kind> disabled_kinds;
  std::string scheme = "general";  // a built-in scheme id or "my:" + a name; not interpreted
  Style style = Style::Placeholder;
  std::string whitelist;  // one word per line
  std::vector<CustomRule> custom_rules;
  std::vector<MyScheme> my_schemes;
  bool strict = false;
  std::vector<Kind> known_kinds;  // kinds the migration has already handled
  bool auto_report = true;
  bool operator==(const Settings&) const = default;
};

std::string default_scheme();

// The deepest nesting of arrays and objects that the readers of settings, mapping and scheme
// files accept. Deeper text is refused before parsing: every level costs an allocation, and a
// few megabytes of "[" would otherwise take hundreds of megabytes to parse.
inline constexpr int kMaxJsonDepth = 32;
// Whether the JSON text nests arrays and objects at most `max_depth` deep (brackets inside
// strings do not count). Does not check anything else.
bool json_nesting_within(std::string_view text, int max_depth);

// Record readers; the error names the record ("struct Settings") and what was wrong.
std::expected<CustomRule, std::string> custom_rule_from_json(const nlohmann::json& j);
std::expected<MyScheme, std::string> my_scheme_from_json(const nlohmann::json& j);
std::expected<Settings, std::string> settings_from_json(const nlohmann::json& j);
// Exactly one JSON value (white space around it allowed), no member twice, nested at most
// kMaxJsonDepth deep, read as Settings.
std::expected<Settings, std::string> settings_from_text(std::string_view text);

// Members in field order. nlohmann's from_json forms throw with the reader's message, for the
// command arguments.
void to_json(nlohmann::ordered_json& j, const CustomRule& r);
void to_json(nlohmann::ordered_json& j, const MyScheme& s);
void to_json(nlohmann::ordered_json& j, const Settings& s);
void from_json(const nlohmann::json& j, CustomRule& r);
void from_json(const nlohmann::json& j, MyScheme& s);
void from_json(const nlohmann::json& j, Settings& s);

// The file's text: two-blank indentation, members in field order, non-ASCII as it is, empty
// arrays as "[]", no line feed after the closing brace.
std::string settings_file_text(const Settings& s);

// The application-data folder joined with "settings.json"; none when it cannot be resolved.
std::optional<std::filesystem::path> settings_path(App& app);

// Reads the file, runs the Region migration and, when that changed the record, writes it back.
// A missing file or none resolvable gives the defaults. A file that exists but cannot be read
// as a record is first moved to "settings.json.bak" (replacing an older one) and logged; when
// that move fails the file is left alone and nothing is written. Never fails.
Settings get_settings(App& app);

// Puts the record into force: the strict flag first, then under the engine lock the disabled
// kinds, the whitelist lines and the user rules (rules that do not compile are left out), and
// under the mapping lock, still inside the engine's, the style (the table is rebuilt only when
// the style changes).
void apply_settings(AppState& state, const Settings& s);

// The start-up step: get_settings, then apply_settings.
void load_settings(App& app);

// "get_settings", "save_settings" and the start-up step (settings phase).
void register_settings_commands(Dispatcher& d);

}  // namespace varlo::shell
