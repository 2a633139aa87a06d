// The document commands through the built varlo-cli, on small files each test makes: opening
// every kind, the names proposed for copies, the refusal to write over the source, a masked copy
// restored, and the blacked-out copy of a scan read again by text recognition.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_run.h"
#include "models/image.h"
#include "legacy_writer.h"
#include "ocr_render.h"
#include "pdf_fixtures.h"
#include "base/utf8.h"
#include "documents/zip.h"

namespace varlo::cli_test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The complete answer line with its "err " prefix, so that tests can compare it to a line of
// output as it stands.
const std::string kOverwrite = "err 不能覆盖原文件，请换一个文件名";

// `ocr` is for the tests that open an image and need its text read; the others leave it false.
// Either way the variables override inherited ones of the same name.
CliRun run(const Home& home, const std::vector<std::string>& args, const std::string& script = "",
           bool ocr = false) {
  // The synthetic entity model loads in a moment; recognition needs the real OCR models.
  return run_cli(VARLO_CLI, home, args,
                 {{"VARLO_NER_MODELS", VARLO_TEST_NER_MODEL},
                  {"VARLO_OCR_MODELS", ocr ? VARLO_OCR_MODELS : VARLO_TEST_OCR_MODELS}},
                 script);
}

// Each call yields one complete line of the script, and a script is built by joining the results.
// The commands run in that order within one process, so a later one works on the document an
// earlier one opened.
std::string cmd(const std::string& name, const json& args = json::object()) {
  return json{{"cmd", name}, {"args", args}}.dump() + "\n";
}

// Creates no folders, so the target's folder has to exist; the tests write straight into the home
// folder.
void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// The paragraph is placed in the XML without escaping, so a text with `<` or `&` would not give a
// well-formed document.
std::string docx(std::string_view paragraph) {
  const std::vector<zip::Entry> entries = {
      {"word/document.xml",
       "<?xml version=\"1.0\"?><w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>" +
           std::string(paragraph) + "</w:t></w:r></w:p></w:body></w:document>"}};
  return *zip::write(entries);
}

// The lines a run printed after the model-loading thread's event.
std::vector<std::string> after_start(const CliRun& r) {
  // Needed by the runs that load models. Those started with `--models none` index `r.lines`
  // directly.
  std::vector<std::string> out;
  for (const auto& l : r.lines)
    if (l != "event model-status null") out.push_back(l);
  return out;
}

// An "err" line is recorded as a test failure with its text and gives a null value, so the message
// is seen rather than a JSON parse error.
json answer_of(const std::string& line) {
  EXPECT_TRUE(line.starts_with("ok ")) << line;
  return line.starts_with("ok ") ? json::parse(line.substr(3)) : json();
}

// Characters [start, end) of `text` that hold `value`, white space in the text skipped (text
// recognition may put a blank between characters).
std::optional<std::pair<std::size_t, std::size_t>> find_chars(std::string_view text,
                                                              std::string_view value) {
  // Both strings are decoded first because spans count characters, not bytes; a Chinese character
  // takes three bytes in UTF-8.
  const auto chars = utf8::decode(text), want = utf8::decode(value);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    std::size_t j = i, k = 0;
    while (j < chars.size() && k < want.size()) {
      // For the value 张伟 in `姓名：张 伟` the match starts at 3, skips the blank at 4 and ends behind
      // 5, which gives {3, 6}. A blank is skipped only after the first character has matched, so a
      // span does not begin with white space, and the blanks inside it are covered.
      if (chars[j] == want[k]) ++k;
      else if (!(k > 0 && utf8::is_space(chars[j]))) break;
      ++j;
    }
    if (k == want.size()) return std::pair{i, j};
  }
  return std::nullopt;
}

// Lets a text from recognition be searched for a value with plain find(), wherever blanks were put
// between its characters.
std::string without_spaces(std::string_view s) {
  std::string out;
  for (char32_t c : utf8::decode(s))
    if (!utf8::is_space(c)) utf8::append(out, c);
  return out;
}

// A PDF with a text layer of `pages` pages, long enough not to pass for a scan.
std::string text_pdf(int pages = 1) {
  // The page sizes differ, 595 by 842 and 420 by 595, so a test can tell the pages apart and see
  // their order. Any `pages` above 1 gives these two.
  std::vector<testing::PageSpec> specs = {
      {595, 842, {{72, 100, 12, "甲方：上海云帆信息科技有限公司，联系人王五，电话13900001111。"}}}};
  if (pages > 1) specs.push_back({420, 595, {{40, 60, 12, "第二页：乙方北京星河贸易有限公司，联系人赵六。"}}});
  return testing::make_pdf(specs);
}

