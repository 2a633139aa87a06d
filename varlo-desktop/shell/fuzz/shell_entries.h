// shell_entries.h — what the fuzz targets of the shell's file readers feed their input to, shared
// with the replay test so seeds and found crashes run as ordinary tests in every build.
//
// Each entry takes arbitrary bytes, must never crash, hang or allocate without bound, and traps
// when an answer breaks its contract (so the fuzzer reports it as a crash).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/map_files.h"
#include "app/settings.h"

namespace varlo::shell::fuzz {

inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline int depth_of(const nlohmann::json& j) {
  int deepest = 0;
  if (j.is_structured())
    for (const auto& v : j) deepest = std::max(deepest, depth_of(v));
  return j.is_structured() ? deepest + 1 : 0;
}

// The depth check refuses exactly the texts that nest too deeply: a valid JSON text it refuses
// must really be deeper than the limit.
inline void require_depth_check_exact(std::string_view text) {
  // The plain parser below stops at a NUL byte; the readers refuse such texts anyway.
  if (json_nesting_within(text, kMaxJsonDepth) || text.find('\0') != std::string_view::npos) return;
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_discarded()) require(depth_of(j) > kMaxJsonDepth);
}

// Any text as the settings file: a record read is written back to a file that reads as the same
// record.
inline void settings_file(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = text_of(data, size);
  require_depth_check_exact(text);
  auto s = settings_from_text(text);
  if (!s) return;
  require(text.find('\0') == std::string_view::npos);  // JSON text holds no NUL byte
  auto again = settings_from_text(settings_file_text(*s));
  require(again.has_value() && *again == *s);
}

// Any text as a scheme file, likewise.
inline void scheme_file(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = text_of(data, size);
  require_depth_check_exact(text);
  auto s = scheme_from_file_text(text);
  if (!s) return;
  require(text.find('\0') == std::string_view::npos);
  auto again = scheme_from_file_text(scheme_file_text(*s));
  require(again.has_value() && *again == *s);
}

}  // namespace varlo::shell::fuzz
