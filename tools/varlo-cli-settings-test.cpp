// varlo-cli runs of the settings, the dictionary file, the rule checks and the mapping and
// scheme files, each with a fresh home.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "varlo-cli-test-support.h"

namespace {

using namespace varlo_cli_test;

// Tests cut this text at fixed places: substr(3) drops "ok " to leave bare JSON, and + 22 drops
// everything up to and including the first value. auto_update must therefore stay the first key
// with the value true, or those offsets have to be changed too.
constexpr const char* kDefaultsLine =
    R"(ok {"auto_update":true,"disabled_kinds":["Region"],"scheme":"general","style":"Placeholder",)"
    R"("whitelist":"","custom_rules":[],"my_schemes":[],"strict":false,"known_kinds":["Region"],"auto_report":true})";

// The same record as it is stored, indented by two spaces and with no newline at the end. It is
// compared byte for byte, so key order and spacing count. The offset + 23 used below is one larger
// than needed for the opening `{`, line break, indentation, key, colon, space and true of 22
// characters would suggest, since the parts add up as 1 + 1 + 2 + 13 + 1 + 1 + 4 = 23.
constexpr const char* kDefaultsFile = R"({
  "auto_update": true,
  "disabled_kinds": [
    "Region"
  ],
  "scheme": "general",
  "style": "Placeholder",
  "whitelist": "",
  "custom_rules": [],
  "my_schemes": [],
  "strict": false,
  "known_kinds": [
    "Region"
  ],
  "auto_report": true
})";

fs::path data_dir(const Home& home) { return home.dir() / "data" / "app.varlo.desensitize"; }

// Binary mode keeps "\r\n" and invalid bytes as given. The stream is a temporary, so the file is
// closed at the end of the statement and complete before a program is started on it.
void put(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// dump() without an indent escapes line breaks inside strings, so a call stays on one line
// whatever text it carries, and the script is read as one call per line.
std::string script_of(const std::vector<nlohmann::json>& calls) {
  std::string out;
  for (const auto& c : calls) out += c.dump() + "\n";
  return out;
}

TEST(VarloCliDict, TheDictionaryFileIsReadAtStartUp) {
  Home home("dict");
  // The two words end in different line breaks and only the first has a label after a tab. The
  // blank line between them must not count, which gives dict_count 2.
  put(data_dir(home) / "dict.txt", "张三\t人名\r\n\r\n某某项目\n");
  const CliRun r = run_cli(home, {"--models", "none", "status"});
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_NE(r.lines[0].find(R"("dict_count":2})"), std::string::npos) << r.lines[0];
}

// Reading is enough to create the file: no save is sent, yet settings.json holds the defaults
// afterwards.
TEST(VarloCliSettings, AFreshHomeAnswersAndStoresTheMigratedDefaults) {
  Home home("settings-fresh");
  const CliRun r = run_cli(home, {"--models", "none", "get_settings"});
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines, std::vector<std::string>{kDefaultsLine});
  EXPECT_EQ(read_file(data_dir(home) / "settings.json"), kDefaultsFile);
}

TEST(VarloCliSettings, TheFileOnDiskIsMigratedKeptOrSetAside) {
  // Compact on purpose: the program writes the indented form, so finding this text unchanged after
  // the run shows that a complete record was not written again.
  const std::string migrated_compact = std::string(kDefaultsLine).substr(3);
  struct Case {
    const char* what;
    std::string on_disk;
    std::string line;
    std::string file_after;
    bool backup;
  };
  // In the first case the expected texts are the default texts with the start exchanged: a literal
  // ending in false, followed by the defaults from just after true (offset 22 in the line, 23 in
  // the file). The stored false survives while the other keys are filled in. In the last case a
  // single null discards the whole record, not just that key.
  for (const Case& c : std::vector<Case>{
           {"only auto_update", R"({"auto_update":false})",
            std::string(R"(ok {"auto_update":false)") + (kDefaultsLine + 22),
            std::string("{\n  \"auto_update\": false") + (kDefaultsFile + 23), false},
           {"already migrated", migrated_compact, kDefaultsLine, migrated_compact, false},
           {"strict null", R"({"auto_update":true,"strict":null})", kDefaultsLine, kDefaultsFile, true},
       }) {
    Home home("settings-disk");
    put(data_dir(home) / "settings.json", c.on_disk);
    const CliRun r = run_cli(home, {"--models", "none", "get_settings"});
    EXPECT_EQ(r.status, 0) << c.what << r.stderr_text;
    EXPECT_EQ(r.lines, std::vector<std::string>{c.line}) << c.what;
    EXPECT_EQ(read_file(data_dir(home) / "settings.json"), c.file_after) << c.what;
    // Checked in both directions, so a migration that leaves a needless backup fails as well.
    EXPECT_EQ(fs::exists(data_dir(home) / "settings.json.bak"), c.backup) << c.what;
    if (c.backup) {
      EXPECT_EQ(read_file(data_dir(home) / "settings.json.bak"), c.on_disk);
      EXPECT_NE(home.log().find("设置文件内容无效，已改名为 settings.json.bak，改用默认设置\n"), std::string::npos)
          << home.log();
    }
  }
}

