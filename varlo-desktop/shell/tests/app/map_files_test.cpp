/*
 * Checks the files a user saves and opens by hand: placeholder tables and masking schemes. The
 * first tests call the text builders and readers directly and compare exact output; the later ones
 * run the commands through DataHome, where queued dialog answers stand for the user's choice of
 * file. Command results are compared as text, "ok" with JSON or "err" with the message, and the
 * shared mapping table is then inspected for what an import did or did not change.
 */
#include "app/map_files.h"

#include <gtest/gtest.h>

#include <chrono>

#include "data_home.h"
#include "scratch.h"

namespace varlo::shell {
namespace {

using testing::DataHome;
using varlo::testing::read_file;
using varlo::testing::write_file;
namespace fs = std::filesystem;

std::chrono::system_clock::time_point at(std::int64_t unix_seconds) {
  return std::chrono::system_clock::time_point{std::chrono::seconds{unix_seconds}};
}

// The day changes at 16:00 UTC. 20:00 UTC on 31 December is already 04:00 on 1 January, while
// 15:59:59 UTC is still 23:59:59 on the old day. Times before 1970 are held at the first day
// instead of giving an earlier date.
TEST(Today, IsTheDateInUtcPlusEight) {
  struct Case {
    std::int64_t unix_seconds;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {1767211200, "20260101"},  // 2025-12-31 20:00 UTC
           {1767196799, "20251231"},  // 2025-12-31 15:59:59 UTC
           {0, "19700101"},
           {-86400 * 400, "19700101"},  // a clock before 1970
           {951782400, "20000229"},     // 2000-02-29 00:00 UTC
       }) {
    EXPECT_EQ(chrono_like_today(at(c.unix_seconds)), c.want) << c.unix_seconds;
  }
}

TEST(MappingFile, KeysAreSortedAndTextIsWrittenAsItIs) {
  Mapping m;
  // Given out of order on purpose. The expected text follows byte order, which puts "A" (0x41)
  // before "[" (0x5B); Chinese text stays as UTF-8, and only the quote and the line feed are
  // escaped.
  m.entries = {{"[人名2]", "李四"}, {"[人名1]", "张三"}, {"[手机号1]", "13800000000"}, {"A公司", "\"甲\"\n"}};
  EXPECT_EQ(mapping_file_text(m),
            R"({"app":"varlo-desensitize","entries":{"A公司":"\"甲\"\n","[人名1]":"张三","[人名2]":"李四",)"
            R"("[手机号1]":"13800000000"},"version":1})");
}

