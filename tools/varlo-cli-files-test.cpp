// varlo-cli runs on what the application writes into a home and how it reads it back: who may
// read the files that hold originals and settings, what a failed save answers, a dictionary
// that cannot be read, and FIFOs planted where the log and the report queue go.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "varlo-cli-test-support.h"

namespace {

using namespace varlo_cli_test;
using nlohmann::json;

fs::path data_dir(const Home& home) { return home.dir() / "data" / "app.varlo.desensitize"; }

void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string script_of(const std::vector<json>& calls) {
  std::string out;
  for (const auto& c : calls) out += c.dump() + "\n";
  return out;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// The answers of a run, without dialog and event lines.
std::vector<std::string> answers_of(const CliRun& r) {
  std::vector<std::string> out;
  for (const auto& l : r.lines)
    if (l.starts_with("ok ") || l.starts_with("err ")) out.push_back(l);
  return out;
}

// Everything the application writes into a fresh home is readable by the user alone: the
// settings, the dictionary, the log, the report queue and the installation id, the folders that
// hold them, and an exported mapping (every original value is in it).
TEST(VarloCliFiles, WhatTheApplicationWritesIntoAFreshHomeIsPrivate) {
  Home home("modes");
  const fs::path mapping = home.dir() / "映射表.vlmap";
  const CliRun r = run_cli(
      home, {"--models", "none", "--dialog", mapping.string(), "--script", "-"}, {},
      script_of({{{"cmd", "save_settings"}, {"args", {{"settings", {{"auto_update", false}}}}}},
                 {{"cmd", "save_dict"}, {"args", {{"text", "张三,人名\n"}}}},
                 {{"cmd", "log_client_error"}, {"args", {{"message", "页面脚本出错"}}}},
                 {{"cmd", "commit"},
                  {"args", {{"text", "张三"}, {"spans", {{{"start", 0}, {"end", 2}, {"kind", "Person"}, {"source", "Dict"}}}}}}},
                 {{"cmd", "export_mapping"}}}));
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(mode_of(mapping), 0600u);
  std::vector<std::string> seen;
  for (const fs::path& top : {home.dir() / "data", home.dir() / "state"}) {
    EXPECT_EQ(mode_of(top), 0700u) << top;
    for (const auto& e : fs::recursive_directory_iterator(top)) {
      seen.push_back(e.path().filename().string());
      EXPECT_EQ(mode_of(e.path()), e.is_directory() ? 0700u : 0600u) << e.path();
    }
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"app.varlo.desensitize", "app.varlo.desensitize",
                                            "dict.txt", "machine-id", "pending-errors.json",
                                            "settings.json", "varlo.log"}));
}

// A file that already exists keeps its mode when it is replaced.
TEST(VarloCliFiles, ReplacedFilesKeepTheirMode) {
  Home home("modes-kept");
  put(data_dir(home) / "settings.json", R"({"auto_update":true})");
  put(data_dir(home) / "dict.txt", "");
  fs::permissions(data_dir(home) / "settings.json", fs::perms(0640));
  fs::permissions(data_dir(home) / "dict.txt", fs::perms(0400));
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script_of({{{"cmd", "save_settings"}, {"args", {{"settings", {{"auto_update", false}}}}}},
                                      {{"cmd", "save_dict"}, {"args", {{"text", "李四\n"}}}}}));
  EXPECT_EQ(answers_of(r), (std::vector<std::string>{"ok null", "ok null"})) << r.stderr_text;
  EXPECT_EQ(mode_of(data_dir(home) / "settings.json"), 0640u);
  EXPECT_EQ(mode_of(data_dir(home) / "dict.txt"), 0400u);
  EXPECT_EQ(read_file(data_dir(home) / "dict.txt"), "李四\n");
}

