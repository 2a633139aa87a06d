// en.h — personal and business data written in English or romanised Chinese.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <vector>

#include "types.h"

namespace varlo::en {

// Appends findings (source Rule) to `spans`; does nothing on text without an ASCII capital.
void detect(const CharText& text, std::vector<Span>& spans);

}  // namespace varlo::en
