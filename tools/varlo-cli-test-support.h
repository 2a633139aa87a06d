// varlo-cli-test-support.h — running the built varlo-cli as a user of its interface would: a
// fresh --home each time, output lines and exit status kept as they are printed.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"

namespace varlo_cli_test {

namespace fs = std::filesystem;

using varlo::cli_test::CliRun;
using varlo::cli_test::run_program;
using varlo::cli_test::split_lines;

inline std::string read_file(const fs::path& p) { return varlo::cli_test::slurp(p); }

// A fresh home folder for one run, with the places the driver writes its log to.
class Home : public varlo::cli_test::Home {
 public:
  using varlo::cli_test::Home::Home;
  fs::path log_dir() const { return dir() / "state" / "app.varlo.desensitize"; }
  std::string log() const { return read_file(log_dir() / "varlo.log"); }
};

// Runs varlo-cli with "--home <home>" and `args`, the given environment additions and, when not
// empty, `script` as standard input.
inline CliRun run_cli(const Home& home, std::vector<std::string> args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& script = "") {
  return varlo::cli_test::run_cli(VARLO_CLI, home, std::move(args), env, script);
}

// An empty folder standing for a missing entity model.
inline std::map<std::string, std::string> no_entity_model(const Home& home) {
  fs::create_directories(home.dir() / "empty-model");
  return {{"VARLO_NER_MODELS", (home.dir() / "empty-model").string()},
          {"VARLO_OCR_MODELS", VARLO_TEST_OCR_MODELS}};
}

}  // namespace varlo_cli_test
