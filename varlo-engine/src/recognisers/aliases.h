// aliases.h — further mentions of organisations already found: declared short names and trade names.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varlo::aliases {

// The alias occurrences (source Dict) of the organisations in the resolved `spans`, grouped by
// alias and in text order within an alias. An empty span list gives an empty result.
//
// Aliases are the short names declared after a person or organisation (（以下简称“甲乙”）,
// (the "Acme")), person names of two to four Han characters, the trade names of organisations,
// the full organisation names themselves and the names of residential estates. Every
// occurrence is reported with the kind of the finding it came from, the first mention included,
// except where a street character follows it, a Latin alias touches Latin letters or digits, or
// a person name is glued into an ordinary word.
std::vector<Span> detect(const CharText& text, const std::vector<Span>& spans);

// The trade name of an organisation name: the name without place, industry words and company
// form (深圳市甲乙科技有限公司 → 甲乙), or none when the name has no company form, names no place
// and no formal company form, or what is left is not a plausible name of 2 to 6 characters.
std::optional<std::string> trade_name(std::string_view name);

// The short names of province- and prefecture-level divisions, longest first (stable among
// equal lengths). 379 names.
const std::vector<std::string_view>& regions();

// Word lists in their stored order (exposed for tests).
const std::vector<std::string_view>& party_words();     // 51
const std::vector<std::string_view>& industry_words();  // 142
const std::vector<std::string_view>& company_forms();   // 14

}  // namespace varlo::aliases