TEST(VarloCliSettings, AFileOverTheSizeLimitIsSetAsideAndLoggedOnce) {
  Home home("settings-large");
  // Valid JSON, so only its size can be the reason for setting it aside: 16 MiB of 'w' plus 36
  // bytes around them, 16,777,252 in total. Its auto_update is false while the expected answer
  // says true, which shows that nothing was taken from it.
  const std::string big = R"({"auto_update":false,"whitelist":")" + std::string(16u << 20, 'w') + R"("})";
  put(data_dir(home) / "settings.json", big);
  const CliRun r = run_cli(home, {"--models", "none", "get_settings"});
  EXPECT_EQ(r.lines, std::vector<std::string>{kDefaultsLine}) << r.stderr_text;
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 16 MiB strings on a mismatch.
  EXPECT_TRUE(read_file(data_dir(home) / "settings.json.bak") == big);
  EXPECT_NE(home.log().find("设置文件过大，已改名为 settings.json.bak，改用默认设置\n"), std::string::npos)
      << home.log();
}

// The refused first call does not end the script, and the exit status is 0 because the last
// command succeeds. The saved record has two keys; the read after it returns them unchanged, with
// the others filled in. The scheme "my:甲" is kept although my_schemes is empty.
TEST(VarloCliSettings, SaveNeedsTheRecordAndStoresIt) {
  Home home("settings-save");
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script_of({{{"cmd", "save_settings"}, {"args", nlohmann::json::object()}},
                                      {{"cmd", "save_settings"},
                                       {"args", {{"settings", {{"auto_update", false}, {"scheme", "my:甲"}}}}}},
                                      {{"cmd", "get_settings"}}}));
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  EXPECT_EQ(r.lines,
            (std::vector<std::string>{
                "err invalid args `settings` for command `save_settings`: command save_settings missing "
                "required key settings",
                "ok null",
                R"(ok {"auto_update":false,"disabled_kinds":["Region"],"scheme":"my:甲","style":"Placeholder",)"
                R"("whitelist":"","custom_rules":[],"my_schemes":[],"strict":false,"known_kinds":["Region"],"auto_report":true})"}))
      << "a saved record without Region known is migrated on the next read";
}

// check_rules answers only for the patterns it rejects, as pairs of the pattern's index from 0 and
// a message. Of the three sent, index 0 is valid and absent, "(" is index 1 and the empty pattern
// is index 2.
TEST(VarloCliRules, ChecksTestsAndSchemes) {
  Home home("rules");
  const CliRun r = run_cli(home, {"--models", "none", "--script", "-"}, {},
                           script_of({{{"cmd", "check_rules"}, {"args", {{"patterns", {"\\d{3}", "(", ""}}}}},
                                      {{"cmd", "test_rule"}, {"args", {{"pattern", ".+"}, {"text", "x"}}}},
                                      {{"cmd", "test_rule"},
                                       {"args", {{"pattern", "编号(\\d+)"}, {"text", "编号12，编号345"}}}},
                                      {{"cmd", "schemes"}}}));
  ASSERT_EQ(r.lines.size(), 4u) << r.stderr_text;
  const auto pairs = nlohmann::json::parse(r.lines[0].substr(3));
  ASSERT_EQ(pairs.size(), 2u) << r.lines[0];
  EXPECT_EQ(pairs[0][0], 1);
  EXPECT_TRUE(pairs[0][1].get<std::string>().starts_with("写法有误：")) << r.lines[0];
  EXPECT_EQ(pairs[1], nlohmann::json::array({2, "这条规则能匹配空内容，请写得具体一些"}));
  EXPECT_EQ(r.lines[1], "err 这条规则太宽泛，会把大段普通文字也替换掉");
  // The pattern has a group, so the answer holds what the group matched, "12" and "345", and not
  // the whole matches "编号12" and "编号345".
  EXPECT_EQ(r.lines[2], R"(ok ["12","345"])");

  // The answer is a pair: the schemes at index 0 and the list of kinds at index 1. The order of
  // both is checked, the kinds by their first and last entries, so adding a kind or a scheme means
  // changing the numbers here.
  const auto schemes = nlohmann::json::parse(r.lines[3].substr(3));
  std::vector<std::string> ids;
  for (const auto& s : schemes[0]) ids.push_back(s["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"general", "gov", "legal", "judgment", "medical", "finance",
                                           "hr", "education", "ecommerce"}));
  EXPECT_EQ(schemes[1].size(), 39u);
  EXPECT_EQ(schemes[1].front(), "Person");
  EXPECT_EQ(schemes[1].back(), "BizRegNo");
  EXPECT_EQ(schemes[0][0]["kinds"].size(), 38u);
}

