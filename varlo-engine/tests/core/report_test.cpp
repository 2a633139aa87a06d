/*
 * Checks the path of an error report: a message is scrubbed of private details and counted in a
 * JSON file until it is cleared. The fingerprint is the key in that file, so errors that differ
 * only in numbers, quoted parts or spacing share one entry and raise its count. record() updates
 * the file, pending() lists it and clear() removes entries by fingerprint. The crash tests turn
 * exceptions into text and follow one from a dying process into the queue.
 */
#include "core/report.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace varlo::report {
namespace {

namespace fs = std::filesystem;

using testing::read_file;
using testing::TempDir;
using testing::ScopedEnv;
using testing::write_file;

TEST(Fingerprint, KnownValuesAndWhatFoldsTogether) {
  // Queue files on disk are keyed by these hashes. If the values changed, an error already in a
  // file would be counted as a new one.
  EXPECT_EQ(fingerprint("auto", "abc"), "ada0ea3a4e9671e2");
  // The quoted part and the blanks are removed, and a run of digits becomes one 0 whatever its
  // length.
  EXPECT_EQ(fingerprint("auto", "open 「a.txt」 failed 123"), "f64b908241549725");
  EXPECT_EQ(fingerprint("auto", "open 「b.docx」 failed 7"), "f64b908241549725");
  // Both normalise to "openfailed0": the hash sees the kind glued to that.
  EXPECT_EQ(fingerprint("auto", "openfailed0"), "f64b908241549725");
  EXPECT_EQ(fingerprint("au", "toopenfailed0"), "f64b908241549725");

  struct Case {
    std::string a, b;
    bool same;
  };
  // Messages are compared by what is left after the removals, so "load (x) failed" and its
  // full-width form both become loadfailed. Only the beginning of a long message counts: two that
  // share their first 120 characters fold together although their tails differ.
  for (const Case& c : std::vector<Case>{
           {"读取 “报告” 失败", "读取“总结”失败", true},            // curly quotes, spacing
           {"load (x) failed", "load （y） failed", true},          // ASCII and full-width brackets
           {"open 'a\" failed", "open failed", true},                 // open and close need not pair
           {"code １２３ here", "code 9 here", true},                 // full-width digits are digits
           {"a\u3000b\tc\nd", "abcd", true},                          // every White_Space character
           {"a \"" + std::string(80, 'x') + "\" b", "a b", true},     // 80 characters inside: removed
           {"a \"" + std::string(81, 'x') + "\" b", "a b", false},    // 81: kept
           {std::string(120, 'x') + "tail one", std::string(120, 'x') + "tail two", true},
           {"open failed", "save failed", false},
       }) {
    EXPECT_EQ(fingerprint("auto", c.a) == fingerprint("auto", c.b), c.same) << c.a << " | " << c.b;
  }
  EXPECT_NE(fingerprint("crash", "abc"), fingerprint("auto", "abc"));
  // Bytes that are not valid UTF-8 still give a fingerprint of full length.
  EXPECT_EQ(fingerprint("auto", "\xff").size(), 16u);
}

TEST(Scrub, LeavesNoNameFileMailOrLongNumber) {
  // Fixes HOME so that the result does not depend on who runs the test.
  const ScopedEnv home("HOME", "/home/alice");
  struct Case {
    std::string in, want;
  };
  // A user's folder is recognised by the shape of the path and in either letter case, so names
  // other than the one in HOME go too. A file name keeps its extension and is removed back to the
  // blank or slash before it. Numbers are replaced from six digits on: 123456 becomes # while
  // 12345 stays.
  for (const Case& c : std::vector<Case>{
           {"无法打开 /home/alice/文档/合同.docx：损坏", "无法打开 ~/文档/[文件].docx：损坏"},
           {"/Users/Bob/Desktop/a", "~/Desktop/a"},
           {"/HOME/carol:line 3", "~:line 3"},
           {"C:\\Users\\dave\\x.txt", "~\\[文件].txt"},
           {"c:\\users\\eve，更多", "~，更多"},
           {"saved REPORT.DOCX", "saved [文件].DOCX"},
           {"扫描件 第1页.jpeg and photo.JPG", "扫描件 [文件].jpeg and [文件].JPG"},
           {"映射 客户.vlmap 方案 a.vlscheme", "映射 [文件].vlmap 方案 [文件].vlscheme"},
           {"合同.docx文件", "合同.docx文件"},         // glued to a Chinese character: no \b
           {"archive.docx2", "archive.docx2"},         // a longer extension is not one of them
           {"notes.doc.bak", "[文件].doc.bak"},
           {"“报告.pdf”", "“[文件].pdf”"},
           {"联系zhang.san+x@mail.example.com。", "[邮箱]。"},  // \w takes the Chinese in front
           {"a@localhost", "a@localhost"},                    // no dot: not an address
           {"电话13812345678", "电话#"},
           {"编号123456 和 12345", "编号# 和 12345"},
           {"全角１２３４５６７ 与 １２３４５", "全角# 与 １２３４５"},
           {"", ""},
       }) {
    EXPECT_EQ(scrub(c.in), c.want) << c.in;
  }
}

TEST(Scrub, HomeFolderFromHomeOrUserProfile) {
  struct Case {
    std::optional<std::string> home, profile;
    std::string in, want;
  };
  // HOME decides when both are given. With /ab the folder is too short to replace, and the profile
  // path stays in the text as well, although it is replaced when it stands alone. Replacing a
  // folder as short as / would damage unrelated paths such as /tmp/x.
  for (const Case& c : std::vector<Case>{
           {"/srv/people/zhang", std::nullopt, "/srv/people/zhang/a/b", "~/a/b"},
           {std::nullopt, "D:\\Data\\wang", "D:\\Data\\wang\\a", "~\\a"},
           {"/ab", "D:\\Data\\wang", "/ab/c D:\\Data\\wang", "/ab/c D:\\Data\\wang"},  // too short
           {"/", std::nullopt, "/tmp/x", "/tmp/x"},
           {std::nullopt, std::nullopt, "/srv/x", "/srv/x"},
       }) {
    // Made anew inside the loop, so that one case's environment does not reach the next.
    const ScopedEnv home("HOME", c.home), profile("USERPROFILE", c.profile);
    EXPECT_EQ(scrub(c.in), c.want) << c.in;
  }
}

TEST(SystemInfo, RealSystemWordsThenEdition) {
  const std::string info = system_info("电脑版");
  // Holds on Linux only.
  EXPECT_TRUE(info.starts_with("linux ")) << info;
  EXPECT_TRUE(info.ends_with("｜电脑版")) << info;
  // "linux " fills positions 0 to 5, so a search from 6 looks for a second blank.
  EXPECT_EQ(info.find(' ', 6), std::string::npos) << info;  // one blank, between the two words
}

TEST(CrashText, LocationAndMessageOfEachPayload) {
  // A real throw gives the exception a place in this file, and the pointer keeps it alive after
  // the handler ends.
  const std::exception_ptr panic = [] {
    try {
      throw Panic("索引越界");
    } catch (...) {
      return std::current_exception();
    }
  }();
  const std::string text = crash_text(panic);
  // The line number after the colon is left open, so edits higher up do not break the test.
  EXPECT_TRUE(text.starts_with("程序出错 varlo-engine/tests/core/report_test.cpp:")) << text;
  EXPECT_TRUE(text.ends_with("：索引越界")) << text;

  // Exceptions without a recorded place show their readable type name instead. A payload without
  // text, such as an int, leaves nothing after the colon.
  EXPECT_EQ(crash_text(std::make_exception_ptr(std::runtime_error("boom"))), "程序出错 std::runtime_error：boom");
  EXPECT_EQ(crash_text(std::make_exception_ptr(std::string("text"))), "程序出错 std::string：text");
  EXPECT_EQ(crash_text(std::make_exception_ptr(42)), "程序出错 int：");
  EXPECT_EQ(crash_text(nullptr), "程序出错 terminate：");
}

// gtest makes a new fixture object for each test, so each one starts with its own directory and no
// queue file.
class Queue : public ::testing::Test {
 protected:
  // Only names the path; the first record() creates the file.
  fs::path file() const { return dir_.path() / "pending-errors.json"; }
  TempDir dir_;
};

TEST_F(Queue, FileIsCompactSortedUtf8AndCountsRepeats) {
  ErrorQueue q(file());
  EXPECT_TRUE(q.pending().empty());
  // The three messages differ in one digit and share a fingerprint. The entry keeps the first
  // message while its count rises to 3.
  for (int i = 0; i < 3; ++i) q.record("auto", "PDF 组件加载失败 " + std::to_string(i));
  q.record("crash", "abc");
  const std::string a = fingerprint("auto", "PDF 组件加载失败 0");
  const std::string c = fingerprint("crash", "abc");
  ASSERT_LT(c, a);  // the file's member order below is the fingerprints' byte order
  EXPECT_EQ(read_file(file()),
            "{\"" + c + "\":{\"fingerprint\":\"" + c + "\",\"kind\":\"crash\",\"message\":\"abc\",\"count\":1},\"" +
                a + "\":{\"fingerprint\":\"" + a +
                "\",\"kind\":\"auto\",\"message\":\"PDF 组件加载失败 0\",\"count\":3}}");
  const std::vector<QueuedError> want{{c, "crash", "abc", 1}, {a, "auto", "PDF 组件加载失败 0", 3}};
  EXPECT_EQ(q.pending(), want);
  // Only the queue file is left: the temporary one it was written through is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);
}

TEST_F(Queue, MessageIsScrubbedThenCutAndBlankOnesAreDropped) {
  // Neither directory exists yet, so record() has to create both.
  ErrorQueue q(dir_.path() / "nested" / "deeper" / "pending-errors.json");
  // Scrubbing must come before cutting. Cut at 300 first, the message would end in 13812, and five
  // digits are too few for the number rule, so part of the phone number would be stored.
  q.record("auto", std::string(295, 'x') + "13812345678 and more");
  q.record("auto", std::string(400, 'y'));
  auto got = q.pending();
  ASSERT_EQ(got.size(), 2u);
  for (const auto& e : got) {
    EXPECT_EQ(e.message.find_first_of("0123456789"), std::string::npos);  // no piece of the number
    EXPECT_LE(e.message.size(), 300u);
  }

  // Starting from {} shows that blank messages add nothing, since an entry would change the text.
  write_file(file(), "{}");
  ErrorQueue blank(file());
  for (const char* m : {"", "   ", "\u3000\t\n"}) blank.record("auto", m);
  EXPECT_EQ(read_file(file()), "{}");
}

TEST_F(Queue, HoldsFiftyErrorsButRepeatsStillCount) {
  ErrorQueue q(file());
  // Letters instead of digits, because digits would fold all the messages into one. 7 gives "error
  // ah" and 49 gives "error bx".
  auto word = [](int i) { return std::string("error ") + char('a' + i / 26) + char('a' + i % 26); };
  for (int i = 0; i < 50; ++i) q.record("auto", word(i));
  // The 51st different error is dropped and pushes no older one out.
  q.record("auto", "one too many");
  q.record("auto", word(7));
  const auto got = q.pending();
  ASSERT_EQ(got.size(), 50u);
  for (const auto& e : got) {
    EXPECT_NE(e.message, "one too many");
    EXPECT_EQ(e.count, e.message == word(7) ? 2 : 1) << e.message;
  }
}

TEST_F(Queue, DamagedFileReadsEmptyAndIsReplacedByTheNextRecord) {
  // The key differs from the fingerprint stored in the entry, which is x. Loading accepts that.
  const std::string fp = "0123456789abcdef";
  const std::string entry = R"({"fingerprint":"x","kind":"auto","message":"m","count":2})";
  struct Case {
    std::string text;
    bool readable;
  };
  // An entry may be an object, with unknown members ignored, or an array in field order. Damage
  // counts for the whole file: in the repeated key case the first entry is sound, yet nothing is
  // loaded. A missing member or a count that is not an integer has the same effect.
  for (const Case& c : std::vector<Case>{
           {"{\"" + fp + "\":" + entry + "}", true},
           {"{\"" + fp + "\":[\"x\",\"auto\",\"m\",2]}", true},
           {"{\"" + fp + R"(":{"fingerprint":"x","kind":"auto","message":"m","count":2,"extra":[]}})", true},
           {"{\"" + fp + R"(":{"fingerprint":"x","kind":"auto","message":"m"}})", false},
           {"{\"" + fp + R"(":{"fingerprint":"x","kind":"auto","message":"m","count":"2"}})", false},
           {"{\"" + fp + R"(":{"fingerprint":"x","kind":"auto","message":"m","count":2.5}})", false},
           {"{\"" + fp + R"(":{"fingerprint":"x","kind":"auto","kind":"crash","message":"m","count":2}})", false},
           {"{\"" + fp + "\":[\"x\",\"auto\",\"m\"]}", false},
           {"{\"" + fp + "\":" + entry + ",\"b\":" + entry + ",\"b\":" + entry + "}", false},  // repeated key
           {"{\"" + fp + "\":" + entry + "}trailing", false},
           {"[" + entry + "]", false},
           {"{\"" + fp + "\":" + entry, false},  // cut short
           {"\xff\xfe", false},
           {"", false},
       }) {
    write_file(file(), c.text);
    ErrorQueue q(file());
    const auto loaded = q.load();
    EXPECT_EQ(loaded.size(), c.readable ? 1u : 0u) << c.text;
    if (c.readable && !loaded.empty()) {
      EXPECT_EQ(loaded.begin()->first, fp);
      EXPECT_EQ(loaded.begin()->second, (QueuedError{"x", "auto", "m", 2}));
    }
    // Recording over a damaged file starts again with one entry; a readable file keeps its entry
    // and gains one.
    q.record("crash", "new");
    EXPECT_EQ(q.pending().size(), c.readable ? 2u : 1u) << c.text;
  }
}

