// json_util.h — JSON reading helpers on nlohmann::json that answer errors as values.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace varlo {

// Parses `text` as one JSON value with nothing but white space after it. Unlike a plain parse,
// an object that repeats a member name is an error ("duplicate field `x`"), as records read from
// outside must not silently take the last of two values. Never throws.
std::expected<nlohmann::json, std::string> json_parse_strict(std::string_view text);

}  // namespace varlo
