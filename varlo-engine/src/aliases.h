// aliases.h — further mentions of organisations already found: declared short names and trade names.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <vector>

#include "types.h"

namespace varlo::aliases {

// The alias occurrences (source Dict) of the organisations in the resolved `spans`, grouped by
// alias and in text order within an alias. An empty span list gives an empty result.
std::vector<Span> detect(const CharText& text, const std::vector<Span>& spans);

}  // namespace varlo::aliases
