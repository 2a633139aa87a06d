// Runs the built varlo-cli as a user of its interface would: a fresh --home each time, output
// lines and exit status compared as they are printed.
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
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct CliRun {
  int status = -1;
  std::vector<std::string> lines;  // stdout
  std::string stderr_text;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& text) {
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

// Runs varlo-cli with `args` (after "--home <home>" unless `args` starts with it), the given
// environment additions and, when not empty, `script` as standard input.
CliRun run_cli(const Home& home, std::vector<std::string> args,
            const std::map<std::string, std::string>& env = {}, const std::string& script = "") {
  args.insert(args.begin(), {VARLO_CLI, "--home", home.dir().string()});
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
  if (posix_spawn(&pid, VARLO_CLI, &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.lines = split_lines(read_file(out));
  r.stderr_text = read_file(err);
  return r;
}

// An empty folder standing for a missing entity model.
std::map<std::string, std::string> no_entity_model(const Home& home) {
  fs::create_directories(home.dir() / "empty-model");
  return {{"VARLO_NER_MODELS", (home.dir() / "empty-model").string()},
          {"VARLO_OCR_MODELS", VARLO_TEST_OCR_MODELS}};
}

TEST(VarloCli, StatusOfAFreshStart) {
  Home home("status");
  const CliRun r = run_cli(home, {"--models", "none", "status"});
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, std::vector<std::string>{
                         R"(ok {"version":"0.9.2","shortcuts":["Ctrl+Alt+Z","Ctrl+Alt+R"],"model_ready":false,"model_error":null,"mapping_count":0,"dict_count":0})"});
  // The start-up step ran for real: the log sits in the home's state folder.
  EXPECT_NE(home.log().find("启动 澜栖文鉴 v0.9.2 linux x86_64\n"), std::string::npos) << home.log();
  EXPECT_NE(home.log().find("PDF 组件已加载"), std::string::npos) << home.log();
  EXPECT_EQ(home.log().find("识别模型"), std::string::npos) << "--models none starts no model thread";
}

TEST(VarloCli, RefusedCallsAndUsageErrors) {
  Home home("errors");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {{"--models", "none", "log_client_error", "{}"}, 1,
            {"err invalid args `message` for command `log_client_error`: command log_client_error missing required key message"}},
           {{"--models", "none", "Detect", "{}"}, 1, {"err command Detect not found"}},
           {{"--models", "none", "log_client_error", R"({"message":"x"})"}, 0, {"ok null"}},
           {{"--models", "none"}, 2, {}},
           {{"--models", "all", "status"}, 2, {}},
           {{"--models", "none", "status", "{not json"}, 2, {}},
           {{"--models", "none", "status", "{}", "extra"}, 2, {}},
           {{"--bogus", "status"}, 2, {}},
       }) {
    const CliRun r = run_cli(home, c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back() << r.stderr_text;
    EXPECT_EQ(r.lines, c.lines) << c.args.back();
  }
}

TEST(VarloCli, AMissingEntityModelIsReportedAndOcrStillLoads) {
  Home home("no-model");
  const auto env = no_entity_model(home);
  const CliRun r = run_cli(home, {"--script", "-"}, env,
                        "{\"meta\":\"wait\",\"event\":\"model-status\"}\n{\"cmd\":\"status\"}\n");
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "event model-status null");
  const auto status = nlohmann::json::parse(r.lines[1].substr(3));
  EXPECT_EQ(status["model_ready"], false);
  ASSERT_TRUE(status["model_error"].is_string()) << r.lines[1];
  const std::string error = status["model_error"];
  EXPECT_TRUE(error.starts_with("加载模型失败: ")) << error;

  const std::string log = home.log();
  EXPECT_NE(log.find("识别模型加载失败：" + error + "（目录 " + env.at("VARLO_NER_MODELS") + "）\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("文字识别模型已加载\n"), std::string::npos) << log;
  // One automatic report, without the folder.
  const auto queue = nlohmann::json::parse(read_file(home.log_dir() / "pending-errors.json"));
  ASSERT_EQ(queue.size(), 1u) << queue.dump();
  const auto& entry = queue.begin().value();
  EXPECT_EQ(entry["kind"], "auto");
  EXPECT_TRUE(entry["message"].get<std::string>().starts_with("识别模型加载失败：")) << entry.dump();
  EXPECT_EQ(entry["message"].get<std::string>().find("（目录"), std::string::npos) << entry.dump();
}

TEST(VarloCli, ALoadedEntityModelMakesTheModelReady) {
  Home home("model");
  const CliRun r = run_cli(home, {"status"}, {{"VARLO_NER_MODELS", VARLO_TEST_NER_MODEL},
                                           {"VARLO_OCR_MODELS", VARLO_TEST_OCR_MODELS}});
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0], "event model-status null") << "--models wait ends loading before the command";
  EXPECT_NE(r.lines[1].find(R"("model_ready":true,"model_error":null)"), std::string::npos) << r.lines[1];
  EXPECT_NE(home.log().find("识别模型已加载，用时 "), std::string::npos);
}

