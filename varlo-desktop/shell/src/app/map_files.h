// map_files.h — the mapping file (".vlmap") that saves the session's mapping table and merges it
// back, and the scheme file (".vlscheme") that shares one of the user's own schemes.
//
// Both are JSON objects marked with the application's identifier; every key is written in sorted
// order. Imported files are outside input: they are read only when they are regular files of at
// most kImportMaxBytes, must be UTF-8, may nest at most kMaxJsonDepth deep and are parsed whole
// before anything is merged, so a file that fails part-way changes nothing. Written files go to a temporary name and are renamed into
// place.
//
// The four commands run on the worker pool and wait there while the host's dialog is open;
// "export_mapping" holds the mapping lock only while building the text, "import_mapping" only
// while merging.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/mapping.h"
#include "app/settings.h"

namespace varlo::shell {

class Dispatcher;

inline constexpr std::string_view kAppId = "varlo-desensitize";
// A mapping or scheme file larger than this is refused before it is read.
inline constexpr std::uintmax_t kImportMaxBytes = 8ull << 20;

// The date of `now` in UTC+8 as eight digits "YYYYMMDD"; a time before 1970 gives "19700101".
std::string chrono_like_today(std::chrono::system_clock::time_point now);
std::string chrono_like_today();

// {"app":"varlo-desensitize","entries":{...},"version":1}, compact, keys sorted by their bytes.
std::string mapping_file_text(const Mapping& m);
// The scheme file: {"app", "scheme" (the MyScheme, keys sorted), "type":"scheme", "version":1},
// pretty-printed with two-blank indentation, no final line feed.
std::string scheme_file_text(const MyScheme& s);
// The member "scheme" when the document is an object that has it, else the whole document, read
// as a MyScheme; "app", "type" and "version" are not looked at. The error is the reader's.
std::expected<MyScheme, std::string> scheme_from_file_text(std::string_view text);

// The whole text of an imported file, or "读取失败：" and why (missing, not a regular file, larger
// than kImportMaxBytes, unreadable, not UTF-8).
std::expected<std::string, std::string> read_import(const std::filesystem::path& p);

// "export_mapping", "import_mapping", "export_scheme", "import_scheme".
void register_map_file_commands(Dispatcher& d);

}  // namespace varlo::shell
