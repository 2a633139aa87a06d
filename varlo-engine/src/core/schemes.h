// schemes.h — the built-in recognition schemes and the list of automatic kinds.
//
// A scheme is a named preset of the kinds to detect and the masking style. The lists are built
// anew on every call; nothing here keeps state.
#pragma once

#include <string_view>
#include <vector>

#include "core/style.h"
#include "core/types.h"

namespace varlo::schemes {

struct Scheme {
  std::string_view id;    // stored in the settings as the chosen scheme
  std::string_view name;  // shown to the user
  std::string_view desc;  // one line shown to the user
  std::vector<Kind> kinds;
  Style style;
};

// The nine built-in schemes, in display order.
std::vector<Scheme> presets();
// Person (0) to BizRegNo (38) in kind order: the 39 kinds the recognisers find on their own.
std::vector<Kind> auto_kinds();
// The personal base set (Person, Phone, Landline, IdNumber, Passport, Permit, Email, WeChat, QQ,
// Address, Postcode, LicensePlate) followed by each of `extra` not yet in the list, in order.
std::vector<Kind> with(const std::vector<Kind>& extra);

}  // namespace varlo::schemes
