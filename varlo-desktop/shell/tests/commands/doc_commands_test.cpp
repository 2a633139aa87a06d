/*
 * Opens, exports, restores and blacks out single documents, partly by direct calls and partly
 * through the dispatcher with JSON arguments as the page sends them. DialogHost stands in for the
 * file dialogs: a test queues the answers, and titles and proposed names are recorded for
 * comparison. Its during_save hook changes the open document while a save dialog is up, which
 * shows that an export checks the document again afterwards. Several tests also look at the size
 * of the mapping table, because a refused or cancelled export must not hand out placeholders.
 */
#include "commands/doc_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "commands/doc_names.h"
#include "commands/text_commands.h"
#include "models/image.h"
#include "core/mapping.h"
#include "pdf_fixtures.h"
#include "scratch.h"
#include "startup.h"
#include "base/utf8.h"
#include "documents/zip.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A host whose dialogs record their titles and proposals and answer from a queue; `during_save`
// runs while the save dialog is "open", as another command of the page would.
class DialogHost final : public Host {
 public:
  std::vector<std::string> titles, proposals;
  std::deque<std::optional<fs::path>> answers;
  std::function<void()> during_save;

  void emit(std::string_view, const nlohmann::json&) override {}
  std::optional<fs::path> pick_file(const std::vector<FileFilter>&) override { return next(); }
  std::optional<std::vector<fs::path>> pick_files(const std::vector<FileFilter>&) override {
    return std::nullopt;
  }
  std::optional<fs::path> pick_folder() override { return std::nullopt; }
  // The proposal is recorded before the hook runs and the answer is taken after it. The hook runs
  // on the exporting thread and opens or closes a document, so an export that kept the document
  // locked during the dialog would block itself here.
  std::optional<fs::path> save_file(const fs::path& folder, const std::string& name,
                                    const std::vector<FileFilter>&) override {
    proposals.push_back((folder / name).string());
    if (during_save) during_save();
    return next();
  }
  // Filter names are recorded for open dialogs only; the save dialog below records just its title
  // and its proposal.
  std::optional<fs::path> pick_file_titled(const std::string& title,
                                           const std::vector<FileFilter>& filters) override {
    titles.push_back(title);
    filter_names.push_back(filters.empty() ? "" : filters.front().name);
    return pick_file(filters);
  }
  std::optional<fs::path> save_file_titled(const std::string& title, const fs::path& folder,
                                           const std::string& name,
                                           const std::vector<FileFilter>& filters) override {
    titles.push_back(title);
    return save_file(folder, name, filters);
  }
  std::expected<std::optional<std::string>, std::string> read_clipboard() override {
    return std::nullopt;
  }
  std::expected<void, std::string> write_clipboard(const std::string&) override { return {}; }
  void notify(const std::string&, const std::string&) override {}
  std::expected<int, std::string> spawn(const std::vector<std::string>&, bool) override { return 0; }
  void restart() override {}
  std::optional<fs::path> data_dir() override { return std::nullopt; }
  std::optional<fs::path> log_dir() override { return std::nullopt; }
  std::optional<fs::path> resource_dir() override { return std::nullopt; }
  std::expected<void, std::string> register_shortcut(const Shortcut&, std::function<void()>) override {
    return {};
  }

  std::vector<std::string> filter_names;

 private:
  // An empty queue answers like a cancelled dialog, so a test that expects no dialog needs no
  // answers.
  std::optional<fs::path> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

struct Rig {
  // Declared before core, which is built with a reference to it and must be destroyed first.
  DialogHost host;
  Core core{host, 2};
  App& app = core.app;

  // Sends a command through the dispatcher and waits for its reply, which may come from another
  // thread. The result is "ok " plus the reply's JSON text, or "err " plus the message.
  std::string call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<std::string> out;
    EXPECT_TRUE(core.commands.dispatch(app, name, std::move(args), [&](const auto& r) {
      std::lock_guard l(mu);
      out = r ? "ok " + *r : "err " + r.error();
      // Notifying with the lock held keeps cv alive: the waiting caller cannot return and destroy
      // it before this lock is released.
      cv.notify_all();
    }));
    std::unique_lock l(mu);
    // The predicate also covers a reply that arrived before the wait began.
    cv.wait(l, [&] { return out.has_value(); });
    return *out;
  }
  std::size_t mapping_size() { return core.state.mapping.lock()->entries.size(); }
};

// Offsets count characters, and the end is exclusive: 张三 at the start of a text is 0 to 2,
// although it takes 6 bytes in UTF-8.
Span span(std::uint64_t start, std::uint64_t end, Kind kind = Kind::Person) {
  return Span{start, end, kind, Source::Rule};
}