// A one-page scan of a staff form, drawn at test time.
std::string scan_png() {
  const RgbImage page = testing::render_page(
      1000, 400,
      {{"员工登记表", 80, 80}, {"姓名：张伟", 80, 160}, {"手机：13812345678", 80, 240},
       {"身份证号：310101199003071230", 80, 320}},
      36);
  // A failed encoding becomes an empty string, which the callers check before they use the
  // picture.
  return image::encode_png(page).value_or("");
}

TEST(VarloCliDocs, OpensEachKindAndReportsRecognitionProgress) {
  Home home("doc-open");
  const fs::path d = home.dir();
  put(d / "a.txt", "张三的电话13812345678");
  put(d / "b.docx", docx("甲方：张三"));
  put(d / "c.doc", testing::doc_file({{testing::utf16("乙方：李四"), false}}));
  put(d / "d.pdf", text_pdf(2));
  const std::string png = scan_png();
  ASSERT_FALSE(png.empty()) << "the CJK font is missing";
  put(d / "e.png", png);
  std::string script;
  // All five files are opened by one process, in the order of the `wants` table below, so the
  // answers can be matched to it by index.
  for (const char* f : {"a.txt", "b.docx", "c.doc", "d.pdf", "e.png"})
    script += cmd("open_path", {{"path", (d / f).string()}});
  const CliRun r = run(home, {"--script", "-"}, script, true);
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  const auto lines = after_start(r);
  // Five answers and one progress event for the image.
  ASSERT_EQ(lines.size(), 6u) << r.stderr_text;

  // `converted_from` and `pages` are JSON values, so that a null and a nested list can be compared
  // with the answer directly.
  struct Want {
    std::string name, kind;
    json converted_from;
    std::string export_ext;
    bool ocr, redactable;
    json pages;
    std::string text;  // a part of the text
  };
  // The old Word file, the PDF and the image name the format they were converted from and are
  // exported as docx; the text and docx files have a null there and keep their own extension. Only
  // the PDF and the image have pages and can be blacked out.
  const std::vector<Want> wants = {
      {"a.txt", "文本", nullptr, "txt", false, false, json::array(), "张三的电话13812345678"},
      {"b.docx", "Word", nullptr, "docx", false, false, json::array(), "甲方：张三"},
      {"c.doc", "Word", "doc", "docx", false, false, json::array(), "乙方：李四"},
      {"d.pdf", "PDF", "pdf", "docx", false, true, json::parse("[[595.0,842.0],[420.0,595.0]]"),
       "13900001111"},
      {"e.png", "图片", "png", "docx", true, true, json::parse("[[1000.0,400.0]]"), "员工登记表"},
  };
  // The scan's progress comes while its command is still pending, so before its answer.
  EXPECT_EQ(lines[4], "event ocr-progress [1,1]");
  for (std::size_t i = 0; i < wants.size(); ++i) {
    const Want& w = wants[i];
    // The progress event sits at index 4, so the fifth answer is found at 5.
    const json info = answer_of(lines[i < 4 ? i : 5]);
    EXPECT_EQ(info["name"], w.name);
    EXPECT_EQ(info["kind"], w.kind) << w.name;
    EXPECT_EQ(info["converted_from"], w.converted_from) << w.name;
    EXPECT_EQ(info["export_ext"], w.export_ext) << w.name;
    EXPECT_EQ(info["ocr"], w.ocr) << w.name;
    EXPECT_EQ(info["redactable"], w.redactable) << w.name;
    EXPECT_EQ(info["pages"], w.pages) << w.name;
    // Recognised text may hold blanks between characters, so they are removed before the search;
    // the wanted parts contain none.
    EXPECT_NE(without_spaces(info["text"].get<std::string>()).find(w.text), std::string::npos)
        << w.name << ": " << info["text"];
  }
  // Member order is part of the answer.
  EXPECT_TRUE(lines[0].starts_with(R"(ok {"name":"a.txt","kind":"文本","text":)")) << lines[0];
}

