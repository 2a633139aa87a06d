#include "ids.h"

namespace varlo::ids {

void detect(const CharText& /*text*/, std::vector<Span>& /*spans*/) {}

}  // namespace varlo::ids