// Builds a package with the document part alone. The paragraph goes into the XML unescaped, so it
// must not contain "&" or "<".
std::string docx(std::string_view paragraph) {
  const std::vector<zip::Entry> entries = {
      {"word/document.xml",
       "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>" +
           std::string(paragraph) + "</w:t></w:r></w:p></w:body></w:document>"}};
  return *zip::write(entries);
}

TEST(DocCommands, EachDialogCarriesItsTitle) {
  TempDir dir;
  const fs::path txt = dir.path() / "a.txt";
  write_file(txt, "张三");
  Rig r;
  // Only the first dialog gets a file; the later ones are cancelled. A cancelled dialog is not an
  // error, which is why the replies below are "ok null".
  r.host.answers = {txt, std::nullopt, std::nullopt, std::nullopt};
  EXPECT_TRUE(r.call("open_file").starts_with("ok {\"name\":\"a.txt\"")) << "opened the picked file";
  EXPECT_EQ(r.call("export_file", {{"spans", nlohmann::json::array()}}), "ok null");
  EXPECT_EQ(r.call("restore_file"), "ok null");
  // A text file is refused before a dialog opens, so the list of titles below has three entries
  // and not four.
  EXPECT_EQ(r.call("export_redacted", {{"spans", nlohmann::json::array()}}),
            "err 只有 PDF、扫描件和图片可以导出涂黑版");
  EXPECT_EQ(r.host.titles, (std::vector<std::string>{"选择要脱敏的文件", "保存脱敏后的文件",
                                                     "选择要还原的文件"}));
  EXPECT_EQ(r.host.filter_names,
            (std::vector<std::string>{"Word / Excel / PPT / PDF / 图片 / 文本",
                                      "Word / Excel / PPT / PDF / 图片 / 文本"}));
  EXPECT_EQ(r.host.proposals, std::vector<std::string>{(dir.path() / "a（脱敏）.txt").string()});
  EXPECT_EQ(r.mapping_size(), 0u) << "a cancelled export hands out no placeholder";
}

// The page may open or close a document while the save dialog of an export is up.
TEST(DocCommands, ExportChecksTheDocumentThatIsReallyWritten) {
  TempDir dir;
  fs::create_directory(dir.path() / "one");
  fs::create_directory(dir.path() / "two");
  const fs::path a = dir.path() / "one" / "a.txt", b = dir.path() / "two" / "b.txt";
  write_file(a, "张三在此");
  write_file(b, "李四在彼");
  Rig r;
  ASSERT_TRUE(load_file(r.app, a));

  // Opening b meanwhile: the copy would be b's masked text over b itself.
  r.host.during_save = [&] { ASSERT_TRUE(load_file(r.app, b)); };
  r.host.answers = {b};
  // The span 0 to 2 fits both four-character texts, so the refusal can come only from the check
  // against the source file and not from the range check.
  const std::vector<Span> spans{span(0, 2)};
  auto refused = export_file(r.app, spans);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kOverwriteSource);
  EXPECT_EQ(read_file(b), "李四在彼");
  EXPECT_EQ(r.mapping_size(), 0u);

  // Closing it meanwhile.
  r.host.during_save = [&] { r.core.state.doc.set(std::nullopt); };
  r.host.answers = {dir.path() / "out.txt"};
  auto closed = export_file(r.app, spans);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "没有打开的文件");
  EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));

  // Left alone, the same export goes through.
  r.host.during_save = nullptr;
  // The step before closed the document, so it has to be opened again. The table is still empty
  // after the two refusals, and the name therefore becomes [人名1].
  ASSERT_TRUE(load_file(r.app, a));
  r.host.answers = {dir.path() / "out.txt"};
  auto done = export_file(r.app, spans);
  ASSERT_TRUE(done && *done) << (done ? "cancelled" : done.error());
  EXPECT_EQ((*done)->count, 1u);
  EXPECT_EQ(read_file(dir.path() / "out.txt"), "[人名1]在此");
}

