#include "names.h"

namespace varlo::names {

void detect(const CharText& /*text*/, std::vector<Span>& /*spans*/) {}

}  // namespace varlo::names
