// quantities.h — money, dates and times, and other numeric quantities.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <vector>

#include "types.h"

namespace varlo::quantities {

// Appends findings (source Rule, kinds Money, Date or Number) to `spans`.
void detect(const CharText& text, std::vector<Span>& spans);

}  // namespace varlo::quantities
