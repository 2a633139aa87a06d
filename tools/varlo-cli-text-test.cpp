// The text commands and the clipboard shortcuts through varlo-cli, each run with a fresh home.
#include "varlo-cli-test-support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using namespace varlo_cli_test;

// Script lines: {"cmd":NAME,"args":ARGS} for a command, ARGS with "meta" added for "meta:NAME".
std::string script(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
  std::string out;
  for (const auto& [name, args] : calls) {
    // Starting from a copy of the arguments puts "meta" beside them at the top level, whereas a
    // command has them nested under "args". Calls written with {} hold null, so those commands are
    // sent with "args":null.
    nlohmann::json line = args;
    if (name.starts_with("meta:"))
      line["meta"] = name.substr(5);
    else
      line = {{"cmd", name}, {"args", args}};
    out += line.dump() + "\n";
  }
  return out;
}

// Positions count characters, not UTF-8 bytes, and end is exclusive: 张三 is 0 to 2, 和 is at 2, and
// 李四 is 3 to 5.
const nlohmann::json kTwoNames = nlohmann::json::parse(
    R"({"text":"张三和李四","spans":[{"start":0,"end":2,"kind":"Person","source":"Rule"},{"start":3,"end":5,"kind":"Person","source":"Rule"}]})");

std::string status_with(std::size_t mapping_count, std::size_t dict_count) {
  return R"(ok {"version":"0.9.2","shortcuts":["Ctrl+Alt+Z","Ctrl+Alt+R"],"model_ready":false,"model_error":null,"mapping_count":)" +
         std::to_string(mapping_count) + R"(,"dict_count":)" + std::to_string(dict_count) + "}";
}

// Preview and commit give the same masked text, but only commit fills the table: the count is 0
// after the first and 2 after the second. Restoring accepts 【】 as well as [] and ignores spaces
// inside the brackets, while the spaces around 和 stay. After the reset the same text comes back
// unchanged, since no placeholder is known any more.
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
  // The text has 5 characters, so an end of 6 is one too far. The first span is still valid, yet
  // the whole commit is refused, and the table keeps the two entries of the earlier commit.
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
  // The lines vary the form: an ASCII comma, a full-width comma with spaces around it, a tab, a
  // line that starts with the comma, and a third field before "\r\n". All five count. The
  // detection below shows the spaces trimmed from 李四 and its label, and the third field not
  // disturbing the label of 赵六.
  const std::string text = "张三,人名\n李四 ，  手机号\n王五\tip\n,人名\n赵六,人名,xyz\r\n";
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script({{"save_dict", {{"text", text}}},
                                   {"status", {}},
                                   {"get_dict", {}},
                                   {"detect", {{"text", "王五给赵六和李四"}}}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "ok null", status_with(0, 5), "ok " + nlohmann::json(text).dump(),
                         // "ip" is not the label "IP": labels compare exactly, so 王五 is a custom word.
                         R"(ok [{"start":0,"end":2,"kind":"Custom","label":"自定义","source":"User","text":"王五"},)"
                         R"({"start":3,"end":5,"kind":"Person","label":"人名","source":"User","text":"赵六"},)"
                         R"({"start":6,"end":8,"kind":"Phone","label":"手机号","source":"User","text":"李四"}])"}));
  // The file holds the text exactly as it was sent, spacing and mixed line breaks included, not a
  // form rebuilt from the parsed entries.
  EXPECT_EQ(read_file(home.dir() / "data" / "app.varlo.desensitize" / "dict.txt"), text);

  // A new start reads the stored dictionary back.
  const CliRun again = run_cli(home, {"--models", "none", "status"});
  EXPECT_EQ(again.lines, std::vector<std::string>{status_with(0, 5)});
}

// The number is found through the dictionary entry saved first, so no model is needed. A shortcut
// that works prints the new clipboard text, a notice and an event, in that order. With only white
// space on the clipboard there is just the notice. The final status shows one mapping, left by the
// mask step, which the restore used and did not remove.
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
