// xml_escape.h — escaping text for XML element content and attribute values, for the package
// writers (office parts, and the legacy converters that build packages).
#pragma once

#include <string>
#include <string_view>

namespace varlo::office {

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;". A carriage return becomes "&#13;" so that parsing
// does not turn it into a line feed; the control characters XML 1.0 cannot hold at all (C0
// controls other than tab, line feed and carriage return, U+FFFE, U+FFFF) are dropped, so the
// result is always valid element content.
std::string escape(std::string_view text);
// `escape`, and also '"' → "&quot;", tab → "&#9;", line feed → "&#10;": valid inside a
// double-quoted attribute value, with the white space kept as it is.
std::string escape_attr(std::string_view text);

}  // namespace varlo::office