TEST(VarloCliDocs, ProposedNamesOfMaskedCopies) {
  Home home("doc-names");
  const fs::path d = home.dir();
  put(d / "合同.doc", testing::doc_file({{testing::utf16("合同"), false}}));
  for (const char* f : {"合同.docm", "合同.DOCX", "合同（涂黑）（脱敏）.docx", "合同（脱敏）（还原）.docx"})
    put(d / f, docx("合同"));
  put(d / "扫描.pdf", text_pdf());
  put(d / "notes.md", "# notes");
  struct Case {
    std::string source, proposed;
  };
  // Formats that are written back keep their extension, even its capitals, while doc and pdf
  // become docx. `（涂黑）（脱敏）` at the end gives way to one new mark, but after `（脱敏）（还原）` just the
  // last mark is replaced, so the earlier `（脱敏）` stays and the name carries it twice.
  const std::vector<Case> cases = {
      {"合同.doc", "合同（脱敏）.docx"},
      {"合同.docm", "合同（脱敏）.docm"},
      {"合同.DOCX", "合同（脱敏）.DOCX"},
      {"扫描.pdf", "扫描（脱敏）.docx"},
      {"notes.md", "notes（脱敏）.md"},
      {"合同（涂黑）（脱敏）.docx", "合同（脱敏）.docx"},
      {"合同（脱敏）（还原）.docx", "合同（脱敏）（脱敏）.docx"},
  };
  std::string script;
  // With no models there is no model-status event, so the output can be compared as a whole below.
  std::vector<std::string> args = {"--models", "none"};
  std::vector<std::string> want;
  // Each case adds an open, an export and one cancelled dialog. The export is run for the line
  // that shows the proposed path; nothing is to be saved.
  for (const Case& c : cases) {
    script += cmd("open_path", {{"path", (d / c.source).string()}});
    script += cmd("export_file", {{"spans", json::array()}});
    args.insert(args.end(), {"--dialog", "cancel"});
    want.push_back("dialog save " + (d / c.proposed).string());
    want.push_back("ok null");  // a cancelled dialog
  }
  args.insert(args.end(), {"--script", "-"});
  const CliRun r = run(home, args, script);
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  // The answers to the opens are objects and begin with "ok {"; "ok null" from a cancelled export
  // does not, so it is kept for the comparison.
  std::vector<std::string> got;
  for (const auto& l : r.lines)
    if (!l.starts_with("ok {")) got.push_back(l);  // the opens' answers
  EXPECT_EQ(got, want);
  for (const Case& c : cases)
    EXPECT_FALSE(fs::exists(d / c.proposed)) << "a cancelled export wrote " << c.proposed;
}

TEST(VarloCliDocs, NoCopyIsWrittenOverItsSource) {
  Home home("doc-source");
  const fs::path d = home.dir();
  const std::string original = docx("甲方：张三");
  put(d / "合同.docx", original);
  // A symbolic link and a hard link reach the source under another name, so comparing path strings
  // would not notice that they are the same file.
  fs::create_symlink(d / "合同.docx", d / "link.docx");
  fs::create_hard_link(d / "合同.docx", d / "hard.docx");
  const std::string pdf = text_pdf();
  put(d / "图.pdf", pdf);
  fs::create_symlink(d / "图.pdf", d / "图-link.pdf");
  // Characters 3 and 4 of `甲方：张三` are the name, with the end at 5 excluded.
  const json spans = json::parse(R"([{"start":3,"end":5,"kind":"Person","source":"Rule"}])");

  std::string script = cmd("open_path", {{"path", (d / "合同.docx").string()}});
  std::vector<std::string> args = {"--models", "none"};
  // One export for each way to name the source: its own path, the two links, and a path with `./`
  // in it. Each takes one dialog value, in the same order.
  for (const char* target : {"合同.docx", "link.docx", "hard.docx", "./合同.docx"}) {
    script += cmd("export_file", {{"spans", spans}});
    args.insert(args.end(), {"--dialog", (d / target).string()});
  }
  // A restored copy and a blacked-out copy are refused alike.
  script += cmd("export_file", {{"spans", spans}});
  // This export has a name of its own and succeeds. It makes the masked file that the restore then
  // reads and is told to write over.
  args.insert(args.end(), {"--dialog", (d / "masked.docx").string()});
  script += cmd("restore_path", {{"path", (d / "masked.docx").string()}});
  args.insert(args.end(), {"--dialog", (d / "masked.docx").string()});
  script += cmd("open_path", {{"path", (d / "图.pdf").string()}});
  script += cmd("export_redacted", {{"spans", json::array()}});
  args.insert(args.end(), {"--dialog", (d / "图-link.pdf").string()});
  args.insert(args.end(), {"--script", "-"});

  const CliRun r = run(home, args, script);
  std::vector<std::string> answers;
  for (const auto& l : r.lines)
    if (l.starts_with("ok ") || l.starts_with("err ")) answers.push_back(l);
  ASSERT_EQ(answers.size(), 9u) << r.stderr_text;
  // The answers in order: the open at 0, the four refused exports at 1 to 4, the masked copy at 5,
  // the refused restore at 6, the open of the PDF at 7 and its refused blacked-out copy at 8.
  for (std::size_t i : {1u, 2u, 3u, 4u, 6u, 8u}) EXPECT_EQ(answers[i], kOverwrite) << i;
  EXPECT_EQ(answers[5], R"(ok {"path":")" + (d / "masked.docx").string() + R"(","count":1})");
  EXPECT_EQ(slurp(d / "合同.docx"), original);
  EXPECT_EQ(slurp(d / "图.pdf"), pdf);
  // A refused write must also leave no hidden temporary file beside the source.
  for (const auto& e : fs::directory_iterator(d))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << "left behind: " << e.path();
}