TEST(SchemeFile, RoundTripsAndAcceptsABareScheme) {
  const MyScheme s{"合同（调整）", {Kind::Person, Kind::Money}, Style::Partial, "甲方\n乙方",
                   {{"合同号", "HT\\d{6}", Kind::DocNo}}};
  // The whole layout is compared, unlike the compact mapping file: two blanks per level, with
  // members sorted by name at each level.
  const std::string text = scheme_file_text(s);
  EXPECT_EQ(text, R"({
  "app": "varlo-desensitize",
  "scheme": {
    "custom_rules": [
      {
        "kind": "DocNo",
        "name": "合同号",
        "pattern": "HT\\d{6}"
      }
    ],
    "kinds": [
      "Person",
      "Money"
    ],
    "name": "合同（调整）",
    "style": "Partial",
    "whitelist": "甲方\n乙方"
  },
  "type": "scheme",
  "version": 1
})");
  EXPECT_EQ(scheme_from_file_text(text), s);

  struct Case {
    const char* text;
    bool ok;
  };
  // The "app" value is not checked, but the structure is strict: a missing style, a repeated
  // member or very deep nesting refuses the file, even when the deep part sits in a member the
  // scheme does not use.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"name":"甲","kinds":["Person"],"style":"Stars"})", true},          // bare
           {R"({"app":"other","scheme":{"name":"甲","kinds":[],"style":"Stars"}})", true},
           {R"({"scheme":{"name":"甲","kinds":["Person"]}})", false},              // no style
           {R"({"scheme":null,"name":"甲","kinds":[],"style":"Stars"})", false},  // "scheme" is taken
           {R"({"scheme":{"name":"甲","kinds":[],"style":"Stars"},"scheme":{}})", false},
           {"[", false},
           {R"({"scheme":{"name":"甲","kinds":[],"style":"Stars"},"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})", false},
       }) {
    EXPECT_EQ(scheme_from_file_text(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(ReadImport, RefusesWhatIsNotASmallUtf8File) {
  varlo::testing::TempDir dir;
  write_file(dir.path() / "ok.vlmap", "{}");
  write_file(dir.path() / "gbk.vlmap", "\xD5\xC5\xC8\xFD");
  // One byte over the limit, the smallest size that must be refused.
  write_file(dir.path() / "big.vlmap", std::string(kImportMaxBytes + 1, ' '));
  struct Case {
    const char* name;
    const char* want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"ok.vlmap", "{}"},
           {"gbk.vlmap", "读取失败：文件不是 UTF-8 文本"},
           {"big.vlmap", "读取失败：文件超过 8 MB"},
           {"none.vlmap", "读取失败：No such file or directory (os error 2)"},
           {"", "读取失败：这不是一个普通文件"},  // the folder itself
       }) {
    // An empty name appended to the folder still means the folder, which is how the last case
    // reaches the check for a regular file.
    const auto r = read_import(dir.path() / c.name);
    EXPECT_EQ(r ? *r : r.error(), c.want) << c.name;
  }
}

TEST(MappingCommands, ExportThenImportMergesWithoutReplacing) {
  DataHome h;
  EXPECT_EQ(h.call("export_mapping"), "err 映射表是空的：先脱敏一些内容再保存");
  EXPECT_TRUE(h.taken().empty()) << "no dialog for an empty table";

  varlo::testing::TempDir dir;
  const fs::path file = dir.path() / "old.vlmap";
  // The "custom" list gives a person a chosen placeholder of their own. It is not part of the
  // count, which stays at 2 for the two entries.
  write_file(file, R"({"entries":{"[人名5]":"王五","[人名1]":"别人"},"custom":[["Person","赵六","老赵"]]})");
  h.host.add_dialog_answer(file.string());
  EXPECT_EQ(h.call("import_mapping"), "ok 2");
  h.host.add_dialog_answer(file.string());
  EXPECT_EQ(h.call("import_mapping"), "ok 2") << "the same file twice: the same count";
  {
    // The lock is held only inside this block, so that export_mapping can reach the table
    // afterwards.
    auto m = h.state.mapping.lock();
    EXPECT_EQ(m->entries.size(), 2u);
    // The highest person number in the file is 5, so the next new name gets 6, although 2 to 4 are
    // unused.
    EXPECT_EQ(m->placeholder(Kind::Person, "孙七"), "[人名6]") << "numbers go on after the file's";
    EXPECT_EQ(m->placeholder(Kind::Person, "赵六"), "老赵");
  }

  const fs::path out = dir.path() / "saved.vlmap";
  // The target already exists, so the export also has to replace its old content completely.
  write_file(out, "an older file");
  // Drops the lines of the two import dialogs, leaving only the export's line to be counted below.
  h.taken();
  h.host.add_dialog_answer(out.string());
  EXPECT_EQ(h.call("export_mapping"), "ok " + nlohmann::json(out.string()).dump());
  const std::vector<std::string> lines = h.taken();
  ASSERT_EQ(lines.size(), 1u);
  // The proposed name holds the current date, so only its start, up to the first digit of the
  // year, and its ending can be compared.
  EXPECT_TRUE(lines[0].starts_with("dialog save 映射表-2")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(".vlmap")) << lines[0];
  EXPECT_EQ(read_file(out),
            R"({"app":"varlo-desensitize","entries":{"[人名1]":"别人","[人名5]":"王五","[人名6]":"孙七"},"version":1})");
}

TEST(MappingCommands, RefusedFilesAndCancelledDialogsChangeNothing) {
  DataHome h;
  // One entry before any import, so that the checks at the end can tell an untouched table from a
  // changed one.
  h.state.mapping.lock()->placeholder(Kind::Person, "张三");
  varlo::testing::TempDir dir;
  struct Case {
    const char* content;
    const char* want;
  };
  // The third case has a good entry beside a bad one: the file is refused as a whole, and the good
  // entry must not slip in. Trailing text, repeated members and deep nesting are refused with the
  // same message.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"entries":{}})", "err 这个映射表是空的"},
           {R"({"app":"x"})", "err 这不是澜栖文鉴保存的映射表"},
           {R"({"entries":{"[人名9]":"甲","[人名8]":7}})", "err 这不是澜栖文鉴保存的映射表"},
           {R"({"entries":{"[人名9]":"甲"}} trailing)", "err 这不是澜栖文鉴保存的映射表"},
           {R"({"entries":{"[人名9]":"甲"},"entries":{"[人名9]":"乙"}})", "err 这不是澜栖文鉴保存的映射表"},
           {R"({"entries":{"[人名9]":"甲"},"x":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]})",
            "err 这不是澜栖文鉴保存的映射表"},
           {nullptr, "ok null"},  // cancelled
       }) {
    if (c.content) {
      write_file(dir.path() / "x.json", c.content);
      h.host.add_dialog_answer((dir.path() / "x.json").string());
    }
    // In the last case no answer was queued, so the dialog counts as cancelled and the command
    // succeeds with null.
    EXPECT_EQ(h.call("import_mapping"), c.want) << (c.content ? c.content : "cancel");
  }
  auto m = h.state.mapping.lock();
  EXPECT_EQ(m->entries.size(), 1u);
  // Still 1: an accepted [人名9] would have moved the numbering on.
  EXPECT_EQ(m->counter(Kind::Person), 1u);
}

