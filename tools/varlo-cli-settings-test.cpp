// varlo-cli runs of the settings, the dictionary file, the rule checks and the mapping and
// scheme files, each with a fresh home.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varlo-cli-test-support.h"

namespace {

using namespace varlo_cli_test;

fs::path data_dir(const Home& home) { return home.dir() / "data" / "app.varlo.desensitize"; }

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(VarloCliDict, TheDictionaryFileIsReadAtStartUp) {
  Home home("dict");
  put(data_dir(home) / "dict.txt", "张三\t人名\r\n\r\n某某项目\n");
  const CliRun r = run_cli(home, {"--models", "none", "status"});
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find(R"("dict_count":2})"), std::string::npos) << r.lines[0];
}

}  // namespace
