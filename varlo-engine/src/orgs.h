// orgs.h — organisation names by their suffixes, and the built-in organisation list.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <vector>

#include "types.h"

namespace varlo::orgs {

// The suffix-rule findings (source Rule) in the order found, then, when `use_gazetteer`, the
// matches of the built-in organisation list (source Dict) in text order.
std::vector<Span> detect(const CharText& text, bool use_gazetteer);

}  // namespace varlo::orgs
