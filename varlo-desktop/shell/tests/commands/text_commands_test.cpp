/*
 * Runs the text commands through a real dispatcher and compares their JSON answers, then looks at
 * the shared state behind them. Commit records originals and placeholders in the mapping, which
 * preview reads without changing, mapping lists, restore applies backwards and reset_session
 * empties. Detection uses the engine held in the same state and also depends on the open document.
 * Because the commands share this state, the order of calls within a test matters, and tests that
 * need a clean start build a new Rig.
 */
#include "commands/text_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "data_home.h"
#include "core/dispatcher.h"
#include "core/platform.h"
#include "scratch.h"
#include "recorded_host.h"
#include "scripted_host.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;
using Result = std::expected<std::string, std::string>;
using nlohmann::json;

// A dispatcher with every command, a scripted host whose lines are kept, and a fresh state.
struct Rig : testing::RecordedHost {
  AppState state;
  Dispatcher d{2};
  // app is built from host, state and d, so it has to stay declared after them: members are
  // initialised in declaration order, and host comes from the base class, which is built earlier
  // still.
  App app{host, state, d};

  Rig() { register_commands(d); }

  // Turns the dispatcher's callback into a plain return value. The callback refers to the local
  // promise, so this function must not return before the answer is set; get() does that waiting. A
  // command that never answers would therefore hang the test instead of failing it.
  Result call(std::string_view name, json args = json::object()) {
    std::promise<Result> answer;
    auto got = answer.get_future();
    EXPECT_TRUE(d.dispatch(app, name, std::move(args), [&](const Result& r) { answer.set_value(r); }))
        << name;
    return got.get();
  }
};

// Offsets count characters and the end is exclusive: span(3, 5) covers 李四 in 张三和李四.
json span(std::uint64_t start, std::uint64_t end, const char* kind = "Person") {
  return {{"start", start}, {"end", end}, {"kind", kind}, {"source", "Rule"}};
}

json text_and_spans(const std::string& text, std::vector<json> spans) {
  return {{"text", text}, {"spans", spans}};
}

TEST(TextCommands, PreviewNumbersLikeCommitWithoutRecordingAnything) {
  Rig rig;
  const json args = text_and_spans("张三和李四", {span(0, 2), span(3, 5)});
  const Result want =
      R"({"segments":[{"text":"张三","placeholder":"[人名1]","kind":"Person"},)"
      R"({"text":"和","placeholder":null,"kind":null},)"
      R"({"text":"李四","placeholder":"[人名2]","kind":"Person"}],"masked":"[人名1]和[人名2]"})";
  // The same preview is asked twice because a number handed out by the first call would show up as
  // [人名3] and [人名4] in the second.
  EXPECT_EQ(rig.call("preview", args), want);
  EXPECT_EQ(rig.call("preview", args), want) << "a preview hands out no numbers";
  EXPECT_EQ(rig.call("mapping"), Result("[]"));

  EXPECT_EQ(rig.call("commit", args), Result(R"("[人名1]和[人名2]")"));
  // The names are swapped here. 李四 now comes first in the text but keeps number 2, so numbers
  // follow the recorded table and not the position.
  EXPECT_EQ(rig.call("commit", text_and_spans("李四找张三", {span(0, 2), span(3, 5)})),
            Result(R"("[人名2]找[人名1]")"))
      << "a later commit reuses the placeholders";
  EXPECT_EQ(rig.call("mapping"), Result(R"([["[人名1]","张三"],["[人名2]","李四"]])"));
  // After the commit, the preview of a new name continues the numbering without taking it.
  EXPECT_EQ(rig.call("preview", text_and_spans("王五", {span(0, 2)})),
            Result(R"({"segments":[{"text":"王五","placeholder":"[人名3]","kind":"Person"}],"masked":"[人名3]"})"));
  // Still the two committed names: 王五 was shown as [人名3] but never entered.
  EXPECT_EQ(rig.state.mapping.lock()->entries.size(), 2u);
}

