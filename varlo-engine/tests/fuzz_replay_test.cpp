// Every seed and every input that ever crashed a fuzz target, fed to the same entry functions
// as ordinary tests, so fixed crashes stay fixed in the normal and the sanitizer builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../fuzz/fuzz_entries.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(VARLO_FUZZ_CORPUS) / target))
    if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplay, EveryCorpusInputPasses) {
  struct Target {
    std::string name;
    void (*entry)(const std::uint8_t*, std::size_t);
  };
  for (const Target& t : {Target{"detect", fuzz::detect}, Target{"span_json", fuzz::span_json},
                          Target{"check_pattern", fuzz::check_pattern}}) {
    const std::vector<fs::path> files = inputs_of(t.name);
    EXPECT_FALSE(files.empty()) << t.name;
    for (const fs::path& f : files) {
      SCOPED_TRACE(f.string());
      const std::string data = bytes_of(f);
      t.entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
  }
}

}  // namespace
}  // namespace varlo
