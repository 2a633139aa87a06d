// public_bodies.h — national bodies that are never masked as organisations.
//
// Resolution drops an organisation whose whole text is one of these names, the organisation
// sanity tests compare against them, and the brand recogniser refuses them as brands.
#pragma once

#include <string_view>
#include <vector>

namespace varlo {

// The 69 public-body names, in their stored order.
const std::vector<std::string_view>& public_bodies();
bool is_public_body(std::string_view text);

}  // namespace varlo
