// libFuzzer target: see shell_entries.h.
#include <cstddef>
#include <cstdint>

#include "shell_entries.h"

// Hands each input to the settings round-trip check, which signals failure by trapping, never
// through the return value.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varlo::shell::fuzz::settings_file(data, size);
  return 0;
}