// The --dialog answers are used up in order, one for each dialog that opens. The first export
// fails on the empty table before a dialog opens, so it prints one line and leaves in.vlmap for
// the import. The five calls after it print a dialog line and an answer each: 1 + 5 * 2 = 11
// lines.
TEST(VarloCliMapping, ExportAndImportAnswerTheirMessages) {
  Home home("mapping");
  const fs::path in = home.dir() / "in.vlmap", out = home.dir() / "out.vlmap",
                 empty = home.dir() / "empty.json", other = home.dir() / "other.json";
  // Written with the second name first; the exported file lists [人名1] before [人名2], so the order
  // of the input is not carried over.
  put(in, R"({"entries":{"[人名2]":"李四","[人名1]":"张三"}})");
  put(empty, R"({"entries":{}})");
  put(other, R"({"app":"x"})");
  const CliRun r = run_cli(home,
                           {"--models", "none", "--dialog", in.string(), "--dialog", out.string(),
                            "--dialog", empty.string(), "--dialog", other.string(), "--script", "-"},
                           {},
                           script_of({{{"cmd", "export_mapping"}},
                                      {{"cmd", "import_mapping"}},
                                      {{"cmd", "export_mapping"}},
                                      {{"cmd", "import_mapping"}},
                                      {{"cmd", "import_mapping"}},
                                      {{"cmd", "import_mapping"}}}));
  ASSERT_EQ(r.lines.size(), 11u) << r.stderr_text;
  EXPECT_EQ(r.lines[0], "err 映射表是空的：先脱敏一些内容再保存");
  EXPECT_EQ(r.lines[1], "dialog open ");
  EXPECT_EQ(r.lines[2], "ok 2");
  // Only the fixed start of the suggested file name is compared.
  EXPECT_TRUE(r.lines[3].starts_with("dialog save 映射表-20")) << r.lines[3];
  EXPECT_EQ(r.lines[4], "ok " + nlohmann::json(out.string()).dump());
  EXPECT_EQ(r.lines[6], "err 这个映射表是空的");
  EXPECT_EQ(r.lines[8], "err 这不是澜栖文鉴保存的映射表");
  EXPECT_EQ(r.lines[9], "dialog open ");
  EXPECT_EQ(r.lines[10], "ok null") << "no answer left: cancelled";
  EXPECT_EQ(read_file(out),
            R"({"app":"varlo-desensitize","entries":{"[人名1]":"张三","[人名2]":"李四"},"version":1})");
}

// A writer that the file-size limit kills in the middle of writing leaves the old file whole.
TEST(VarloCliFiles, AWriterKilledHalfWayLeavesTheOldFile) {
  // 65,536 bytes, four times the limit of 16,384 set below, so neither new file can be written in
  // full. The old files are far below the limit, so an unchanged one cannot be mistaken for a cut
  // one.
  const std::string big(64 * 1024, 'x');
  const std::string old_settings = std::string(kDefaultsLine).substr(3);
  Home home("killed");
  const fs::path settings = data_dir(home) / "settings.json", out = home.dir() / "out.vlmap",
                 in = home.dir() / "in.vlmap";
  put(settings, old_settings);
  put(out, "the old mapping file");
  put(in, nlohmann::json{{"entries", {{"[人名1]", big}}}}.dump());

  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;
    fs::path file;
    std::string old;
  };
  // Both cases share one home. The export case starts on the settings file that the first case
  // must have left whole.
  for (const Case& c : std::vector<Case>{
           {"save_settings",
            {},
            script_of({{{"cmd", "save_settings"}, {"args", {{"settings", {{"auto_update", true}, {"whitelist", big}}}}}}}),
            settings,
            old_settings},
           {"export_mapping",
            {"--dialog", in.string(), "--dialog", out.string()},
            script_of({{{"cmd", "import_mapping"}}, {{"cmd", "export_mapping"}}}),
            out,
            "the old mapping file"},
       }) {
    // prlimit sets the limit and then becomes the program it is given, so the limit holds for
    // varlo-cli and not for this test, which wrote the larger in.vlmap itself. It limits writing
    // only; importing that file still works.
    std::vector<std::string> args = {"/usr/bin/prlimit", "--fsize=16384", VARLO_CLI, "--home",
                                     home.dir().string(), "--models", "none"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"--script", "-"});
    const CliRun r = run_program(home, args, {}, c.script);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Checking for this
    // status proves that the run died while writing; without it, a save that was refused early
    // would also leave the old file and pass.
    EXPECT_EQ(r.status, 128 + SIGXFSZ) << c.what << " " << r.stderr_text;
    EXPECT_EQ(read_file(c.file), c.old) << c.what;
  }
}

}  // namespace
