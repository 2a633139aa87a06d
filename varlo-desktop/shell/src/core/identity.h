// identity.h — who the application is: the fixed values the window, the log, the folders and the
// reports agree on.
#pragma once

#include <string_view>

namespace varlo::shell {

inline constexpr std::string_view kProductName = "澜栖文鉴";
inline constexpr std::string_view kVersion = "0.9.2";
// Names the per-user data and log folders.
inline constexpr std::string_view kIdentifier = "app.varlo.desensitize";

// The operating system and processor architecture this process runs on, as the kernel names
// them in lower case ("linux", "x86_64"); "unknown" when they cannot be read.
std::string_view os_name();
std::string_view arch_name();

}  // namespace varlo::shell