TEST(DocCommands, SpansOutsideTheTextChangeNothing) {
  TempDir dir;
  const fs::path a = dir.path() / "a.txt";
  write_file(a, "张三在此");  // 4 characters
  Rig r;
  ASSERT_TRUE(load_file(r.app, a));
  // The text has 4 characters of 3 bytes each. An end of 5 is therefore past it, and an end of 12
  // would pass if the check compared with the byte count.
  for (const std::vector<Span>& spans : std::vector<std::vector<Span>>{
           {span(0, 2), span(3, 5)},   // past the end
           {span(2, 1)},               // reversed
           {span(0, 12)},              // the text's byte count
       }) {
    r.host.answers = {dir.path() / "out.txt"};
    auto out = export_file(r.app, spans);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), kSpanOutOfRange);
    EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
    EXPECT_EQ(r.mapping_size(), 0u) << "the first, valid span must not reach the table either";
  }
  EXPECT_TRUE(r.host.proposals.empty()) << "refused before the dialog";
  // Spans that fit the first document but not the one opened during the dialog.
  const fs::path longer = dir.path() / "longer.txt", shorter = dir.path() / "b.txt";
  write_file(longer, "甲方张三，乙方李四");
  write_file(shorter, "王五");
  ASSERT_TRUE(load_file(r.app, longer));
  // The longer text has 9 characters, so 7 to 9 is exactly 李四 and passes the check before the
  // dialog. The text opened meanwhile has 2, so the range must be checked again before anything is
  // written.
  r.host.during_save = [&] { ASSERT_TRUE(load_file(r.app, shorter)); };
  r.host.answers = {dir.path() / "out.txt"};
  auto out = export_file(r.app, std::vector<Span>{span(7, 9)});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kSpanOutOfRange);
  EXPECT_FALSE(fs::exists(dir.path() / "out.txt"));
}

TEST(DocCommands, OpeningReportsEachFailureAndKeepsTheOpenDocument) {
  TempDir dir;
  const fs::path good = dir.path() / "good.docx", broken = dir.path() / "broken.docx";
  write_file(good, docx("王五"));
  // Begins with the signature of a zip entry, so the failure comes from reading the package and
  // not from the first bytes.
  write_file(broken, "PK\x03\x04 not a package");
  write_file(dir.path() / "scan.png", "\x89PNG");
  Rig r;
  auto opened = load_file(r.app, good);
  ASSERT_TRUE(opened) << opened.error();
  // ordered_json keeps the fields in the order they are written, which this comparison of whole
  // strings relies on. The paragraph's text is followed by two line breaks.
  EXPECT_EQ(nlohmann::ordered_json(*opened).dump(),
            R"({"name":"good.docx","kind":"Word","text":"王五\n\n","converted_from":null,"export_ext":"docx","ocr":false,"redactable":false,"pages":[]})");
  struct Case {
    fs::path path;
    std::string error;
  };
  // x.zip is not created: its extension alone is enough to refuse it.
  for (const Case& c : std::vector<Case>{
           {broken, "文件已损坏，或者不是 Office 文件"},
           {dir.path() / "x.zip", "不支持的文件类型：.zip"},
           {dir.path() / "scan.png",  // no OCR model in this rig
            "这是扫描件或图片，需要文字识别，但文字识别模型还没加载好，请稍后再试"},
       }) {
    auto failed = load_file(r.app, c.path);
    ASSERT_FALSE(failed) << c.path;
    EXPECT_TRUE(failed.error().starts_with(c.error)) << failed.error();
  }
  auto doc = r.core.state.doc.lock();
  ASSERT_TRUE(doc->has_value());
  // After three failed attempts the document opened first must still be in place, so a load may
  // replace it only once it has succeeded.
  EXPECT_EQ((*doc)->path, good);
}

// Base64 back to bytes, for checking page pictures.
std::string unbase64(std::string_view s) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    return c == '+' ? 62 : c == '/' ? 63 : -1;
  };
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  // Each character adds 6 bits, and a byte is taken from the top as soon as 8 are there. "TW"
  // gives 19 and 22, so acc is 19 * 64 + 22 = 1238; shifted right by the 4 bits left over, that is
  // 77, the letter M. Old bits shifted out of acc have already been used.
  for (char c : s) {
    const int v = value(c);
    // Ends at the padding "=" or at any other character outside the alphabet. The caller relies on
    // this, because its string still has the closing JSON quote.
    if (v < 0) break;
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  return out;
}

