// varlo-desktop — the desktop application: the window with the page, the command layer behind it.
#include <cstdio>
#include <string_view>

#include "core/identity.h"
#include "host/desktop_app.h"

int main(int argc, char** argv) {
  // Answered before any window, folder or model work: the updater asks a freshly unpacked
  // version this before it lets it replace the running one. Arguments after "--" are files.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "--version") {
      const std::string_view v = varlo::shell::kVersion;
      std::printf("%.*s\n", static_cast<int>(v.size()), v.data());
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return varlo::shell::host::run(argc, argv);
}
