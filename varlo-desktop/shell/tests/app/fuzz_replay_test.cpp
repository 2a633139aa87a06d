// Every seed and every input that ever crashed a fuzz target of the shell's file readers, fed to
// the same entry functions as ordinary tests, so fixed crashes stay fixed in every build.
//
// The seeds are written by the disabled test below; after changing it, write them anew with
//   varlo_shell_tests --gtest_also_run_disabled_tests --gtest_filter='ShellFuzzSeeds.*'
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../fuzz/shell_entries.h"
#include "scratch.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;

TEST(ShellFuzzReplay, EveryCorpusInputPasses) {
  struct Target {
    std::string name;
    void (*entry)(const std::uint8_t*, std::size_t);
  };
  for (const Target& t : {Target{"settings_file", fuzz::settings_file}, Target{"scheme_file", fuzz::scheme_file}}) {
    const std::vector<fs::path> files = testing::files_in(fs::path(VARLO_SHELL_FUZZ_CORPUS) / t.name);
    EXPECT_FALSE(files.empty()) << t.name;
    for (const fs::path& f : files) {
      SCOPED_TRACE(f.string());
      const std::string data = testing::read_file(f);
      t.entry(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
    }
  }
}

std::map<std::string, std::vector<std::string>> seeds() {
  const MyScheme mine{"客户资料", {Kind::Person, Kind::Phone, Kind::Org}, Style::Partial, "北京市\n有限公司",
                      {{"工号", R"(工号[:：]?(\d{4,8}))", Kind::OtherId}}};
  Settings full;
  full.auto_update = false;
  full.disabled_kinds = {Kind::Address};
  full.scheme = "my:客户资料";
  full.style = Style::Stars;
  full.whitelist = "张三\n李四";
  full.custom_rules = mine.custom_rules;
  full.my_schemes = {mine};
  full.known_kinds = {Kind::Person, Kind::Region};
  return {
      {"settings_file",
       {settings_file_text(full), settings_file_text(Settings{}), R"({"auto_update":true})",
        R"([true,["Person"],"gov","Stars"])", R"({"auto_update":true,"style":{"Partial":null},"unknown":[1,{}]})"}},
      {"scheme_file",
       {scheme_file_text(mine), scheme_file_text(MyScheme{}),
        R"({"name":"甲","kinds":["Email"],"style":"Placeholder"})",
        R"(["乙",["QQ","WeChat"],"Stars","",[["r","\\d+","Custom"]]])"}},
  };
}

// Writes the seeds into the corpus folders (run by hand, see the top of this file).
TEST(ShellFuzzSeeds, DISABLED_WriteSeeds) {
  for (const auto& [target, inputs] : seeds()) {
    const fs::path dir = fs::path(VARLO_SHELL_FUZZ_CORPUS) / target;
    fs::create_directories(dir);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      const std::string name = (i < 10 ? "seed-0" : "seed-") + std::to_string(i);
      std::ofstream(dir / name, std::ios::binary) << inputs[i];
    }
  }
}

}  // namespace
}  // namespace varlo::shell
