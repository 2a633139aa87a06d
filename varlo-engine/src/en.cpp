#include "en.h"

namespace varlo::en {

void detect(const CharText& /*text*/, std::vector<Span>& /*spans*/) {}

}  // namespace varlo::en