TEST(VarloCliDocs, AMaskedCopyRestoresToTheOriginalText) {
  Home home("doc-restore");
  const fs::path d = home.dir();
  const std::string text = "甲方张三，电话13812345678。";
  put(d / "合同.docx", docx(text));
  // In `甲方张三，电话13812345678。` the name takes characters 2 and 3, and the eleven digits take 7 to
  // 17, so the ends are 4 and 18.
  const json spans = json::parse(R"([{"start":2,"end":4,"kind":"Person","source":"Rule"},
                                     {"start":7,"end":18,"kind":"Phone","source":"Rule"}])");
  // The second export is cancelled after the first has written its file, and the open that follows
  // shows that the masked copy is still whole.
  const std::string script = cmd("open_path", {{"path", (d / "合同.docx").string()}}) +
                             cmd("export_file", {{"spans", spans}}) +
                             cmd("export_file", {{"spans", spans}}) +
                             cmd("open_path", {{"path", (d / "合同（脱敏）.docx").string()}}) +
                             cmd("restore_path", {{"path", (d / "合同（脱敏）.docx").string()}}) +
                             cmd("open_path", {{"path", (d / "合同（还原）.docx").string()}});
  // Three dialog values serve the two exports and the restore; the opens take none.
  const CliRun r = run(home, {"--models", "none", "--dialog", (d / "合同（脱敏）.docx").string(),
                              "--dialog", "cancel", "--dialog", (d / "合同（还原）.docx").string(),
                              "--script", "-"},
                       script);
  ASSERT_EQ(r.status, 0) << r.stderr_text;
  // Six answers and three dialog lines, each dialog line standing right before the answer of its
  // command.
  ASSERT_EQ(r.lines.size(), 9u);
  EXPECT_EQ(r.lines[1], "dialog save " + (d / "合同（脱敏）.docx").string());
  EXPECT_EQ(r.lines[2], R"(ok {"path":")" + (d / "合同（脱敏）.docx").string() + R"(","count":2})");
  EXPECT_EQ(r.lines[4], "ok null") << "cancelled";
  const std::string original = answer_of(r.lines[0])["text"];
  // The opened text may go on after the paragraph, so only its beginning is compared here. What
  // follows is taken from the original again when the masked text is checked.
  EXPECT_EQ(original.substr(0, text.size()), text);
  EXPECT_EQ(answer_of(r.lines[5])["text"], "甲方[人名1]，电话[手机号1]。" + original.substr(text.size()));
  EXPECT_EQ(r.lines[6], "dialog save " + (d / "合同（还原）.docx").string());
  EXPECT_EQ(r.lines[7], R"(ok {"path":")" + (d / "合同（还原）.docx").string() + R"(","count":2})");
  EXPECT_EQ(answer_of(r.lines[8])["text"], original);
}

