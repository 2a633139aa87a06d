/*
 * Tests the log at two levels: a LogFile on a path of the test's own, and the process-wide log
 * with its folder, crash hook and error queue. LogFile tests pass the time in, so whole lines can
 * be compared byte for byte. Tests that set up the process-wide log with a folder do so in a child
 * process, which hands its result back through its exit code, standard error and the files it
 * leaves; the parent then reads those files. The child must call init before the lines it expects
 * to find in the file.
 */
#include "core/applog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

#include "core/report.h"
#include "scratch.h"

namespace varlo::applog {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

using testing::read_file;
using testing::TempDir;
using testing::ScopedEnv;
using testing::write_file;

system_clock::time_point at(std::int64_t unix_seconds) { return system_clock::time_point(seconds(unix_seconds)); }

// Eight hours are added before the time is split into a date, so the day changes at 16:00 UTC.
// 1706716799 is one second short of that and still belongs to 31 January. A time before 1970 is
// stamped as the epoch itself.
TEST(Stamp, Utc8WithDayMonthAndYearRollOver) {
  struct Case {
    std::int64_t unix_seconds;
    std::string_view want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0, "1970-01-01 08:00:00"},
           {-86400 * 400, "1970-01-01 08:00:00"},  // clock set before 1970
           {1706716799, "2024-01-31 23:59:59"},    // 15:59:59 UTC on the last day of January
           {1706716800, "2024-02-01 00:00:00"},    // 16:00:00 UTC: next month already
           {1709136000, "2024-02-29 00:00:00"},    // leap day
           {1704038400, "2024-01-01 00:00:00"},    // 16:00:00 UTC on 31 December: next year
           {1700000000, "2023-11-15 06:13:20"},
       }) {
    EXPECT_EQ(stamp(at(c.unix_seconds)), c.want) << c.unix_seconds;
  }
}

// GoogleTest builds a new fixture for each test, so each one starts with an empty folder and no
// log.
class Log : public ::testing::Test {
 protected:
  fs::path file() const { return dir_.path() / "varlo.log"; }
  // Rotation keeps a single predecessor under this name.
  fs::path older() const { return dir_.path() / "varlo.log.1"; }
  TempDir dir_;
};

TEST_F(Log, OneLinePerCallWithLineFeedsTurnedIntoBlanks) {
  LogFile log(file());
  log.append("模型加载完成", at(1706716800));
  // Each line feed becomes one blank, the last one too, which is why "third" is followed by a
  // blank before the line's own feed. Carriage returns stay.
  log.append("first\nsecond\r\nthird\n", at(1706716801));
  EXPECT_EQ(read_file(file()),
            "2024-02-01 00:00:00 模型加载完成\n"
            "2024-02-01 00:00:01 first second\r third \n");
}

TEST_F(Log, RotatesOnlyAboveHalfAMebibyte) {
  struct Case {
    std::size_t size;
    bool rotates;
  };
  // 524288 is 512 * 1024, and a file of exactly that size is still appended to. What counts is the
  // size before the new line, so the file may end up above the limit by that line.
  for (const Case& c : {Case{524288, false}, Case{524289, true}}) {
    write_file(older(), "old predecessor\n");
    // One byte is left for the feed added below, so the file has exactly c.size bytes.
    const std::string big(c.size - 1, 'x');
    write_file(file(), big + "\n");
    LogFile log(file());
    log.append("next", at(0));
    const std::string line = "1970-01-01 08:00:00 next\n";
    if (c.rotates) {
      EXPECT_EQ(read_file(file()), line);
      EXPECT_EQ(read_file(older()), big + "\n");  // the older predecessor is replaced
    } else {
      EXPECT_EQ(read_file(file()), big + "\n" + line);
      EXPECT_EQ(read_file(older()), "old predecessor\n");
    }
  }
}

TEST_F(Log, TailGivesTheLastLines) {
  LogFile log(file());
  EXPECT_EQ(log.tail(40), "");  // no file
  struct Case {
    std::string text;
    std::size_t lines;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", 40, "1\n2\n3\n4\n5\n6\n7\n8\n9\n10"},
           {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", 3, "8\n9\n10"},
           {"a\r\nb\r\nc\r\n", 2, "b\nc"},
           {"a\rb\nlast without feed", 5, "a\rb\nlast without feed"},
           {"a\n\n\nb\n", 3, "\n\nb"},  // empty lines count
           {"a\nb\n", 0, ""},
           {"", 5, ""},
       }) {
    write_file(file(), c.text);
    // A feed at the very end closes the last line and does not start an empty one. The carriage
    // return of a CRLF pair is dropped, but one inside a line stays. "a\n\n\nb\n" with 3 gives two
    // empty lines and b, joined as "\n\nb".
    EXPECT_EQ(log.tail(c.lines), c.want) << c.text;
  }
}

TEST_F(Log, LinesFromManyThreadsNeverInterleave) {
  LogFile log(file());
  // Long bodies make a torn or mixed write visible in the length and ending of a line.
  const std::string body(200, 'z');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&log, &body, t] {
      for (int i = 0; i < 50; ++i) log.append(std::to_string(t) + body, at(0));
    });
  for (auto& t : threads) t.join();
  const std::string all = read_file(file());
  std::size_t lines = 0;
  for (std::size_t at = 0, end; (end = all.find('\n', at)) != std::string::npos; at = end + 1, ++lines) {
    const std::string_view line(all.data() + at, end - at);
    // 19 characters of timestamp and one blank make 20, then comes the one-digit thread number,
    // then the body.
    EXPECT_EQ(line.size(), 20u + 1 + body.size());
    EXPECT_TRUE(line.ends_with(body));
  }
  // 4 threads with 50 lines each. The count catches lost lines, which the checks in the loop
  // cannot see.
  EXPECT_EQ(lines, 200u);
}

