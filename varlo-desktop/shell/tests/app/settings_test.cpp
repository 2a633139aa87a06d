/*
 * Follows the settings record from text into force: parsed under a depth limit, written back as
 * pretty text, loaded from the data folder with the Region migration, and applied to the engine
 * and the mapping. Tests that need files or state build their own DataHome, so nothing carries
 * over from one to the next. Stored files are mostly compared as text rather than as parsed
 * values, so layout and field order count too. The save tests go through the command by name and
 * see the answer its caller would get.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_home.h"
#include "scratch.h"

namespace varlo::shell {
namespace {

using testing::DataHome;
using varlo::testing::read_file;

// The record a first start writes: the defaults after the Region migration.
constexpr std::string_view kMigratedDefaults = R"({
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

// A changed default in Settings reaches this value by itself, but the literal above has to be
// edited by hand. IsPrettyInFieldOrderAndReadsBack fails when the two drift apart.
Settings migrated_defaults() {
  Settings s;
  s.disabled_kinds = {Kind::Region};
  s.known_kinds = {Kind::Region};
  return s;
}

// An object needs auto_update and may leave out the other fields, while unknown keys are ignored.
// An array is read by position: it may stop early, but neither zero nor eleven elements pass.
// Accepted texts are only tested for being read; DefaultsFillWhatIsMissing looks at the values.
TEST(SettingsReader, AcceptsWhatTheRecordAllowsAndRefusesTheRest) {
  struct Case {
    const char* text;
    const char* error;  // a part of the error; null when the text must be read
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"({"auto_update":false})", nullptr},
           {R"( {"strict":true,"extra":[1,2],"auto_update":true,"scheme":"my:甲"} )", nullptr},
           {R"([false])", nullptr},
           {R"([true,["Person"],"gov","Stars"])", nullptr},
           {R"({"auto_update":true,"custom_rules":[{"name":"工号","pattern":"A\\d+","kind":"OtherId"}]})", nullptr},
           {R"({"auto_update":true,"my_schemes":[{"name":"甲","kinds":["Person"],"style":"Partial"}]})", nullptr},
           {R"({"strict":true,"custom_rules":[],"my_schemes":[]})", "missing field `auto_update` in struct Settings"},
           {R"({"auto_update":true,"strict":null})", "expected a boolean, found null at `strict` in struct Settings"},
           {R"({"auto_update":true,"auto_update":false})", "duplicate field `auto_update`"},
           {R"({"auto_update":true,"style":"Bold"})", "unknown variant `Bold`"},
           {R"({"auto_update":true,"disabled_kinds":["Region","Nope"]})", "unknown variant `Nope` of enum Kind"},
           {R"({"auto_update":true,"custom_rules":[{"name":"x","pattern":"\\d+","kind":"Planet"}]})", "unknown variant `Planet`"},
           {R"({"auto_update":true,"custom_rules":[{"name":"x","pattern":"\\d+"}]})", "missing field `kind` in struct CustomRule"},
           {R"({"auto_update":true,"my_schemes":[{"name":"甲","kinds":[]}]})", "missing field `style` in struct MyScheme"},
           {R"([])", "invalid length 0, expected struct Settings with 10 elements"},
           {R"([true,[],"general","Placeholder","",[],[],false,[],true,1])", "invalid length 11"},
           {R"({"auto_update":true} {})", "parse error"},
           {R"("auto_update")", "invalid type: a string, expected struct Settings"},
       }) {
    const auto s = settings_from_text(c.text);
    if (!c.error) {
      // Streamed operands are evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(s.has_value()) << c.text << "\n" << s.error();
    } else {
      // Has to be the fatal form, because the next line calls error(), which must not be called on
      // a result that holds a value.
      ASSERT_FALSE(s.has_value()) << c.text;
      EXPECT_NE(s.error().find(c.error), std::string::npos) << c.text << "\n" << s.error();
    }
  }
}

TEST(SettingsReader, DeepNestingIsRefusedBeforeParsing) {
  // A depth of 3 gives "[[[]]]".
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  struct Case {
    std::string text;
    bool within;
  };
  // The first two cases sit on either side of the limit. In the third, two objects around
  // kMaxJsonDepth - 1 arrays make kMaxJsonDepth + 1 levels, so objects and arrays count together.
  // In the last, the escaped quote keeps the string open and only the outer array counts.
  for (const Case& c : std::vector<Case>{
           {nested(kMaxJsonDepth), true},
           {nested(kMaxJsonDepth + 1), false},
           {"{\"a\":{\"b\":" + nested(kMaxJsonDepth - 1) + "}}", false},
           {"[\"" + std::string(100, '[') + "\\\"[\"]", true},  // brackets inside strings
       }) {
    EXPECT_EQ(json_nesting_within(c.text, kMaxJsonDepth), c.within) << c.text;
  }
  // The nesting sits under a key the record does not know, which would otherwise be ignored like
  // "extra" in the first test. The exact error shows that depth alone stopped it.
  const auto deep = settings_from_text(R"({"auto_update":true,"x":)" + nested(1000) + "}");
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "nested too deeply");
}

TEST(SettingsReader, DefaultsFillWhatIsMissing) {
  auto s = settings_from_text(R"({"auto_update":false,"whitelist":"甲"})");
  ASSERT_TRUE(s) << s.error();
  // Bare defaults, not migrated_defaults(): parsing does not run the Region migration,
  // get_settings does.
  Settings want;
  want.auto_update = false;
  want.whitelist = "甲";
  EXPECT_EQ(*s, want);
  // Four elements fill auto_update, disabled_kinds, scheme and style in that order, and the fields
  // after them keep their defaults.
  auto a = settings_from_text(R"([true,["Person"],"gov","Stars"])");
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(a->disabled_kinds, std::vector<Kind>{Kind::Person});
  EXPECT_EQ(a->scheme, "gov");
  EXPECT_EQ(a->style, Style::Stars);
  EXPECT_TRUE(a->auto_report);
}

TEST(SettingsFile, IsPrettyInFieldOrderAndReadsBack) {
  EXPECT_EQ(settings_file_text(migrated_defaults()), kMigratedDefaults);

  Settings s;
  s.whitelist = "北京\n\"上海\"";
  s.custom_rules = {{"工号", "A\\d{4}", Kind::OtherId}};
  s.my_schemes = {{"我的", {Kind::Person, Kind::Phone}, Style::Stars, "", {}}};
  const std::string text = settings_file_text(s);
  // Chinese text is written as it is, while the line break and the quotes are escaped. The C++
  // literal escapes those escapes once more.
  EXPECT_NE(text.find("  \"whitelist\": \"北京\\n\\\"上海\\\"\",\n"), std::string::npos) << text;
  // Indentation grows by two spaces a level, and the single backslash of the pattern is doubled in
  // the file.
  EXPECT_NE(text.find("  \"custom_rules\": [\n    {\n      \"name\": \"工号\",\n      \"pattern\": "
                      "\"A\\\\d{4}\",\n      \"kind\": \"OtherId\"\n    }\n  ],\n"),
            std::string::npos)
      << text;
  auto back = settings_from_text(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

// The migration switches Region off once and notes it in known_kinds. A record that already lists
// Region there keeps the user's choice, so "Region known and on" stays on and its file stays as
// short as it was.
TEST(GetSettings, WritesTheFileOnlyWhenTheMigrationChangedIt) {
  struct Case {
    const char* what;
    std::optional<std::string> on_disk;
    Settings want;
    bool rewritten;
  };
  Settings off = migrated_defaults();
  off.auto_update = false;
  Settings region_on;
  region_on.known_kinds = {Kind::Region};
  // Holds the same values as kMigratedDefaults in another layout, so a needless rewrite would show
  // up as changed bytes.
  const std::string migrated_compact =
      R"({"auto_update":true,"disabled_kinds":["Region"],"scheme":"general","style":"Placeholder",)"
      R"("whitelist":"","custom_rules":[],"my_schemes":[],"strict":false,"known_kinds":["Region"],"auto_report":true})";
  for (const Case& c : std::vector<Case>{
           {"no file", std::nullopt, migrated_defaults(), true},
           {"only auto_update", R"({"auto_update":false})", off, true},
           {"Region known and on", R"({"auto_update":true,"known_kinds":["Region"]})", region_on, false},
           {"Region disabled, not yet known", R"({"auto_update":true,"disabled_kinds":["Region"]})",
            migrated_defaults(), true},
           {"already migrated", migrated_compact, migrated_defaults(), false},
       }) {
    DataHome h;
    if (c.on_disk) h.put(kSettingsFileName, *c.on_disk);
    EXPECT_EQ(get_settings(h.app), c.want) << c.what;
    const std::string after = read_file(h.file(kSettingsFileName));
    // A rewritten file must have the pretty form with the fields filled in, and an untouched one
    // must keep its very bytes.
    if (c.rewritten) EXPECT_EQ(after, settings_file_text(c.want)) << c.what;
    else EXPECT_EQ(after, *c.on_disk) << c.what;
    EXPECT_FALSE(std::filesystem::exists(h.file(kSettingsBackupName))) << c.what;
  }
}

TEST(GetSettings, AnUnreadableFileIsKeptAsideBeforeTheDefaultsReplaceIt) {
  // In order: a null where a boolean belongs, no auto_update, bytes that are not UTF-8, and a text
  // cut off before its closing brace. The first two carry a custom rule the user would lose if the
  // defaults simply replaced the file.
  for (const std::string& bad : {
           std::string(R"({"auto_update":true,"strict":null,"custom_rules":[{"name":"a","pattern":"b","kind":"Person"}]})"),
           std::string(R"({"custom_rules":[{"name":"a","pattern":"b","kind":"Person"}]})"),
           std::string("{\"auto_update\":true,\"whitelist\":\"\xD5\xC5\"}"),  // not UTF-8
           std::string(R"({"auto_update":true)"),
       }) {
    DataHome h;
    h.put(kSettingsFileName, bad);
    // A backup from an earlier failure must give way to the new one, or the move would fail and
    // the bad file would stay in place.
    h.put(kSettingsBackupName, "an older backup");
    EXPECT_EQ(get_settings(h.app), migrated_defaults()) << bad;
    EXPECT_EQ(read_file(h.file(kSettingsBackupName)), bad);
    EXPECT_EQ(read_file(h.file(kSettingsFileName)), kMigratedDefaults) << bad;
  }
}

TEST(GetSettings, WhenTheFileCannotBeKeptAsideItIsNotOverwritten) {
  DataHome h;
  const std::string bad = R"({"auto_update":"yes"})";
  h.put(kSettingsFileName, bad);
  // A non-empty folder under the backup name makes the move fail.
  std::filesystem::create_directories(h.file(kSettingsBackupName) / "x");
  // The caller still gets usable settings, but they are not written, since the unreadable file is
  // the only copy of what the user had.
  EXPECT_EQ(get_settings(h.app), migrated_defaults());
  EXPECT_EQ(read_file(h.file(kSettingsFileName)), bad);
}

TEST(ApplySettings, PutsEachPartIntoForce) {
  DataHome h;
  Settings s;
  s.strict = true;
  // The repeated Region must reach the engine as given; the list is neither sorted nor stripped of
  // duplicates.
  s.disabled_kinds = {Kind::Region, Kind::Date, Kind::Region};
  // Windows line ends, an empty line and spaces around a name: two entries must remain, both
  // trimmed.
  s.whitelist = "北京\r\n\r\n  某某公司  \r\n";
  // The first pattern is only spaces and the second does not compile. Neither may keep the third
  // from coming into force.
  s.custom_rules = {{"空", "  ", Kind::Custom}, {"坏", "(", Kind::Custom}, {"工号", "GH\\d{4}", Kind::OtherId}};
  apply_settings(h.state, s);
  EXPECT_TRUE(h.state.strict.load());
  auto engine = h.state.engine.lock();
  EXPECT_EQ(engine->disabled, s.disabled_kinds);
  EXPECT_EQ(engine->whitelist(), (std::vector<std::string>{"北京", "某某公司"}));
  ASSERT_EQ(engine->custom_rules().size(), 1u) << "blank and broken rules are not in force";
  EXPECT_EQ(engine->custom_rules()[0].kind, Kind::OtherId);
}

TEST(ApplySettings, TheMappingIsRebuiltOnlyWhenTheStyleChanges) {
  DataHome h;
  {
    // The block lets go of the lock before apply_settings, which has to work on the same mapping.
    auto m = h.state.mapping.lock();
    m->placeholder(Kind::Person, "张三");  // [人名1], recorded
    m->style = Style::Partial;
    m->placeholder(Kind::Person, "李四");  // a Partial form, known only to the forward map
  }
  Settings s;
  s.style = Style::Partial;
  apply_settings(h.state, s);
  // Both names are still in the forward map, so a save that leaves the style alone does not
  // disturb forms already handed out.
  EXPECT_EQ(h.state.mapping.lock()->forward.size(), 2u) << "same style: untouched";

  s.style = Style::Placeholder;
  apply_settings(h.state, s);
  auto m = h.state.mapping.lock();
  EXPECT_EQ(m->style, Style::Placeholder);
  EXPECT_EQ(m->forward.size(), 1u) << "the unrecorded Partial form is forgotten";
  EXPECT_EQ(m->placeholder(Kind::Person, "张三"), "[人名1]");
  // Numbering goes on from the recorded entries: one person is left, so the next new name gets 2.
  EXPECT_EQ(m->placeholder(Kind::Person, "王五"), "[人名2]");
}

// A record that cannot be read must change neither the state nor the disk, which is why both are
// looked at before the good record is sent.
TEST(SaveSettings, AppliesThenWritesAndAnswersArgumentErrors) {
  DataHome h;
  EXPECT_EQ(h.call("save_settings", nlohmann::json::object()),
            "err invalid args `settings` for command `save_settings`: command save_settings "
            "missing required key settings");
  EXPECT_EQ(h.call("save_settings", {{"settings", {{"auto_update", true}, {"strict", nullptr}}}}),
            "err invalid args `settings` for command `save_settings`: expected a boolean, found null "
            "at `strict` in struct Settings");
  EXPECT_FALSE(h.state.strict.load());
  EXPECT_FALSE(std::filesystem::exists(h.file(kSettingsFileName))) << "nothing written";

  const nlohmann::json record = {{"auto_update", false}, {"strict", true}, {"whitelist", "甲"},
                                 {"custom_rules", {{{"name", "空"}, {"pattern", ""}, {"kind", "Custom"}}}}};
  EXPECT_EQ(h.call("save_settings", {{"settings", record}}), "ok null");
  EXPECT_TRUE(h.state.strict.load());
  const auto saved = settings_from_text(read_file(h.file(kSettingsFileName)));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->whitelist, "甲");
  EXPECT_EQ(saved->custom_rules.size(), 1u) << "a blank rule is stored, just not in force";
  // The record sent had no known_kinds, yet the answer shows Region switched off and known, so the
  // migration has run by the time the settings are read back. The answer is compact, unlike the
  // file.
  EXPECT_EQ(h.call("get_settings"),
            R"(ok {"auto_update":false,"disabled_kinds":["Region"],"scheme":"general","style":"Placeholder",)"
            R"("whitelist":"甲","custom_rules":[{"name":"空","pattern":"","kind":"Custom"}],"my_schemes":[],)"
            R"("strict":true,"known_kinds":["Region"],"auto_report":true})");
}

// Applying comes first and is not undone when the write fails, so the caller gets an error while
// strict is already on.
TEST(SaveSettings, AFailedWriteIsAnsweredButTheSettingsAreInForce) {
  DataHome h;
  // A file where the data folder should be.
  std::filesystem::create_directories(h.home.path() / "data");
  varlo::testing::write_file(h.data(), "x");
  const std::string answer = h.call("save_settings", {{"settings", {{"auto_update", true}, {"strict", true}}}});
  EXPECT_TRUE(answer.starts_with("err ")) << answer;
  EXPECT_NE(answer.find("(os error "), std::string::npos) << answer;
  EXPECT_TRUE(h.state.strict.load());
}

}  // namespace
}  // namespace varlo::shell
