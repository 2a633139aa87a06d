/*
 * Turns the JSON settings text into records and back, and puts a record into force in the engine,
 * the mapping table and the strict flag. Tables of field descriptors drive one generic reader for
 * rules, schemes and the whole record. Loading checks UTF-8, then nesting, then parses and fills a
 * record; if one of these stages fails, the file goes to the backup name and the defaults are
 * used. The functions here do not hold the file lock together with the engine and mapping locks.
 */
#include "app/settings.h"

#include <functional>
#include <mutex>
#include <span>
#include <system_error>
#include <utility>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "detection/engine.h"
#include "base/files.h"
#include "base/json_util.h"
#include "core/mapping.h"
#include "base/utf8.h"

namespace varlo::shell {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;
template <class T>
using Read = std::expected<T, std::string>;

// Serialises the file's read-migrate-write and the saves.
std::mutex& file_mutex() {
  static std::mutex mu;
  return mu;
}

Read<bool> read_bool(const Json& j) {
  if (!j.is_boolean()) return std::unexpected("expected a boolean, found " + detail::type_name(j));
  return j.get<bool>();
}

Read<std::string> read_text(const Json& j) {
  if (!j.is_string()) return std::unexpected("expected a string, found " + detail::type_name(j));
  return j.get<std::string>();
}

// Stops at the first bad element and passes on its error, so a list is read whole or not at all. T
// cannot be deduced from a lambda, so callers write it out, as in read_list<Kind>.
template <class T>
Read<std::vector<T>> read_list(const Json& j, const std::function<Read<T>(const Json&)>& item) {
  if (!j.is_array()) return std::unexpected("expected a list, found " + detail::type_name(j));
  std::vector<T> out;
  out.reserve(j.size());
  for (const Json& v : j) {
    auto r = item(v);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

Read<std::vector<Kind>> read_kinds(const Json& j) {
  return read_list<Kind>(j, [](const Json& v) { return kind_from_json(v); });
}

// One member of a record: its name, whether it must be given, and how its value is stored.
template <class R>
struct Field {
  const char* name;
  bool required;
  std::function<Read<void>(const Json&, R&)> read;
};

// T is deduced from both the member and the reader, so pairing a member with a reader of another
// type does not compile. The error leaves here without the field name, because read_record adds
// it.
template <class T, class R>
Field<R> field(const char* name, bool required, T R::*member,
               Read<T> (*reader)(const Json&)) {
  return {name, required, [member, reader](const Json& j, R& r) -> Read<void> {
            auto v = reader(j);
            if (!v) return std::unexpected(v.error());
            r.*member = std::move(*v);
            return {};
          }};
}

// An object with the fields' names, or an array of their values in order (trailing ones that
// have defaults may be left off).
template <class R>
Read<R> read_record(const Json& j, std::string_view record, std::span<const Field<R>> fields) {
  // Each level adds its own place on the way out, so a bad pattern in a rule ends with "pattern"
  // in struct CustomRule, followed by "custom_rules" in struct Settings.
  const auto context = [&](const Field<R>& f, const std::string& why) {
    return why + " at `" + f.name + "` in " + std::string(record);
  };
  R r;
  if (j.is_object()) {
    for (const Field<R>& f : fields) {
      auto it = j.find(f.name);
      if (it == j.end()) {
        if (f.required)
          return std::unexpected("missing field `" + std::string(f.name) + "` in " + std::string(record));
        continue;
      }
      if (auto ok = f.read(*it, r); !ok) return std::unexpected(context(f, ok.error()));
    }
    return r;
  }
  if (j.is_array()) {
    // The shortest array allowed ends at the last required field. For MyScheme that is style at
    // index 2, so 3 to 5 values pass; for Settings it is auto_update at index 0, so 1 to 10 pass.
    std::size_t required = 0;
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required) required = i + 1;
    if (j.size() < required || j.size() > fields.size())
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected " +
                             std::string(record) + " with " + std::to_string(fields.size()) +
                             " elements");
    // Values are matched by position alone, so reordering a table or inserting into its middle
    // changes what existing array-form text means.
    for (std::size_t i = 0; i < j.size(); ++i)
      if (auto ok = fields[i].read(j[i], r); !ok) return std::unexpected(context(fields[i], ok.error()));
    return r;
  }
  return std::unexpected("invalid type: " + detail::type_name(j) + ", expected " + std::string(record));
}

Read<std::vector<CustomRule>> read_rules(const Json& j) {
  return read_list<CustomRule>(j, custom_rule_from_json);
}

Read<std::vector<MyScheme>> read_schemes(const Json& j) {
  return read_list<MyScheme>(j, my_scheme_from_json);
}

template <class T>
T or_throw(Read<T> r) {
  if (!r) throw Json::other_error::create(501, r.error(), nullptr);
  return std::move(*r);
}

nlohmann::ordered_json kinds_json(const std::vector<Kind>& kinds) {
  // Made an array explicitly: a default-made value is null, so an empty list would be written as
  // null, which read_list refuses.
  auto out = nlohmann::ordered_json::array();
  for (Kind k : kinds) out.push_back(std::string(name(k)));
  return out;
}

// Lines split at line feeds, a carriage return before one dropped.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (true) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // Only a carriage return directly before a line feed goes: "a\r\nb\r" gives "a" and "b\r".
    // Empty text gives one empty line, and text ending in a line feed gives an empty last one.
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

// Why a settings file could not be used, in words that never quote its content.
std::string_view unreadable_reason(files::ReadError e) {
  switch (e) {
    case files::ReadError::TooLarge: return "文件过大";
    case files::ReadError::Unreadable: return "无法读取";
    default: return "无法读取";
  }
}

// Keeps an unreadable file under the backup name. Answers whether the original is out of the way.
bool move_aside(const fs::path& path, std::string_view reason) {
  std::error_code ec;
  const fs::path backup = path.parent_path() / kSettingsBackupName;
  // The rename keeps the content as it is for the user to recover. The answer becomes
  // get_settings' permission to write a new file at this path.
  fs::rename(path, backup, ec);
  if (ec) {
    applog::log("设置文件" + std::string(reason) + "，也无法改名保留（" + err(ec) +
                "）；本次使用默认设置，不覆盖原文件");
    return false;
  }
  applog::log("设置文件" + std::string(reason) + "，已改名为 " + std::string(kSettingsBackupName) +
              "，改用默认设置");
  return true;
}

}  // namespace