TEST(Folder, StateHomeThenHomeFallback) {
  struct Case {
    std::optional<std::string> state, home;
    std::string want;  // empty: none
  };
  for (const Case& c : std::vector<Case>{
           {"/var/state", "/home/u", "/var/state/app.varlo.desensitize"},
           {std::nullopt, "/home/u", "/home/u/.local/state/app.varlo.desensitize"},
           {"", "/home/u", "/home/u/.local/state/app.varlo.desensitize"},
           {"relative/state", "/home/u", "/home/u/.local/state/app.varlo.desensitize"},
           {std::nullopt, std::nullopt, ""},
       }) {
    // Both variables must stay in force until folder() has read them, hence the named objects. An
    // empty or relative XDG_STATE_HOME is treated like an unset one, and with HOME missing as well
    // there is no folder.
    const ScopedEnv state("XDG_STATE_HOME", c.state), home("HOME", c.home);
    EXPECT_EQ(folder().value_or("").string(), c.want) << c.state.value_or("(unset)");
  }
}

// The process-wide log is set once, so everything that initialises it runs in a child process.
// These tests in the parent run without it.
TEST(ProcessLog, WithoutAFolderThereIsNoFileToShowOrRead) {
  // With no folder given, logging still works and reading gives an empty text, but reveal has
  // nothing to show and answers an error.
  init(std::nullopt);
  log("standard error only");
  EXPECT_FALSE(path().has_value());
  EXPECT_EQ(tail(10), "");
  EXPECT_EQ(reveal(), std::unexpected(std::string("没有日志文件")));
}

TEST(ProcessLog, LinesBeforeInitReachStandardErrorOnly) {
  TempDir dir;
  // The block runs in a child, so a failed check there can only be reported through the exit code.
  // Standard error gets "early\nline" with its feed intact, unlike the log file, where feeds
  // become blanks. The folder made/here does not exist beforehand; init creates it.
  EXPECT_EXIT(
      {
        log("early\nline");
        init(dir.path() / "made" / "here");
        log("late");
        std::exit(tail(10).ends_with(" late") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "early\nline\nlate\n");
  const std::string text = read_file(dir.path() / "made" / "here" / "varlo.log");
  EXPECT_EQ(text.find("early"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with(" late\n")) << text;
}

TEST(ProcessLog, RevealCreatesTheFileItAnswers) {
  TempDir dir;
  EXPECT_EXIT(
      {
        init(dir.path());
        const auto shown = reveal();
        std::exit(shown && *shown == dir.path() / "varlo.log" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "打开日志文件夹");
  // The line that reveal logs about itself is also the last one in the file, so there is something
  // on disk to show even if nothing was logged before.
  EXPECT_TRUE(read_file(dir.path() / "varlo.log").ends_with(" 打开日志文件夹\n"));
}

TEST(ProcessLog, ClientErrorIsLoggedScrubbedAndQueued) {
  TempDir dir;
  const std::string message = "x@mail.cn 在 /home/someone/草稿.docx " + std::string(1000, 'y');
  EXPECT_EXIT(
      {
        init(dir.path());
        report::ERRQ.set(dir.path() / "pending-errors.json");
        log_client_error(message);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  const std::string scrubbed = "[邮箱] 在 ~/[文件].docx ";  // 19 characters
  const std::string text = read_file(dir.path() / "varlo.log");
  // The limit of 300 characters applies after scrubbing and leaves out the prefix: 19 characters
  // of scrubbed text and 281 of the y's remain.
  EXPECT_TRUE(text.ends_with(" 界面出错：" + scrubbed + std::string(300 - 19, 'y') + "\n")) << text;

  report::ErrorQueue q(dir.path() / "pending-errors.json");
  const auto got = q.pending();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "auto");
  // In the queue the prefix 界面： counts towards the 300, so its 3 characters and the 19 scrubbed
  // ones leave room for 278 y's, three fewer than in the log.
  EXPECT_EQ(got[0].message, "界面：" + scrubbed + std::string(300 - 3 - 19, 'y'));
}

TEST(ProcessLog, UncaughtExceptionIsQueuedThenLogged) {
  TempDir dir;
  // An exception that leaves a thread's function ends the process through std::terminate, so join
  // never returns and the hook is the last chance to save anything. The message carries the source
  // path and line of the throw; the pattern leaves the line number open, but moving the test to
  // another path would break it.
  EXPECT_DEATH(
      {
        init(dir.path());
        report::ERRQ.set(dir.path() / "pending-errors.json");
        report::install_crash_hook();
        std::thread([] { throw report::Panic("页码超出范围"); }).join();
      },
      "程序出错 varlo-desktop/shell/tests/core/applog_test.cpp:[0-9]+：页码超出范围");
  // A new queue on the same path sees only what the dying process got onto the disk.
  report::ErrorQueue q(dir.path() / "pending-errors.json");
  const auto got = q.pending();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "crash");
  EXPECT_TRUE(got[0].message.starts_with("程序出错 varlo-desktop/shell/tests/core/applog_test.cpp:")) << got[0].message;
  const std::string text = read_file(dir.path() / "varlo.log");
  // The log must hold the same message as the queue, on a line of its own after the timestamp's
  // blank.
  EXPECT_NE(text.find(" " + got[0].message + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace varlo::applog
