// libFuzzer target: see fuzz_entries.h.
#include <cstddef>
#include <cstdint>

#include "fuzz_entries.h"

// C linkage keeps the name unmangled, so libFuzzer can link to it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varlo::fuzz::check_pattern(data, size);
  return 0;
}
