// loopback.h — a web server on 127.0.0.1 for tests (loopback_server.py), started and stopped by
// the test itself, with canned answers per path and a log of the requests it got; and a
// throw-away certificate authority for https tests.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace varlo::testing {

// Runs a program from an argument vector and answers its exit status (-1: could not start).
inline int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A certificate authority and a server certificate for 127.0.0.1 signed by it, made with the
// openssl program in `dir`: ca.pem, server.pem, server.key.
inline bool make_test_ca(const std::filesystem::path& dir) {
  const auto p = [&](const char* name) { return (dir / name).string(); };
  return run_program({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                      "-subj", "/CN=varlo test ca", "-keyout", p("ca.key"), "-out", p("ca.pem")}) == 0 &&
         run_program({"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                      "-keyout", p("server.key"), "-out", p("server.csr")}) == 0 &&
         (std::ofstream(p("ext.cnf")) << "subjectAltName=IP:127.0.0.1\n").good() &&
         run_program({"openssl", "x509", "-req", "-in", p("server.csr"), "-CA", p("ca.pem"), "-CAkey",
                      p("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", p("ext.cnf"), "-out",
                      p("server.pem")}) == 0;
}

class LoopbackServer {
 public:
  // Serves from `dir` (routes and log live there); with `tls_dir` (see make_test_ca) over https.
  explicit LoopbackServer(std::filesystem::path dir, const std::filesystem::path& tls_dir = {})
      : dir_(std::move(dir)) {
    set_routes(nlohmann::json::object());
    std::vector<std::string> argv = {"/usr/bin/python3", VARLO_LOOPBACK_SERVER, routes().string(),
                                     log().string()};
    if (!tls_dir.empty()) {
      argv.push_back((tls_dir / "server.pem").string());
      argv.push_back((tls_dir / "server.key").string());
      scheme_ = "https";
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    port_ = line.empty() ? 0 : std::stoi(line);
  }
  ~LoopbackServer() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string url(const std::string& path = "") const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Replaces the answers; read again by the server for every request.
  void set_routes(const nlohmann::json& routes_by_path) {
    const auto tmp = dir_ / "routes.json.tmp";
    std::ofstream(tmp) << routes_by_path.dump();
    std::filesystem::rename(tmp, routes());
  }
  // Every request so far, oldest first: {"method", "path", "headers", "body"}.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(log());
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }

 private:
  std::filesystem::path routes() const { return dir_ / "routes.json"; }
  std::filesystem::path log() const { return dir_ / "requests.jsonl"; }

  std::filesystem::path dir_;
  std::string scheme_ = "http";
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace varlo::testing