TEST(SchemeCommands, ExportProposesTheNameAndImportReadsItBack) {
  DataHome h;
  varlo::testing::TempDir dir;
  const nlohmann::json scheme = {{"name", "我的方案"}, {"kinds", {"Person"}}, {"style", "Stars"}};
  const fs::path out = dir.path() / "a.vlscheme";
  h.host.add_dialog_answer(out.string());
  EXPECT_EQ(h.call("export_scheme", {{"scheme", scheme}}), "ok " + nlohmann::json(out.string()).dump());
  EXPECT_EQ(h.taken(), std::vector<std::string>{"dialog save 我的方案.vlscheme"});
  h.host.add_dialog_answer(out.string());
  // The reply lists the members in the order of the struct, not sorted as in the file, and fills
  // in the whitelist and rules that the exported scheme left out.
  EXPECT_EQ(h.call("import_scheme"),
            R"(ok {"name":"我的方案","kinds":["Person"],"style":"Stars","whitelist":"","custom_rules":[]})");

  // The answers queued above are used up, so this dialog finds none.
  EXPECT_EQ(h.call("export_scheme", {{"scheme", scheme}}), "ok null") << "cancelled";
  EXPECT_EQ(h.call("export_scheme", {{"scheme", {{"name", "x"}}}}),
            "err invalid args `scheme` for command `export_scheme`: missing field `kinds` in struct MyScheme");
  write_file(dir.path() / "b.json", R"({"scheme":{"name":"x","kinds":[]}})");
  h.host.add_dialog_answer((dir.path() / "b.json").string());
  EXPECT_EQ(h.call("import_scheme"), "err 这不是澜栖文鉴的方案文件");

  // The parent folder does not exist, so writing fails. Only the start of the message is compared,
  // since the rest describes the cause.
  h.host.add_dialog_answer((dir.path() / "no-such-folder" / "c.vlscheme").string());
  const std::string failed = h.call("export_scheme", {{"scheme", scheme}});
  EXPECT_TRUE(failed.starts_with("err 保存失败：")) << failed;
}

}  // namespace
}  // namespace varlo::shell
