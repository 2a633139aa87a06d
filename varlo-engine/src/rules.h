// rules.h — the main recogniser for Chinese text.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <vector>

#include "types.h"

namespace varlo::rules {

// Runs the numbered passes (numbers with check digits, persons, addresses and contacts,
// document and case numbers, table columns) and then appends the findings of ids::detect,
// names::detect, en::detect and quantities::detect, in that order. Not sorted, not deduplicated.
std::vector<Span> detect(const CharText& text);

}  // namespace varlo::rules
