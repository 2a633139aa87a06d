// style.h — the masking style shared by the mapping table, settings and schemes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace varlo {

// Placeholder gives restorable "[人名1]" forms; Partial and Stars hide part or all of the text
// and are never restored. Written to JSON as the variant name.
enum class Style : std::uint8_t { Placeholder, Partial, Stars };

inline std::string_view name(Style s) {
  switch (s) {
    case Style::Placeholder: return "Placeholder";
    case Style::Partial: return "Partial";
    case Style::Stars: return "Stars";
  }
  return "Placeholder";
}

inline std::optional<Style> style_from_name(std::string_view n) {
  if (n == "Placeholder") return Style::Placeholder;
  if (n == "Partial") return Style::Partial;
  if (n == "Stars") return Style::Stars;
  return std::nullopt;
}

}  // namespace varlo
