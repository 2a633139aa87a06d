// Damaged legacy files: every reader must return (a result or an error) without crashing,
// reading out of bounds or looping. Run under the sanitizer build this catches unchecked
// offsets anywhere in the container, the Word, workbook and presentation readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "documents/legacy.h"
#include "documents/ole.h"

namespace varlo::legacy {
namespace {

std::string read_fixture(const char* name) {
  std::ifstream in(std::filesystem::path(VARLO_FIXTURES) / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LegacyDamage, ReadersSurviveCorruptedAndTruncatedFiles) {
  std::mt19937 rng(20240521);
  for (const char* name : {"legacy.doc", "legacy.xls", "legacy.ppt"}) {
    const std::string original = read_fixture(name);
    ASSERT_FALSE(original.empty()) << name;
    for (int round = 0; round < 300; ++round) {
      std::string bytes = original;
      const int flips = 1 + static_cast<int>(rng() % 16);
      for (int i = 0; i < flips; ++i) {
        // Header and table fields matter most: aim half of the damage at the first sectors.
        const std::size_t span = rng() % 2 ? std::min<std::size_t>(bytes.size(), 2048) : bytes.size();
        bytes[rng() % span] = static_cast<char>(rng());
      }
      if (round % 5 == 0) bytes.resize(rng() % bytes.size());
      (void)read_doc(bytes);
      (void)read_xls(bytes);
      (void)read_ppt(bytes);
      if (const auto ole = Ole::open(bytes))
        for (const auto& e : ole->entries()) (void)ole->stream(e.name);
    }
  }
}

}  // namespace
}  // namespace varlo::legacy
