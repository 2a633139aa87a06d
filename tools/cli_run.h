// cli_run.h — runs the built varlo-cli as a user of its interface would, for the driver's tests:
// a fresh home folder, the output lines and the exit status as they are printed.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace varlo::cli_test {

struct CliRun {
  int status = -1;
  std::vector<std::string> lines;  // stdout
  std::string stderr_text;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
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

// A fresh folder for one test: the driver's home and the test's files; removed at the end.
class Home {
 public:
  explicit Home(const std::string& name)
      : dir_(std::filesystem::temp_directory_path() /
             ("varlo-cli-" + name + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  Home(const Home&) = delete;
  Home& operator=(const Home&) = delete;
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

// Runs the program `args[0]` (a path) with `args`, the environment with `env` added and `script`
// as standard input; its output goes through files in the home folder.
inline CliRun run_program(const Home& home, std::vector<std::string> args,
                          const std::map<std::string, std::string>& env = {},
                          const std::string& script = "") {
  const auto out = home.dir() / "stdout.txt", err = home.dir() / "stderr.txt",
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
  r.lines = split_lines(slurp(out));
  r.stderr_text = slurp(err);
  return r;
}

// Runs `cli` with "--home <home>" and `args`, the environment with `env` added and `script` as
// standard input.
inline CliRun run_cli(const char* cli, const Home& home, std::vector<std::string> args,
                      const std::map<std::string, std::string>& env = {},
                      const std::string& script = "") {
  args.insert(args.begin(), {cli, "--home", home.dir().string()});
  return run_program(home, std::move(args), env, script);
}

}  // namespace varlo::cli_test
