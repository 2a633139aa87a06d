// An exception that escapes a command body: the page gets one error, the log only the command
// and the fault's type (never its text, which may quote the document), the queue the fault.
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "core/app_state.h"
#include "core/applog.h"
#include "core/report.h"
#include "scratch.h"
#include "scripted_host.h"

namespace varlo::shell {
namespace {

using varlo::testing::read_file;
using varlo::testing::TempDir;

struct Case {
  const char* command;
  void (*fault)();
  std::string want;  // the beginning of the answer, also of the log line
};

// In a child process (the log and the queue are process-wide): runs the faulty command and
// answers whether the page got the expected text.
bool answers_as_expected(const Case& c, const std::filesystem::path& dir) {
  applog::init(dir);
  report::ERRQ.set(dir / "pending-errors.json");
  ScriptedHost host([](const std::string&) {});
  AppState state;
  Dispatcher commands(1);
  App app{host, state, commands};
  commands.add_runner(c.command, Mode::Sync, [&c](App&, const nlohmann::json&) -> Answer {
    c.fault();
    return nullptr;
  });
  std::string answer;
  commands.dispatch(app, c.command, nlohmann::json::object(),
                    [&](const std::expected<std::string, std::string>& r) { answer = r ? "ok" : r.error(); });
  return answer.starts_with(c.want);
}

const std::string kSecret = "张三的电话13812345678";

TEST(DispatcherFault, LogsTheCommandAndTypeOnlyAndQueuesTheFault) {
  TempDir dir;
  for (const Case& c : std::initializer_list<Case>{
           {"boom", [] { throw std::out_of_range(kSecret); }, "程序出错：命令 boom：std::out_of_range"},
           {"panic", [] { throw report::Panic(kSecret); }, "程序出错：命令 panic："},
           {"odd", [] { throw 7; }, "程序出错：命令 odd：int"},
       }) {
    EXPECT_EXIT(std::exit(answers_as_expected(c, dir.path()) ? 0 : 1), ::testing::ExitedWithCode(0), "")
        << c.command;
  }
  const std::string log = read_file(dir.path() / "varlo.log");
  EXPECT_EQ(log.find("张三"), std::string::npos) << log;
  EXPECT_EQ(log.find("13812345678"), std::string::npos) << log;
  EXPECT_NE(log.find("程序出错：命令 boom：std::out_of_range\n"), std::string::npos) << log;
  EXPECT_NE(log.find("程序出错：命令 panic：varlo-desktop/shell/tests/core/dispatcher_fault_test.cpp:"),
            std::string::npos)
      << log;

  report::ErrorQueue q(dir.path() / "pending-errors.json");
  const auto queued = q.pending();
  ASSERT_EQ(queued.size(), 3u);
  for (const auto& e : queued) {
    EXPECT_EQ(e.kind, "crash");
    EXPECT_TRUE(e.message.starts_with("命令 ")) << e.message;
    EXPECT_EQ(e.message.find("13812345678"), std::string::npos) << "scrubbed: " << e.message;
  }
}

}  // namespace
}  // namespace varlo::shell