// Each failed save answers in its command's form with the system's reason.
TEST(VarloCliFiles, FailedSavesAnswerTheSystemsReason) {
  Home home("save-fail");
  fs::create_directories(data_dir(home) / "settings.json");  // a folder where the file goes
  fs::create_directories(data_dir(home) / "dict.txt");
  fs::create_directories(home.dir() / "a-folder.vlmap");
  const std::string is_folder = "Is a directory (os error 21)";
  struct Case {
    json call;
    std::vector<std::string> dialogs;
    std::string want;
  };
  const json span = {{"start", 0}, {"end", 2}, {"kind", "Person"}, {"source", "Dict"}};
  const std::vector<Case> cases = {
      {{{"cmd", "save_settings"}, {"args", {{"settings", {{"auto_update", false}}}}}}, {}, "err " + is_folder},
      {{{"cmd", "save_dict"}, {"args", {{"text", "x"}}}}, {}, "err " + is_folder},
      {{{"cmd", "commit"}, {"args", {{"text", "张三"}, {"spans", {span}}}}}, {}, R"(ok "[人名1]")"},
      {{{"cmd", "export_mapping"}}, {(home.dir() / "a-folder.vlmap").string()}, "err 保存失败：" + is_folder},
      {{{"cmd", "export_mapping"}},
       {(home.dir() / "none" / "m.vlmap").string()},
       "err 保存失败：No such file or directory (os error 2)"},
      {{{"cmd", "export_scheme"},
        {"args", {{"scheme", {{"name", "方案"}, {"kinds", json::array()}, {"style", "Placeholder"}}}}}},
       {(home.dir() / "a-folder.vlmap").string()},
       "err 保存失败：" + is_folder},
  };
  std::vector<std::string> args = {"--models", "none"};
  std::vector<json> calls;
  std::vector<std::string> want;
  for (const Case& c : cases) {
    for (const auto& d : c.dialogs) args.insert(args.end(), {"--dialog", d});
    calls.push_back(c.call);
    want.push_back(c.want);
  }
  args.insert(args.end(), {"--script", "-"});
  const CliRun r = run_cli(home, args, {}, script_of(calls));
  EXPECT_EQ(answers_of(r), want) << r.stderr_text;
}

// Without a data folder nothing can be stored, and the saves say so instead of answering null.
TEST(VarloCliFiles, SavesWithoutADataFolderSaySo) {
  Home home("no-data-dir");
  const CliRun r = run_program(
      home, {VARLO_CLI, "--models", "none", "--script", "-"},
      {{"HOME", "relative"}, {"XDG_DATA_HOME", ""}, {"XDG_STATE_HOME", ""}},
      script_of({{{"cmd", "save_dict"}, {"args", {{"text", "张三"}}}},
                 {{"cmd", "save_settings"}, {"args", {{"settings", {{"auto_update", false}}}}}},
                 {{"cmd", "get_dict"}}}));
  EXPECT_EQ(answers_of(r),
            (std::vector<std::string>{"err 找不到应用数据目录", "err 找不到应用数据目录", R"(ok "张三")"}))
      << r.stderr_text;
}

// A dictionary that cannot be read as text is kept beside it, logged once, and the dictionary
// starts empty; a later save does not touch the kept file.
TEST(VarloCliFiles, AnUnreadableDictionaryIsKeptAside) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string log_line;
  };
  const std::vector<Case> cases = {
      {"saved as GBK", "\xD5\xC5\xC8\xFD,\xC8\xCB\xC3\xFB\n",  // 张三,人名
       "词典文件不是 UTF-8 文本，已改名为 dict.txt.bak，词典为空"},
      {"over the size limit", std::string((64u << 20) + 1, 'a'),
       "词典文件过大，已改名为 dict.txt.bak，词典为空"},
  };
  for (const Case& c : cases) {
    Home home("dict-aside");
    put(data_dir(home) / "dict.txt", c.bytes);
    const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                             script_of({{{"cmd", "get_dict"}}, {{"cmd", "save_dict"}, {"args", {{"text", "李四\n"}}}}}));
    EXPECT_EQ(answers_of(r), (std::vector<std::string>{R"(ok "")", "ok null"})) << c.what << r.stderr_text;
    EXPECT_TRUE(read_file(data_dir(home) / "dict.txt.bak") == c.bytes) << c.what;
    EXPECT_EQ(read_file(data_dir(home) / "dict.txt"), "李四\n") << c.what;
    const std::string log = home.log();
    EXPECT_NE(log.find(c.log_line + "\n"), std::string::npos) << c.what << "\n" << log;
  }
}

// FIFOs where the log and the report queue go are never waited on: start-up and the commands
// that log and queue answer, and the FIFOs stay as they were.
TEST(VarloCliFiles, FifosAtTheLogAndQueueBlockNothing) {
  Home home("fifos");
  fs::create_directories(home.log_dir());
  const fs::path log = home.log_dir() / "varlo.log", queue = home.log_dir() / "pending-errors.json";
  for (const fs::path& p : {log, queue}) ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << p;
  // A hang shows as the time-out's status instead of a test that never ends.
  const CliRun r = run_program(
      home, {"/usr/bin/timeout", "60", VARLO_CLI, "--home", home.dir().string(), "--models", "none", "--script", "-"},
      {}, script_of({{{"cmd", "log_client_error"}, {"args", {{"message", "页面脚本出错"}}}}, {{"cmd", "status"}}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  const auto answers = answers_of(r);
  ASSERT_EQ(answers.size(), 2u) << r.stderr_text;
  EXPECT_EQ(answers[0], "ok null");
  EXPECT_TRUE(answers[1].starts_with("ok {")) << answers[1];
  EXPECT_NE(r.stderr_text.find("日志文件不是普通文件"), std::string::npos) << r.stderr_text;
  for (const fs::path& p : {log, queue}) EXPECT_TRUE(fs::is_fifo(p)) << p;
}

}  // namespace
