#include "aliases.h"

namespace varlo::aliases {

std::vector<Span> detect(const CharText& /*text*/, const std::vector<Span>& /*spans*/) { return {}; }

}  // namespace varlo::aliases