TEST_F(Queue, ClearRemovesOnlyWhatWasSent) {
  ErrorQueue q(file());
  q.record("auto", "first");
  q.record("auto", "second");
  std::vector<std::string> sent;
  for (const auto& e : q.pending()) sent.push_back(e.fingerprint);
  // Comes in after the list was taken, so clearing the whole file would lose it unsent.
  q.record("auto", "arrived while sending");
  q.clear(sent);
  const auto left = q.pending();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].message, "arrived while sending");

  sent = {left[0].fingerprint, "ffffffffffffffff"};  // an unknown fingerprint is harmless
  q.clear(sent);
  // When the last entry goes, the file is removed and not left as {}.
  EXPECT_FALSE(fs::exists(file()));
  q.clear(sent);  // no file: nothing to do, nothing fails
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(Queue, ConcurrentRecordsLoseNoCount) {
  ErrorQueue q(file());
  std::vector<std::thread> threads;
  // The digits fold, so all threads raise the same count. If two of them could read the file
  // before either wrote it back, one step would be lost; 4 threads with 25 records each must give
  // exactly 100.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&q] {
      for (int i = 0; i < 25; ++i) q.record("auto", "same error " + std::to_string(i));
    });
  for (auto& t : threads) t.join();
  const auto got = q.pending();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].count, 100);
}

TEST(CrashHook, UncaughtExceptionIsQueuedAsCrash) {
  TempDir dir;
  const fs::path file = dir.path() / "pending-errors.json";
  // A death test runs the block in a child process, so ERRQ stays unchanged here and the file is
  // what carries the result back. The hook must be in place before the thread throws, because an
  // exception leaving a thread function ends the process through std::terminate.
  EXPECT_DEATH(
      {
        ERRQ.set(file);
        install_crash_hook();
        std::thread([] { throw Panic("worker gave up on 「x.txt」"); }).join();
      },
      "");
  ErrorQueue q(file);
  const auto got = q.pending();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "crash");
  EXPECT_TRUE(got[0].message.starts_with("程序出错 varlo-engine/tests/core/report_test.cpp:")) << got[0].message;
  // Crash messages are scrubbed as well. The opening 「 goes with the file name, while the closing
  // one stays.
  EXPECT_TRUE(got[0].message.ends_with("：worker gave up on [文件].txt」")) << got[0].message;
}

}  // namespace
}  // namespace varlo::report
