// libFuzzer target: see reader_entries.h.
#include <cstddef>
#include <cstdint>

#include "reader_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  varlo::fuzz::legacy_file(data, size);
  // Broken contracts trap inside the entry, so returning means the input passed.
  return 0;
}
