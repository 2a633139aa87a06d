/*
 * Checks how dictionary text becomes the engine's word list, first by parsing into a bare Dict,
 * then through load_dict with a file in a temporary data home. The loading tests look at two
 * results that must agree: the entries in the engine and the raw text kept in the state.
 */
#include "app/dict_store.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "data_home.h"

namespace varlo::shell {
namespace {

using testing::DataHome;
using Entries = std::vector<std::pair<std::string, Kind>>;

Entries engine_dict(AppState& state) { return state.engine.lock()->dict.entries(); }

TEST(ApplyDict, ReplacesTheWholeDictionary) {
  Dict dict;
  apply_dict(dict, "旧词\t人名\n");
  // Both comma widths and the tab separate word from kind, blanks around either are trimmed, and a
  // third field is ignored. Blank lines and a line without a word give no entry. "ip" is not taken
  // as a kind, so that word becomes Custom, and "#" starts an ordinary word, not a comment.
  apply_dict(dict, "张三，人名\r\n\r\n  李四 ,\xE3\x80\x80手机号 ,x\n,人名\n王五\tip\n#注释");
  EXPECT_EQ(dict.entries(), (Entries{{"张三", Kind::Person},
                                     {"李四", Kind::Phone},
                                     {"王五", Kind::Custom},
                                     {"#注释", Kind::Custom}}));
  apply_dict(dict, "");
  EXPECT_TRUE(dict.entries().empty());
}

TEST(LoadDict, TheFileFeedsTheEngineAndTheStoredText) {
  DataHome h;
  const std::string text = "张三\t人名\r\n某某项目\n";
  h.put(kDictFileName, text);
  ASSERT_EQ(dict_path(h.app), h.file("dict.txt"));
  load_dict(h.app);
  EXPECT_EQ(engine_dict(h.state), (Entries{{"张三", Kind::Person}, {"某某项目", Kind::Custom}}));
  EXPECT_EQ(h.state.dict_text.get(), text) << "kept byte for byte, line ends included";
}

TEST(LoadDict, AnUnusableFileLeavesTheDictionaryEmpty) {
  struct Case {
    const char* what;
    void (*make)(const DataHome&);
  };
  for (const Case& c : std::initializer_list<Case>{
           {"no file", [](const DataHome&) {}},
           {"not UTF-8", [](const DataHome& h) { h.put(kDictFileName, "\xD5\xC5\xC8\xFD\n"); }},
           {"a folder", [](const DataHome& h) { std::filesystem::create_directories(h.file(kDictFileName)); }},
       }) {
    // A new home for each case, so no file or entry carries over from the one before.
    DataHome h;
    c.make(h);
    load_dict(h.app);
    EXPECT_TRUE(engine_dict(h.state).empty()) << c.what;
    EXPECT_EQ(h.state.dict_text.get(), "") << c.what;
  }
}

TEST(LoadDict, RunsInTheSettingsPhaseOfStartUp) {
  DataHome h;
  h.put(kDictFileName, "李四");
  // load_dict is not called here; the entry can only come from the step registered for this phase.
  h.core.commands.run_start_steps(h.app, StartPhase::Settings);
  EXPECT_EQ(engine_dict(h.state), (Entries{{"李四", Kind::Custom}}));
}

}  // namespace
}  // namespace varlo::shell