std::string default_scheme() { return "general"; }

// One pass with a counter, using no memory per level. With a limit of 1, "[[]]" fails at its
// second bracket, while "[][]" passes here because the count drops back to 0 in between.
bool json_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Skips the escaped character, so that an escaped quote does not end the string and expose
      // its brackets to the count.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

std::expected<CustomRule, std::string> custom_rule_from_json(const nlohmann::json& j) {
  static const Field<CustomRule> fields[] = {
      field("name", true, &CustomRule::name, read_text),
      field("pattern", true, &CustomRule::pattern, read_text),
      field("kind", true, &CustomRule::kind, kind_from_json),
  };
  return read_record<CustomRule>(j, "struct CustomRule", fields);
}

std::expected<MyScheme, std::string> my_scheme_from_json(const nlohmann::json& j) {
  static const Field<MyScheme> fields[] = {
      field("name", true, &MyScheme::name, read_text),
      field("kinds", true, &MyScheme::kinds, read_kinds),
      field("style", true, &MyScheme::style, style_from_json),
      field("whitelist", false, &MyScheme::whitelist, read_text),
      field("custom_rules", false, &MyScheme::custom_rules, read_rules),
  };
  return read_record<MyScheme>(j, "struct MyScheme", fields);
}

std::expected<Settings, std::string> settings_from_json(const nlohmann::json& j) {
  // The entries stand in the order in which to_json writes them. A new field needs an entry here
  // and a line in to_json, and must not be required if files without it are still to be read.
  static const Field<Settings> fields[] = {
      field("auto_update", true, &Settings::auto_update, read_bool),
      field("disabled_kinds", false, &Settings::disabled_kinds, read_kinds),
      field("scheme", false, &Settings::scheme, read_text),
      field("style", false, &Settings::style, style_from_json),
      field("whitelist", false, &Settings::whitelist, read_text),
      field("custom_rules", false, &Settings::custom_rules, read_rules),
      field("my_schemes", false, &Settings::my_schemes, read_schemes),
      field("strict", false, &Settings::strict, read_bool),
      field("known_kinds", false, &Settings::known_kinds, read_kinds),
      field("auto_report", false, &Settings::auto_report, read_bool),
  };
  return read_record<Settings>(j, "struct Settings", fields);
}

std::expected<Settings, std::string> settings_from_text(std::string_view text) {
  if (!json_nesting_within(text, kMaxJsonDepth)) return std::unexpected(std::string("nested too deeply"));
  auto j = json_parse_strict(text);
  if (!j) return std::unexpected(j.error());
  return settings_from_json(*j);
}

void to_json(nlohmann::ordered_json& j, const CustomRule& r) {
  j = nlohmann::ordered_json::object();
  j["name"] = r.name;
  j["pattern"] = r.pattern;
  j["kind"] = std::string(name(r.kind));
}

void to_json(nlohmann::ordered_json& j, const MyScheme& s) {
  j = nlohmann::ordered_json::object();
  j["name"] = s.name;
  j["kinds"] = kinds_json(s.kinds);
  j["style"] = std::string(name(s.style));
  j["whitelist"] = s.whitelist;
  j["custom_rules"] = s.custom_rules;
}

