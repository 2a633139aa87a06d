/*
 * Moves the mapping table and single schemes between the application and files chosen in the
 * host's dialogs. An export turns the data into JSON text and writes it atomically to the chosen
 * path; an import runs the chosen file through `read_import`, a depth check and a parser before
 * its result is used. The mapping commands work on the table in the application state under its
 * lock, while the scheme commands take or answer a scheme and leave that state alone.
 */
#include "app/map_files.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "core/dispatcher.h"
#include "base/files.h"
#include "core/host_api.h"
#include "base/json_util.h"
#include "base/utf8.h"

namespace varlo::shell {

namespace fs = std::filesystem;

namespace {

using Json = nlohmann::json;  // std::map underneath: keys come out sorted by their bytes

constexpr std::int64_t kUtc8Seconds = 8 * 3600;

const FileFilter& mapping_filter(bool open) {
  // Saving offers just the application's own extension, while opening also accepts plain .json.
  // The filters are static because the function returns a reference.
  static const FileFilter save{"澜栖文鉴映射表", {"vlmap"}};
  static const FileFilter load{"澜栖文鉴映射表", {"vlmap", "json"}};
  return open ? load : save;
}

const FileFilter& scheme_filter(bool open) {
  static const FileFilter save{"澜栖文鉴方案", {"vlscheme"}};
  static const FileFilter load{"澜栖文鉴方案", {"vlscheme", "json"}};
  return open ? load : save;
}

Json rule_json(const CustomRule& r) {
  return Json{{"kind", std::string(name(r.kind))}, {"name", r.name}, {"pattern", r.pattern}};
}

Json scheme_json(const MyScheme& s) {
  Json kinds = Json::array();
  for (Kind k : s.kinds) kinds.push_back(std::string(name(k)));
  Json rules = Json::array();
  for (const CustomRule& r : s.custom_rules) rules.push_back(rule_json(r));
  // Kinds and style are stored by name, so renumbering the enums would not change what a saved
  // file means.
  return Json{{"custom_rules", std::move(rules)},
              {"kinds", std::move(kinds)},
              {"name", s.name},
              {"style", std::string(name(s.style))},
              {"whitelist", s.whitelist}};
}

std::string dump(const Json& j, int indent) {
  // With `replace`, invalid UTF-8 in a string becomes a replacement character; nlohmann's default
  // handler would throw instead.
  return j.dump(indent, ' ', false, Json::error_handler_t::replace);
}

Answer save_text(const fs::path& path, const std::string& text) {
  if (auto written = files::write_atomic(path, text); !written)
    return std::unexpected("保存失败：" + written.error());
  return path.string();
}

Answer export_mapping(App& app) {
  std::string text;
  {
    // The text is built before the dialog opens, so the file shows the table as it stood then, and
    // the lock is free while the user picks a name. An empty table is refused without showing a
    // dialog.
    auto mapping = app.state.mapping.lock();
    if (mapping->entries.empty()) return std::unexpected("映射表是空的：先脱敏一些内容再保存");
    text = mapping_file_text(*mapping);
  }
  auto path = app.host.save_file({}, "映射表-" + chrono_like_today() + ".vlmap", {mapping_filter(false)});
  // No path from the dialog is not an error: the command answers null and writes nothing.
  if (!path) return nullptr;
  return save_text(*path, text);
}

Answer import_mapping(App& app) {
  auto path = app.host.pick_file({mapping_filter(true)});
  if (!path) return nullptr;
  auto text = read_import(*path);
  if (!text) return std::unexpected(text.error());
  // Depth is checked on the raw text before parsing, and both failures lead to the same message
  // for the user.
  auto read = json_nesting_within(*text, kMaxJsonDepth)
                  ? Mapping::from_json_text(*text)
                  : std::unexpected(std::string("nested too deeply"));
  if (!read) return std::unexpected("这不是澜栖文鉴保存的映射表");
  if (read->entries.empty()) return std::unexpected("这个映射表是空的");
  // Counts the entries in the file, not those new to the table: importing a file of 12 entries
  // twice answers 12 both times.
  const std::size_t count = read->entries.size();
  app.state.mapping.lock()->merge(*read);
  return count;
}

Answer export_scheme(App& app, MyScheme scheme) {
  auto path = app.host.save_file({}, scheme.name + ".vlscheme", {scheme_filter(false)});
  if (!path) return nullptr;
  return save_text(*path, scheme_file_text(scheme));
}

Answer import_scheme(App& app) {
  auto path = app.host.pick_file({scheme_filter(true)});
  if (!path) return nullptr;
  auto text = read_import(*path);
  if (!text) return std::unexpected(text.error());
  auto scheme = scheme_from_file_text(*text);
  if (!scheme) return std::unexpected("这不是澜栖文鉴的方案文件");
  return *scheme;
}

}  // namespace

std::string chrono_like_today(std::chrono::system_clock::time_point now) {
  const std::int64_t unix_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Adding eight hours before the division moves the day change to midnight in UTC+8. For example,
  // 57599 seconds (15:59:59 UTC) gives 86399 / 86400 = 0, so "19700101", while 57600 gives 1, so
  // "19700102".
  const std::chrono::sys_days day{
      std::chrono::days{unix_seconds < 0 ? 0 : (unix_seconds + kUtc8Seconds) / 86400}};
  const std::chrono::year_month_day ymd{day};
  char out[16];
  std::snprintf(out, sizeof out, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return out;
}

std::string chrono_like_today() { return chrono_like_today(std::chrono::system_clock::now()); }

std::string mapping_file_text(const Mapping& m) {
  Json entries = Json::object();
  for (const auto& [key, original] : m.entries) entries[key] = original;
  return dump(Json{{"app", kAppId}, {"entries", std::move(entries)}, {"version", 1}}, -1);
}

std::string scheme_file_text(const MyScheme& s) {
  return dump(Json{{"app", kAppId}, {"scheme", scheme_json(s)}, {"type", "scheme"}, {"version", 1}}, 2);
}

std::expected<MyScheme, std::string> scheme_from_file_text(std::string_view text) {
  if (!json_nesting_within(text, kMaxJsonDepth)) return std::unexpected(std::string("nested too deeply"));
  auto j = json_parse_strict(text);
  if (!j) return std::unexpected(j.error());
  if (j->is_object()) {
    // Files from `scheme_file_text` take this route, and a bare scheme object falls through to the
    // next. Once "scheme" is present, a failure to read it is final; the whole document is not
    // tried.
    if (auto it = j->find("scheme"); it != j->end()) return my_scheme_from_json(*it);
  }
  return my_scheme_from_json(*j);
}

std::expected<std::string, std::string> read_import(const fs::path& p) {
  // Cleared first and copied straight after the read, because later calls may overwrite errno. If
  // it is still 0 for an Unreadable file, a general message is used.
  errno = 0;
  auto text = files::read_regular(p, kImportMaxBytes);
  const int error = errno;
  if (!text) {
    switch (text.error()) {
      case files::ReadError::NotFound:
        return std::unexpected("读取失败：" + err(std::make_error_code(std::errc::no_such_file_or_directory)));
      case files::ReadError::NotRegular:
        return std::unexpected(std::string("读取失败：这不是一个普通文件"));
      case files::ReadError::TooLarge:
        // The shift turns bytes into mebibytes: 8388608 >> 20 prints as 8.
        return std::unexpected("读取失败：文件超过 " + std::to_string(kImportMaxBytes >> 20) + " MB");
      case files::ReadError::Unreadable:
        return std::unexpected("读取失败：" +
                               (error ? err(std::error_code(error, std::generic_category()))
                                      : std::string("无法读取这个文件")));
    }
  }
  if (!utf8::valid(*text)) return std::unexpected(std::string("读取失败：文件不是 UTF-8 文本"));
  return std::move(*text);
}

void register_map_file_commands(Dispatcher& d) {
  d.add("export_mapping", Mode::Async, export_mapping);
  d.add("import_mapping", Mode::Async, import_mapping);
  d.add("export_scheme", Mode::Async, {"scheme"}, export_scheme);
  d.add("import_scheme", Mode::Async, import_scheme);
}

}  // namespace varlo::shell