TEST(VarloCli, AnOpenFileRequestIsTakenOnce) {
  Home home("open");
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                        R"({"meta":"open-url","url":"https://example.org/x.txt"})" "\n"
                        R"({"meta":"open-url","url":"file:///tmp/a%20b.txt"})" "\n"
                        R"({"cmd":"take_pending_file"})" "\n"
                        R"({"cmd":"take_pending_file","args":{}})" "\n");
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, (std::vector<std::string>{"event open-file null", R"(ok "/tmp/a b.txt")", "ok null"}));
}

TEST(VarloCli, RevealLogShowsTheLogFileThroughTheFileManager) {
  Home home("reveal");
  const CliRun r = run_cli(home, {"--models", "none", "reveal_log"});
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0],
            "spawn dbus-send --session --print-reply --reply-timeout=3000 "
            "--dest=org.freedesktop.FileManager1 --type=method_call /org/freedesktop/FileManager1 "
            "org.freedesktop.FileManager1.ShowItems array:string:file://" +
                (home.log_dir() / "varlo.log").string() + " string:");
  EXPECT_EQ(r.lines[1], "ok null");
}

TEST(VarloCli, ScriptExitStatusFollowsTheLastCommand) {
  Home home("script");
  struct Case {
    std::string script;
    int status;
  };
  for (const Case& c : std::vector<Case>{
           {"{\"cmd\":\"nope\"}\n{\"cmd\":\"status\"}\n", 0},
           {"{\"cmd\":\"status\"}\n{\"cmd\":\"nope\"}\n", 1},
           {"{\"cmd\":\"nope\"}\n{\"meta\":\"clipboard\",\"text\":\"x\"}\n", 1},
           {"{\"cmd\":\"status\"}\nnot json\n", 2},
           {"{\"meta\":\"dance\"}\n", 2},
       }) {
    const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {}, c.script);
    EXPECT_EQ(r.status, c.status) << c.script << r.stderr_text;
  }
}

// Script lines: {"cmd":NAME,"args":ARGS} for a command, ARGS with "meta" added for "meta:NAME".
std::string script(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
  std::string out;
  for (const auto& [name, args] : calls) {
    nlohmann::json line = args;
    if (name.starts_with("meta:"))
      line["meta"] = name.substr(5);
    else
      line = {{"cmd", name}, {"args", args}};
    out += line.dump() + "\n";
  }
  return out;
}

const nlohmann::json kTwoNames = nlohmann::json::parse(
    R"({"text":"张三和李四","spans":[{"start":0,"end":2,"kind":"Person","source":"Rule"},{"start":3,"end":5,"kind":"Person","source":"Rule"}]})");

std::string status_with(std::size_t mapping_count, std::size_t dict_count) {
  return R"(ok {"version":"0.9.2","shortcuts":["Ctrl+Alt+Z","Ctrl+Alt+R"],"model_ready":false,"model_error":null,"mapping_count":)" +
         std::to_string(mapping_count) + R"(,"dict_count":)" + std::to_string(dict_count) + "}";
}

