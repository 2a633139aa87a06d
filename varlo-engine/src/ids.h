// ids.h — identifiers the main rule recogniser leaves: labelled ids, VINs, certificates, ages, ethnicity, health.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <vector>

#include "types.h"

namespace varlo::ids {

// Appends findings (source Rule) to `spans` in the order of its steps.
void detect(const CharText& text, std::vector<Span>& spans);

}  // namespace varlo::ids
