/*
 * Checks the scripted host that other tests rely on in place of a real desktop. Dialog answers are
 * queued beforehand and consumed one per dialog, platform calls are written out as lines that
 * RecordedHost collects, and emitted events can be waited for.
 */
#include "scripted_host.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "recorded_host.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;

using Recorded = testing::RecordedHost;

TEST(ScriptedHost, DialogsTakeTheScriptedAnswersInOrder) {
  Recorded r;
  // One answer serves one dialog whatever its kind, so the order here has to match the order of
  // the calls below.
  for (const char* a : {"/tmp/a.docx", "cancel", "/tmp/x|/tmp/y z", "/out", "/tmp/b（脱敏）.docx"})
    r.host.add_dialog_answer(a);
  EXPECT_EQ(r.host.pick_file({}), fs::path("/tmp/a.docx"));
  EXPECT_EQ(r.host.pick_file({}), std::nullopt);
  EXPECT_EQ(r.host.pick_files({}), (std::vector<fs::path>{"/tmp/x", "/tmp/y z"}));
  EXPECT_EQ(r.host.pick_folder(), fs::path("/out"));
  EXPECT_EQ(r.host.save_file("/tmp", "b（脱敏）.docx", {}), fs::path("/tmp/b（脱敏）.docx"));
  EXPECT_EQ(r.host.pick_folder(), std::nullopt) << "no answer left: cancelled";
  EXPECT_EQ(r.lines, (std::vector<std::string>{"dialog open ", "dialog open ", "dialog open-many ",
                                                "dialog folder ", "dialog save /tmp/b（脱敏）.docx",
                                                "dialog folder "}));
}

TEST(ScriptedHost, WritesEachPlatformCallAsOneLine) {
  Recorded r;
  r.host.set_clipboard("原文");
  const auto read = r.host.read_clipboard();
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, std::optional<std::string>("原文"));
  ASSERT_TRUE(r.host.write_clipboard("第一行\n[人名1]"));
  EXPECT_EQ(r.host.clipboard(), "第一行\n[人名1]");
  r.host.notify("已脱敏", "替换了 2 处\n共 1 行");
  r.host.emit("batch-item", {{"index", 0}, {"message", "a\nb"}});
  r.host.restart();
  // Line breaks are written as a backslash and an n, so one call stays one line; a tab separates
  // title and body. Setting and reading the clipboard leave no line.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "clipboard 第一行\\n[人名1]", "notify 已脱敏\t替换了 2 处\\n共 1 行",
                         R"(event batch-item {"index":0,"message":"a\nb"})", "restart"}));
}

TEST(ScriptedHost, WaitingConsumesOneEmissionAtATime) {
  Recorded r;
  r.host.emit("model-status", nullptr);
  // The event was emitted before this wait began, and it still counts even with a zero timeout.
  EXPECT_TRUE(r.host.wait_for_event("model-status", std::chrono::milliseconds(0)));
  EXPECT_FALSE(r.host.wait_for_event("model-status", std::chrono::milliseconds(20)))
      << "the one emission was taken by the first wait";
  std::thread later([&] {
    // The pause makes it likely that the main thread is already waiting when the event comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    r.host.emit("batch-done", nullptr);
  });
  EXPECT_TRUE(r.host.wait_for_event("batch-done", std::chrono::seconds(30)));
  // The thread uses r, so it has to end before r is destroyed; destroying a joinable std::thread
  // would also terminate the process.
  later.join();
}

}  // namespace
}  // namespace varlo::shell