TEST(TextCommands, SpansOutsideTheTextAreRefusedAndChangeNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<json> spans;
    bool ok;
  };
  for (const Case& c : std::vector<Case>{
           {"within", "张三和李四", {span(0, 2), span(3, 5)}, true},
           {"empty span at the end", "张三", {span(2, 2)}, true},
           {"no spans", "张三", {}, true},
           // Offsets count characters, not bytes: "张三" is 6 bytes but 2 characters.
           {"past the last character", "张三", {span(0, 2), span(1, 3)}, false},
           {"byte length is not the limit", "张三", {span(0, 6)}, false},
           {"reversed", "张三和李四", {span(0, 2), span(4, 3)}, false},
           {"far past the end", "张三", {span(0, 2), span(5, 9)}, false},
           // An ill-formed byte counts as one character, as the engine counts it.
           {"ill-formed byte counted once", "\xFF张三", {span(1, 3)}, true},
           {"ill-formed byte: one past the end", "\xFF张三", {span(1, 4)}, false},
       }) {
    for (const char* command : {"preview", "commit"}) {
      // Each command gets its own Rig, so the checks for an empty table cannot be upset by an
      // earlier commit.
      Rig rig;
      const Result r = rig.call(command, text_and_spans(c.text, c.spans));
      if (c.ok) {
        EXPECT_TRUE(r.has_value()) << c.name << " " << command << ": " << r.error();
        continue;
      }
      EXPECT_EQ(r, std::unexpected(std::string(kSpanOutOfRange))) << c.name << " " << command;
      const Mapping& m = *rig.state.mapping.lock();
      // The refused cases with two spans begin with a valid one, so a command that checked while
      // masking would already have recorded 张三. The whole list has to be checked before the first
      // change.
      EXPECT_TRUE(m.entries.empty()) << c.name << ": the good span was not masked either";
      // The counter is checked apart from the entries, because a number used up without an entry
      // would leave a gap in later placeholders.
      EXPECT_EQ(m.counter(Kind::Person), 0u) << c.name;
    }
  }
}

// Rows are sorted by the bytes of the placeholder, not by number. [人名10] and [人名1] differ first
// where one has "0" (0x30) and the other "]" (0x5D), so number 10 comes before number 1. Ten names
// are the fewest that show this.
TEST(TextCommands, MappingRowsComeInByteOrderOfThePlaceholder) {
  Rig rig;
  std::string text;  // 名0名1…名9, two characters per name
  std::vector<json> spans;
  for (std::uint64_t i = 0; i < 10; ++i) {
    text += "名" + std::to_string(i);
    // Name i takes two characters, so it starts at 2i: 名0 is 0 to 2 and 名9 is 18 to 20.
    spans.push_back(span(2 * i, 2 * i + 2));
  }
  ASSERT_TRUE(rig.call("commit", text_and_spans(text, spans)));
  const Result rows = rig.call("mapping");
  ASSERT_TRUE(rows);
  const json j = json::parse(*rows);
  ASSERT_EQ(j.size(), 10u);
  EXPECT_EQ(j[0], json::array({"[人名10]", "名9"}));
  EXPECT_EQ(j[1], json::array({"[人名1]", "名0"}));
  EXPECT_EQ(j[2], json::array({"[人名2]", "名1"}));
}

TEST(TextCommands, RestoreUsesTheRunsTableUntilTheSessionIsReset) {
  Rig rig;
  ASSERT_TRUE(rig.call("commit", text_and_spans("张三和李四", {span(0, 2), span(3, 5)})));
  // The placeholders are altered as an outside editor might leave them: full-width brackets in
  // one, blanks inside the brackets in the other. Both are still recognised, while [人名3] has no
  // entry and stays as it is.
  const json restore = {{"text", "【人名1】 和 [ 人名2 ]，[人名3]"}};
  EXPECT_EQ(rig.call("restore", restore), Result(R"("张三 和 李四，[人名3]")"));

  rig.state.mapping.lock()->style = Style::Stars;  // as the settings might have set it
  EXPECT_EQ(rig.call("reset_session"), Result("null"));
  // With the table emptied, the same input comes back unchanged, odd brackets and blanks included.
  EXPECT_EQ(rig.call("restore", restore), Result(R"("【人名1】 和 [ 人名2 ]，[人名3]")"));
  EXPECT_EQ(rig.call("mapping"), Result("[]"));
  // Numbering also starts again: 王五 gets 1, although two names were numbered before the reset.
  EXPECT_EQ(rig.call("commit", text_and_spans("王五", {span(0, 2)})), Result(R"("[人名1]")"))
      << "a reset table masks with placeholders, whatever the style was";
}