void to_json(nlohmann::ordered_json& j, const Settings& s) {
  j = nlohmann::ordered_json::object();
  j["auto_update"] = s.auto_update;
  j["disabled_kinds"] = kinds_json(s.disabled_kinds);
  j["scheme"] = s.scheme;
  j["style"] = std::string(name(s.style));
  j["whitelist"] = s.whitelist;
  j["custom_rules"] = s.custom_rules;
  j["my_schemes"] = s.my_schemes;
  j["strict"] = s.strict;
  j["known_kinds"] = kinds_json(s.known_kinds);
  j["auto_report"] = s.auto_report;
}

void from_json(const nlohmann::json& j, CustomRule& r) { r = or_throw(custom_rule_from_json(j)); }
void from_json(const nlohmann::json& j, MyScheme& s) { s = or_throw(my_scheme_from_json(j)); }
void from_json(const nlohmann::json& j, Settings& s) { s = or_throw(settings_from_json(j)); }

std::string settings_file_text(const Settings& s) {
  const nlohmann::ordered_json j = s;
  // With the replace handler, invalid UTF-8 in a string is written as replacement characters and
  // does not throw, so the text passes the UTF-8 check when get_settings reads it back.
  return j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::optional<fs::path> settings_path(App& app) {
  auto dir = app.host.data_dir();
  if (!dir) return std::nullopt;
  return *dir / kSettingsFileName;
}

Settings get_settings(App& app) {
  // Held to the end of the function, so that a save cannot fall between the read and the
  // write-back and then be overwritten with older data.
  std::lock_guard lock(file_mutex());
  const auto path = settings_path(app);
  Settings s;
  bool may_write = true;
  if (path) {
    auto text = files::read_regular(*path, kSettingsMaxBytes);
    if (text) {
      auto read = utf8::valid(*text) ? settings_from_text(*text)
                                     : std::unexpected(std::string("not UTF-8"));
      // The record is replaced only by a complete read, so a file with one bad field gives plain
      // defaults and not a mixture.
      if (read) s = std::move(*read);
      else may_write = move_aside(*path, utf8::valid(*text) ? "内容无效" : "不是 UTF-8 文本");
    } else if (text.error() == files::ReadError::TooLarge ||
               text.error() == files::ReadError::Unreadable) {
      may_write = move_aside(*path, unreadable_reason(text.error()));
    }
  }
  // The migration is the first operand, so it runs on the record even when there is no path or
  // writing is barred; only the write-back depends on those. If the write fails, the caller still
  // gets the migrated record.
  if (migrate_disabled(s.disabled_kinds, s.known_kinds) && path && may_write) {
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    (void)files::write_atomic(*path, settings_file_text(s));
  }
  return s;
}

void apply_settings(AppState& state, const Settings& s) {
  state.strict.store(s.strict, std::memory_order_relaxed);
  const std::vector<std::string> whitelist = lines_of(s.whitelist);
  std::vector<std::pair<std::string, Kind>> rules;
  rules.reserve(s.custom_rules.size());
  for (const CustomRule& r : s.custom_rules) rules.emplace_back(r.pattern, r.kind);

  // This lock lasts until the function returns, so the mapping lock below is nested in it. Code
  // that needs both must take them in this order, or two threads can deadlock.
  auto engine = state.engine.lock();
  engine->disabled = s.disabled_kinds;
  engine->set_whitelist(whitelist);
  (void)engine->set_custom_rules(rules);  // the page checks rules before it saves them
  auto mapping = state.mapping.lock();
  if (mapping->style != s.style) {
    mapping->style = s.style;
    mapping->rebuild();
  }
}

// The inner call returns first, which releases the file lock before the engine lock is taken.
void load_settings(App& app) { apply_settings(app.state, get_settings(app)); }

void register_settings_commands(Dispatcher& d) {
  d.add_start_step(StartPhase::Settings, load_settings);
  d.add("get_settings", Mode::Sync, [](App& app) -> Answer { return get_settings(app); });
  d.add("save_settings", Mode::Sync, {"settings"}, [](App& app, Settings s) -> Answer {
    // The record goes into force before anything is written, so an error from the steps below
    // concerns the file alone and the new settings stay active. The file lock is taken only after
    // the engine and mapping locks are released.
    apply_settings(app.state, s);
    const auto path = settings_path(app);
    if (!path) return std::unexpected("找不到应用数据目录");
    std::lock_guard lock(file_mutex());
    std::error_code ec;
    fs::create_directories(path->parent_path(), ec);
    if (ec) return std::unexpected(err(ec));
    if (auto written = files::write_atomic(*path, settings_file_text(s)); !written)
      return std::unexpected(written.error());
    return nullptr;
  });
}

}  // namespace varlo::shell
