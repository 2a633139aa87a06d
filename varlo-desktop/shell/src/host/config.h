// config.h — the fixed description of the desktop window: its size, the page it shows and the
// content security policy of that page. Compiled in; nothing of it is read at run time.
#pragma once

#include <string_view>

namespace varlo::shell::host {

inline constexpr int kDefaultWidth = 1180;
inline constexpr int kDefaultHeight = 760;
inline constexpr int kMinWidth = 900;
inline constexpr int kMinHeight = 600;

// The page's own files are served from this scheme, under one fixed host; the page may not
// navigate anywhere else.
inline constexpr std::string_view kScheme = "app";
inline constexpr std::string_view kPageOrigin = "app://varlo";
inline constexpr std::string_view kStartUrl = "app://varlo/index.html";

// Scripts, styles and fonts only from the page's files; inline style attributes (the page sizes
// boxes and bars from its script); images from the page's files and data: addresses. The bridge
// is not a network connection, so nothing else is allowed to connect anywhere.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:";

// Where the compiled-in page files and the bridge script live in the executable's resources.
inline constexpr std::string_view kResourceRoot = "/app/varlo/desensitize";

// The name of the page's message channel (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view kChannel = "varlo";

}  // namespace varlo::shell::host
