// varlo-cli-test-support.h — running the built varlo-cli as a user of its interface would: a
// fresh --home each time, output lines and exit status kept as they are printed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace varlo_cli_test {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::vector<std::string> lines;  // stdout
  std::string stderr_text;
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

// A fresh home folder for one run; removed at the end of the test.
class Home {
 public:
  explicit Home(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("varlo-cli-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Home() { fs::remove_all(dir_); }
  const fs::path& dir() const { return dir_; }
  fs::path log_dir() const { return dir_ / "state" / "app.varlo.desensitize"; }
  std::string log() const { return read_file(log_dir() / "varlo.log"); }

 private:
  fs::path dir_;
};

// Runs the program `args[0]` (a path) with `args`, the given environment additions and `script`
// as standard input; its output goes through files in the home folder.
inline CliRun run_program(const Home& home, std::vector<std::string> args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& script = "") {
  const fs::path out = home.dir() / "stdout.txt", err = home.dir() / "stderr.txt",
                 in = home.dir() / "stdin.txt";
  std::ofstream(in) << script;

  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) env_strings.push_back(entry);
  }
  for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = 0;
  CliRun r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.lines = split_lines(read_file(out));
  r.stderr_text = read_file(err);
  return r;
}

// Runs varlo-cli with "--home <home>" and `args`, the given environment additions and, when not
// empty, `script` as standard input.
inline CliRun run_cli(const Home& home, std::vector<std::string> args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& script = "") {
  args.insert(args.begin(), {VARLO_CLI, "--home", home.dir().string()});
  return run_program(home, std::move(args), env, script);
}

// An empty folder standing for a missing entity model.
inline std::map<std::string, std::string> no_entity_model(const Home& home) {
  fs::create_directories(home.dir() / "empty-model");
  return {{"VARLO_NER_MODELS", (home.dir() / "empty-model").string()},
          {"VARLO_OCR_MODELS", VARLO_TEST_OCR_MODELS}};
}

}  // namespace varlo_cli_test