TEST(DocCommands, PagesOfAPdfWithItsTextLayer) {
  TempDir dir;
  const fs::path pdf = dir.path() / "合同（脱敏）.pdf";
  write_file(pdf, testing::make_pdf(
                      {{595, 842, {{72, 100, 12, "甲方：上海云帆信息科技有限公司，联系人张三，电话13900001111。"}}},
                       {300, 400, {{20, 60, 10, "第二页：乙方北京星河贸易有限公司，联系人李四。"}}}}));
  Rig r;
  auto info = load_file(r.app, pdf);
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(nlohmann::ordered_json(*info)["pages"].dump(), "[[595.0,842.0],[300.0,400.0]]");
  EXPECT_TRUE(info->redactable);

  struct Case {
    std::uint32_t asked;
    std::uint32_t width;
  };
  // The asked width is held between 200 and 2400: 0 and 50 become 200, 5000 becomes 2400, and 800
  // stays. The check allows one pixel of difference.
  for (const Case& c : {Case{50, 200}, Case{0, 200}, Case{800, 800}, Case{5000, 2400}}) {
    const std::string answer = r.call("page_image", {{"page", 0}, {"width", c.asked}});
    const std::string prefix = "ok \"data:image/jpeg;base64,";
    ASSERT_TRUE(answer.starts_with(prefix)) << answer.substr(0, 80);
    auto picture = image::decode(unbase64(answer.substr(prefix.size())));
    ASSERT_TRUE(picture) << picture.error();
    EXPECT_NEAR(picture->width, c.width, 1) << c.asked;
  }
  // Pages are numbered from 0 in the arguments but from 1 in the message, so page 2 of this
  // two-page file is reported as the third.
  EXPECT_EQ(r.call("page_image", {{"page", 2}, {"width", 300}}), "err 没有第 3 页");

  // Ranges in request order, an empty element for a range on no page or outside the text.
  const std::size_t zhang = info->text.find("张三");
  ASSERT_NE(zhang, std::string::npos) << info->text;
  // find() gives a byte offset, while ranges count characters. Counting the characters before the
  // match converts one into the other.
  const auto start = utf8::count(std::string_view(info->text).substr(0, zhang));
  const std::string boxes =
      r.call("span_boxes", {{"ranges", {{0, 0}, {start, start + 2}, {900, 901}, {start + 2, start}}}});
  const auto parsed = nlohmann::json::parse(boxes.substr(3));
  ASSERT_EQ(parsed.size(), 4u) << boxes;
  EXPECT_EQ(parsed[0], nlohmann::json::array());
  ASSERT_EQ(parsed[1].size(), 1u) << boxes;
  EXPECT_EQ(parsed[1][0][0], 0) << "on the first page";
  // The box is left, top, right and bottom as fractions of the page. With a width of 595 the sides
  // should be near 300 / 595 = 0.504 and 324 / 595 = 0.545.
  const auto rect = parsed[1][0][1];
  // 张三 are the 20th and 21st of the line's 12-point characters, which start 72 points in.
  EXPECT_NEAR(rect[0].get<double>(), (72 + 19 * 12) / 595.0, 0.01) << rect;
  EXPECT_NEAR(rect[2].get<double>(), (72 + 21 * 12) / 595.0, 0.01) << rect;
  EXPECT_LT(rect[1].get<double>(), 100 / 842.0) << "above the baseline";
  EXPECT_LT(rect[1].get<double>(), rect[3].get<double>());
  EXPECT_EQ(parsed[2], nlohmann::json::array());
  EXPECT_EQ(parsed[3], nlohmann::json::array());

  // The blacked-out copy drops earlier tags and keeps no text layer; a manual box on a page
  // that does not exist is ignored, one reaching past the edges is clamped.
  r.host.answers = {dir.path() / "out.pdf"};
  // 1e39 is larger than a float can hold, so the clamping is also tried with a value outside that
  // type's range. The reply's count of 1 covers the span alone; manual boxes are not counted.
  const std::string redacted = r.call(
      "export_redacted",
      {{"spans", {{{"start", start}, {"end", start + 2}, {"kind", "Person"}, {"source", "Rule"}}}},
       {"manual", {{7, {0.1, 0.1, 0.2, 0.2}}, {1, {-3.0, 0.5, 1e39, 2.0}}}}});
  EXPECT_EQ(redacted, "ok {\"path\":\"" + (dir.path() / "out.pdf").string() + "\",\"count\":1}");
  EXPECT_EQ(r.host.proposals.back(), (dir.path() / "合同（涂黑）.pdf").string());
  EXPECT_EQ(r.host.titles.back(), "保存涂黑版");
  const std::string text = testing::pdf_tool("pdftotext", read_file(dir.path() / "out.pdf"), " -");
  EXPECT_EQ(text.find("张三"), std::string::npos) << text;
  // 李四 is in no span, and its line, 60 points down a page of 400, lies above the manual box that
  // starts at half the height. Its absence therefore shows that the whole text layer is gone and
  // not just the covered words.
  EXPECT_EQ(text.find("李四"), std::string::npos) << text;
}

}  // namespace
}  // namespace varlo::shell
