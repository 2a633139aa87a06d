#include "quantities.h"

namespace varlo::quantities {

void detect(const CharText& /*text*/, std::vector<Span>& /*spans*/) {}

}  // namespace varlo::quantities
