// Runs the built varlo-cli as a user of its interface would: a fresh --home each time, output
// lines and exit status compared as they are printed.
#include "varlo-cli-test-support.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using namespace varlo_cli_test;

// With --models none, model_ready is false and model_error is null: a model that was not asked for
// is not an error.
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

// Status 0 means the command succeeded, 1 that it was refused with an err line, and 2 that the
// command line itself was wrong, in which case no output line is printed. Command names are
// case-sensitive: detect exists, Detect is not found. Arguments that are not JSON count as wrong
// usage, while valid JSON without a required key is a refused command.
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
  // The script waits for the model-status event before asking for the status. Without --models
  // none the models are loaded, and the answer is only settled once that event has come.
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
  // The log line must carry the same error text as the status answer, followed by the folder. The
  // queued report, checked further down, has the message without the folder, so a local path does
  // not go into it.
  EXPECT_NE(log.find("识别模型加载失败：" + error + "（目录 " + env.at("VARLO_NER_MODELS") + "）\n"),
            std::string::npos)
      << log;
  // The two models fail independently: the folder without an entity model does not stop text
  // recognition from loading.
  EXPECT_NE(log.find("文字识别模型已加载\n"), std::string::npos) << log;
  // One automatic report, without the folder.
  const auto queue = nlohmann::json::parse(read_file(home.log_dir() / "pending-errors.json"));
  ASSERT_EQ(queue.size(), 1u) << queue.dump();
  // value() on the iterator gives the entry whether the queue is stored as an array or as an
  // object with keys. The size check above must come first, since an empty queue has no entry to
  // point to.
  const auto& entry = queue.begin().value();
  EXPECT_EQ(entry["kind"], "auto");
  EXPECT_TRUE(entry["message"].get<std::string>().starts_with("识别模型加载失败：")) << entry.dump();
  EXPECT_EQ(entry["message"].get<std::string>().find("（目录"), std::string::npos) << entry.dump();
}

// No --models option is given, so this also covers the default, which waits: the event line has to
// come before the answer.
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

// Two addresses are opened but only one event appears: the https one is dropped and leaves nothing
// pending. The file address becomes a plain path with %20 decoded to a space. The first take
// empties the slot, so the second answers null. The two takes also show that args may be left out
// or be an empty object.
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
  // The command answers at once; the file manager is asked off the main thread.
  std::vector<std::string> lines = r.lines;
  // The two lines may come in either order, so they are sorted before comparing; "ok null" sorts
  // before "spawn".
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "ok null",
                "spawn dbus-send --session --print-reply --reply-timeout=3000 "
                "--dest=org.freedesktop.FileManager1 --type=method_call /org/freedesktop/FileManager1 "
                "org.freedesktop.FileManager1.ShowItems array:string:file://" +
                    (home.log_dir() / "varlo.log").string() + " string:"}));
}

// Meta lines leave the status alone: in the third case the failed command still decides, giving 1.
// A line that is not JSON or an unknown meta name gives 2, even after a command that succeeded.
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

}  // namespace
