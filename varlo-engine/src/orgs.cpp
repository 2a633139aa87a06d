#include "orgs.h"

namespace varlo::orgs {

std::vector<Span> detect(const CharText& /*text*/, bool /*use_gazetteer*/) { return {}; }

}  // namespace varlo::orgs