TEST(TextCommands, UserReplacementMasksAndRestores) {
  Rig rig;
  // The blanks around the replacement are there to be trimmed; the masked text below has 甲公司
  // without them.
  EXPECT_EQ(rig.call("set_replacement", {{"kind", "Org"}, {"original", "星河科技"}, {"replacement", " 甲公司 "}}),
            Result("null"));
  // The user's own wording replaces the Org placeholder and takes no person number, so 张三 is still
  // [人名1]. Restoring works from the same entry in the other direction.
  EXPECT_EQ(rig.call("commit", text_and_spans("星河科技的张三", {span(0, 4, "Org"), span(5, 7)})),
            Result(R"("甲公司的[人名1]")"));
  EXPECT_EQ(rig.call("restore", {{"text", "甲公司的[人名1]"}}), Result(R"("星河科技的张三")"));
  const Result bad = rig.call("set_replacement", {{"kind", "Unknown"}, {"original", "a"}, {"replacement", "b"}});
  ASSERT_FALSE(bad.has_value());
  // Only the start of the message is compared, which is enough to show that the answer names the
  // argument and the command at fault.
  EXPECT_TRUE(bad.error().starts_with("invalid args `kind` for command `set_replacement`: ")) << bad.error();
}

// An entity model that answers fixed findings (or fails) and records what it saw.
class FixedNer : public Ner {
 public:
  // A set error wins over any findings. The doubtful spans are handed out only when the caller
  // passes a threshold; without one that list is empty.
  std::expected<NerFindings, std::string> detect(const CharText&, std::optional<float> threshold) override {
    if (error) return std::unexpected(*error);
    return NerFindings{found, threshold ? doubtful : std::vector<Span>{}};
  }
  std::vector<Span> found, doubtful;
  std::optional<std::string> error;
};

TEST(TextCommands, DetectAnswersFindingsWithLabelsAndCharacterTexts) {
  Rig rig;
  // The model put in here finds nothing, so both findings in the answer come from the rules. The
  // bad byte is character 0, which puts 张三 at 1 to 3 and the eleven digits at 5 to 16.
  rig.state.engine.lock()->ner = std::make_unique<FixedNer>();
  // The ill-formed first byte is one character: the finding's text is taken from characters.
  EXPECT_EQ(rig.call("detect", {{"text", "\xFF张三电话13912345678"}}),
            Result(R"([{"start":1,"end":3,"kind":"Person","label":"人名","source":"Rule","text":"张三"},)"
                   R"({"start":5,"end":16,"kind":"Phone","label":"手机号","source":"Rule","text":"13912345678"}])"));

  // The cast holds because this test installed a FixedNer above. A model error becomes the answer
  // of the whole command; findings from the rules are not sent in its place.
  static_cast<FixedNer*>(rig.state.engine.lock()->ner.get())->error = "模型运行失败";
  EXPECT_EQ(rig.call("detect", {{"text", "张三"}}), std::unexpected(std::string("模型运行失败")));
}

TEST(TextCommands, HardWrappedLinesAreJoinedExceptInAnOpenDocumentsOwnText) {
  // Joined, the two lines hold one card number; kept apart, they do not.
  const std::string text = "卡号6222021234\n56789012";
  // The expected spans come from an engine of the test's own, run with the flag on and off, so the
  // cases check only which way detect_spans decides and not what the rules find.
  Engine reference;
  const auto joined = reference.detect_with(text, true);
  const auto apart = reference.detect_with(text, false);
  ASSERT_TRUE(joined && apart);
  ASSERT_NE(*joined, *apart) << "the fixture must tell the flag";

  struct Case {
    const char* name;
    std::optional<FileKind> open;
    std::string doc_text;
    bool plain;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing open", std::nullopt, "", true},
           {"the PDF's own text", FileKind::Pdf, text, false},
           {"the Word document's own text", FileKind::Word, text, false},
           {"a PDF whose text differs by one character", FileKind::Pdf, "卡号6222021234\n56789013", true},
           {"a text file's own text", FileKind::Text, text, true},
       }) {
    Rig rig;
    // A document is set only when the case names a kind, which leaves the first case with nothing
    // open.
    if (c.open) {
      OfficeDoc doc;
      doc.kind = *c.open;
      doc.text = c.doc_text;
      rig.state.doc.set(OpenDoc{"/tmp/x", std::move(doc)});
    }
    const auto got = detect_spans(rig.state, text);
    ASSERT_TRUE(got) << c.name;
    // Lines are kept apart only if a PDF or Word document is open and its text equals the given
    // text exactly. One changed digit, a text file or no document at all leads to joining.
    EXPECT_EQ(*got, c.plain ? *joined : *apart) << c.name;
  }
}