TEST(VarloCli, PreviewCommitRestoreAndReset) {
  Home home("text");
  const nlohmann::json restore = {{"text", "【人名1】 和 [ 人名2 ]"}};
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script({{"preview", kTwoNames},
                                   {"status", {}},
                                   {"commit", kTwoNames},
                                   {"status", {}},
                                   {"restore", restore},
                                   {"reset_session", {}},
                                   {"restore", restore}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         R"(ok {"segments":[{"text":"张三","placeholder":"[人名1]","kind":"Person"},{"text":"和","placeholder":null,"kind":null},{"text":"李四","placeholder":"[人名2]","kind":"Person"}],"masked":"[人名1]和[人名2]"})",
                         status_with(0, 0),
                         R"(ok "[人名1]和[人名2]")",
                         status_with(2, 0),
                         R"(ok "张三 和 李四")",
                         "ok null",
                         R"(ok "【人名1】 和 [ 人名2 ]")",
                     }));
}

TEST(VarloCli, CommitRefusesASpanPastTheEndAndKeepsTheTable) {
  Home home("span-range");
  nlohmann::json past = kTwoNames;
  past["spans"][1]["end"] = 6;
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script({{"commit", kTwoNames}, {"commit", past}, {"mapping", {}}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, (std::vector<std::string>{R"(ok "[人名1]和[人名2]")",
                                               "err 标记的位置超出了文字范围，请重新识别",
                                               R"(ok [["[人名1]","张三"],["[人名2]","李四"]])"}));
}

TEST(VarloCli, SavedDictionaryIsCountedStoredAndFound) {
  Home home("dict");
  const std::string text = "张三,人名\n李四 ，  手机号\n王五\tip\n,人名\n赵六,人名,xyz\r\n";
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script({{"save_dict", {{"text", text}}},
                                   {"status", {}},
                                   {"get_dict", {}},
                                   {"detect", {{"text", "王五给赵六"}}}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "ok null", status_with(0, 5), "ok " + nlohmann::json(text).dump(),
                         R"(ok [{"start":0,"end":2,"kind":"Ip","label":"IP","source":"User","text":"王五"},)"
                         R"({"start":3,"end":5,"kind":"Person","label":"人名","source":"User","text":"赵六"}])"}));
  EXPECT_EQ(read_file(home.dir() / "data" / "app.varlo.desensitize" / "dict.txt"), text);

  // A new start reads the stored dictionary back.
  const CliRun again = run_cli(home, {"--models", "none", "status"});
  EXPECT_EQ(again.lines, std::vector<std::string>{status_with(0, 5)});
}

TEST(VarloCli, ClipboardShortcutsMaskAndRestore) {
  Home home("clipboard");
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script({{"save_dict", {{"text", "13912345678,手机号"}}},
                                   {"meta:clipboard", {{"text", "电话13912345678"}}},
                                   {"meta:shortcut", {{"action", "mask"}}},
                                   {"meta:clipboard", {{"text", "【手机号1】已停机"}}},
                                   {"meta:shortcut", {{"action", "restore"}}},
                                   {"meta:clipboard", {{"text", " \n"}}},
                                   {"meta:shortcut", {{"action", "restore"}}},
                                   {"status", {}}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "ok null",
                         "clipboard 电话[手机号1]",
                         "notify 澜栖文鉴\t已脱敏 1 处，直接粘贴给 AI",
                         R"(event clipboard-action {"action":"mask","count":1,"ok":true,"message":"已脱敏 1 处，直接粘贴给 AI"})",
                         "clipboard 13912345678已停机",
                         "notify 澜栖文鉴\t已还原，直接粘贴即可",
                         R"(event clipboard-action {"action":"restore","count":0,"ok":true,"message":"已还原，直接粘贴即可"})",
                         "notify 澜栖文鉴\t剪贴板里没有文字",
                         status_with(1, 1),
                     }));
}

}  // namespace