TEST(VarloCliDocs, PageCommandsWithoutPagesOrWithoutADocument) {
  Home home("doc-pages");
  const fs::path d = home.dir();
  put(d / "合同.docx", docx("甲方：张三"));
  // The first four commands run before anything is open, the rest on a Word file, which has no
  // pages. The two ranges are sent both times because span_boxes answers differently: an empty
  // list without a document, and one empty list per range with one.
  const std::string script = cmd("span_boxes", {{"ranges", {{0, 1}, {2, 3}}}}) +
                             cmd("page_image", {{"page", 0}, {"width", 50}}) +
                             cmd("auto_boxes", {{"page", 0}}) +
                             cmd("export_redacted", {{"spans", json::array()}}) +
                             cmd("open_path", {{"path", (d / "合同.docx").string()}}) +
                             cmd("export_redacted", {{"spans", json::array()}}) +
                             cmd("page_image", {{"page", 0}, {"width", 800}}) +
                             cmd("span_boxes", {{"ranges", {{0, 1}, {2, 3}}}});
  // The dialog value is not expected to be used. If an export got as far as asking for a name,
  // there would be a ninth line and an `x.pdf`.
  const CliRun r = run(home, {"--models", "none", "--dialog", (d / "x.pdf").string(), "--script", "-"},
                       script);
  EXPECT_EQ(r.status, 0) << r.stderr_text;
  ASSERT_EQ(r.lines.size(), 8u);
  EXPECT_EQ(r.lines[0], "ok []");
  EXPECT_EQ(r.lines[1], "err 没有打开的文件");
  EXPECT_EQ(r.lines[2], "err 没有打开的文件");
  EXPECT_EQ(r.lines[3], "err 没有打开的文件");
  EXPECT_EQ(r.lines[5], "err 只有 PDF、扫描件和图片可以导出涂黑版") << "and no dialog line before it";
  EXPECT_EQ(r.lines[6], "err 这个文件没有页面");
  EXPECT_EQ(r.lines[7], "ok [[],[]]");
  EXPECT_FALSE(fs::exists(d / "x.pdf"));
}

TEST(VarloCliDocs, TheBlackedOutScanHoldsNoneOfTheMaskedValues) {
  Home home("doc-redact");
  const fs::path d = home.dir();
  const std::string png = scan_png();
  ASSERT_FALSE(png.empty()) << "the CJK font is missing";
  put(d / "登记表.png", png);
  const std::string open = cmd("open_path", {{"path", (d / "登记表.png").string()}});

  // The first run is there to learn the recognised text, because the spans must be given as
  // positions in that text and not in the one that was drawn.
  const CliRun first = run(home, {"--script", "-"}, open, true);
  EXPECT_EQ(first.status, 0) << first.stderr_text;
  const auto opened = after_start(first);
  ASSERT_EQ(opened.size(), 2u) << first.stderr_text;
  const std::string text = answer_of(opened[1])["text"];
  const std::vector<std::string> values = {"张伟", "13812345678", "310101199003071230"};
  json spans = json::array();
  for (const std::string& v : values) {
    const auto at = find_chars(text, v);
    ASSERT_TRUE(at) << v << " not recognised in " << text;
    // All three values go in as "Person", the numbers too; the test looks at how many were covered
    // and what can still be read, not at the kinds.
    spans.push_back({{"start", at->first}, {"end", at->second}, {"kind", "Person"}, {"source", "Rule"}});
  }

  // A new process knows nothing of the first, so the picture is opened and recognised again; the
  // spans fit because the same picture gives the same text.
  const CliRun second = run(home, {"--dialog", (d / "out.png").string(), "--script", "-"},
                            open + cmd("export_redacted", {{"spans", spans}, {"manual", nullptr}}), true);
  EXPECT_EQ(second.status, 0) << second.stderr_text;
  const auto saved = after_start(second);
  // The progress event, the answer to the open, the dialog line and the answer to the export.
  ASSERT_EQ(saved.size(), 4u) << second.stderr_text;
  // The proposed name is built from the source, while the file is written to the path the dialog
  // returned, `out.png`.
  EXPECT_EQ(saved[2], "dialog save " + (d / "登记表（涂黑）.png").string());
  EXPECT_EQ(saved[3], R"(ok {"path":")" + (d / "out.png").string() + R"(","count":3})");
  EXPECT_TRUE(slurp(d / "out.png").starts_with("\x89PNG")) << "a PNG";

  // Reads the saved picture the way a user would open it, so the check covers the pixels and not
  // just the answer to the export.
  const CliRun third = run(home, {"--script", "-"},
                           cmd("open_path", {{"path", (d / "out.png").string()}}), true);
  const auto reread = after_start(third);
  ASSERT_EQ(reread.size(), 2u) << third.stderr_text;
  // Either nothing at all is read any more, or what is read holds none of the values.
  if (reread[1].starts_with("ok ")) {
    // With the blanks removed, a value that recognition had split into pieces would still be
    // found. The title must survive, or an entirely black page would pass as well.
    const std::string left = without_spaces(answer_of(reread[1])["text"].get<std::string>());
    EXPECT_NE(left.find("员工登记表"), std::string::npos) << "the rest stays readable: " << left;
    for (const std::string& v : values) EXPECT_EQ(left.find(v), std::string::npos) << v << " in " << left;
  } else {
    EXPECT_TRUE(reread[1].starts_with("err 没有识别出文字")) << reread[1];
  }
}

}  // namespace
}  // namespace varlo::cli_test