TEST(TextCommands, CloseFileDropsTheDocument) {
  Rig rig;
  // Closing is allowed with nothing open and gives the same answer, so a caller need not ask
  // first.
  EXPECT_EQ(rig.call("close_file"), Result("null")) << "nothing open";
  rig.state.doc.set(OpenDoc{"/tmp/x.pdf", OfficeDoc{}});
  EXPECT_EQ(rig.call("close_file"), Result("null"));
  EXPECT_FALSE(rig.state.doc.lock()->has_value());
}

TEST(TextCommands, RevealShowsWithoutOpeningTheFile) {
  varlo::testing::TempDir scratch;
  // The leading dash, the blank and the Chinese characters would cause trouble as a bare command
  // argument, as an option or a split word; the expected lines carry the path as a URI.
  const fs::path folder = scratch.path() / "-文件 夹";
  fs::create_directories(folder);
  const fs::path file = folder / "a.docx";
  varlo::testing::write_file(file, "x");
  const std::string folder_uri = file_uri(folder), file_uri_text = file_uri(file);
  const std::string show = "spawn dbus-send --session --print-reply --reply-timeout=3000 "
                           "--dest=org.freedesktop.FileManager1 --type=method_call "
                           "/org/freedesktop/FileManager1 org.freedesktop.FileManager1.ShowItems "
                           "array:string:";
  struct Case {
    const char* name;
    fs::path path;
    bool file_manager_fails;
    std::vector<std::string> lines;
  };
  for (const Case& c : std::vector<Case>{
           {"a folder opens", folder, false, {"spawn xdg-open " + folder_uri}},
           {"a file is shown selected", file, false, {show + file_uri_text + " string:"}},
           {"without a file manager, the file's folder opens", file, true,
            {show + file_uri_text + " string:", "spawn xdg-open " + folder_uri}},
           {"a missing path is still shown", folder / "gone.txt", false,
            {show + file_uri(folder / "gone.txt") + " string:"}},
       }) {
    Rig rig;
    // A failing dbus-send stands for a desktop without a file manager on the bus. The command then
    // opens the containing folder.
    if (c.file_manager_fails) rig.host.set_exit_status("dbus-send", 1);
    EXPECT_EQ(rig.call("reveal", {{"path", c.path.string()}}), Result("null")) << c.name;
    // The complete list of lines is compared, so an additional xdg-open on the file itself would
    // fail the case.
    EXPECT_EQ(rig.lines, c.lines) << c.name;
  }
}

TEST(TextCommands, SaveDictAppliesStoresAndAnswersAFailedWrite) {
  testing::DataHome h;
  // This sequence shares one DataHome, and every step builds on the dictionary and file left by
  // the one before.
  EXPECT_EQ(h.call("save_dict", {{"text", "张三,人名\n"}}), "ok null");
  EXPECT_EQ(varlo::testing::read_file(h.file("dict.txt")), "张三,人名\n") << "the folder is created";
  EXPECT_EQ(h.call("get_dict"), R"(ok "张三,人名\n")");

  // Saving an empty text is a real save: the file stays, with no content, and the entries in the
  // engine are cleared.
  EXPECT_EQ(h.call("save_dict", {{"text", ""}}), "ok null");
  EXPECT_TRUE(fs::exists(h.file("dict.txt")));
  EXPECT_EQ(varlo::testing::read_file(h.file("dict.txt")), "");
  EXPECT_TRUE(h.state.engine.lock()->dict.entries().empty());

  // A folder where the file should be: the write fails, the dictionary is in force anyway.
  fs::remove(h.file("dict.txt"));
  // The child folder makes this directory non-empty, so it cannot be swept away like an empty one
  // to make room for the file.
  fs::create_directories(h.file("dict.txt") / "x");
  const std::string answer = h.call("save_dict", {{"text", "李四,人名"}});
  EXPECT_TRUE(answer.starts_with("err ")) << answer;
  EXPECT_EQ(h.call("get_dict"), R"(ok "李四,人名")");
  // The source "User" shows that the finding comes from the dictionary that could not be stored,
  // not from a built-in rule.
  EXPECT_EQ(h.call("detect", {{"text", "李四"}}),
            R"(ok [{"start":0,"end":2,"kind":"Person","label":"人名","source":"User","text":"李四"}])");
}

}  // namespace
}  // namespace varlo::shell
