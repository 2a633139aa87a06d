/*
 * Exercises the PDF layer from binding its shared library to writing picture-only copies. Tests
 * mostly build a PDF in memory, run layout on it, and pass the resulting text, boxes and page
 * sizes on to reflow, spans_to_rects, render_page or redact. Boxes are in points with y growing
 * downwards from the top of the page, and they sit in a list parallel to the text's code points,
 * so the helpers below convert byte positions before indexing. Tests on the fixture share one
 * binding, while the plain tests outside the binding section work on handmade layouts or glyphs
 * and open no PDF.
 */
#include "documents/pdfium.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>

#include "documents/pdf.h"
#include "pdf_fixtures.h"
#include "varlo_pdf_gap.h"
#include "base/utf8.h"

namespace varlo::pdfium {
namespace {

using varlo::testing::make_pdf;
using varlo::testing::PageSpec;
using varlo::testing::pdf_tool;
using varlo::testing::qpdf;
using varlo::testing::TempDir;

// Both messages are compared as whole strings in the opening-error test, so a change of wording in
// the layer has to be repeated here.
const std::string kPassword =
    "这个 PDF 加了密：请在 PDF 阅读器里取消密码，或「打印为 PDF」后再试";
const std::string kDamaged =
    "PDF 文件打不开，可能已损坏：请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";

class Pdfium : public ::testing::Test {
 protected:
  // Runs once before the first fixture test. Later calls to init are ignored, so this folder
  // serves the whole suite.
  static void SetUpTestSuite() { init(VARLO_PDF_LAYER_DIR); }
};

// Code-point index of the first occurrence of `needle` in `text`.
std::size_t char_index(const std::string& text, const std::string& needle) {
  // find answers in bytes but Layout::chars is indexed by code point, so the prefix is recounted.
  // In "甲方：张三" the needle "张三" is at byte 9 and gives index 3.
  const std::size_t byte = text.find(needle);
  // This records a failure without stopping. With npos the substr below takes the whole text, so
  // the result is then the text's full length.
  EXPECT_NE(byte, std::string::npos) << needle;
  return utf8::count(std::string_view(text).substr(0, byte));
}

// The range is half open, and a needle that occurs more than once yields its first occurrence
// only.
CharRange range_of(const Layout& l, const std::string& needle) {
  const std::size_t start = char_index(l.text, needle);
  return {start, start + utf8::count(needle)};
}

// Pixels are stored row by row, three bytes each and without row padding; x and y must lie inside
// the image. Requiring all three channels below 128 leaves out the light grey fringe of
// antialiased glyphs.
bool dark(const RgbImage& img, std::size_t x, std::size_t y) {
  const std::uint8_t* p = &img.pixels[(y * img.width + x) * 3];
  return p[0] < 128 && p[1] < 128 && p[2] < 128;
}

// Exact zero in all three channels is stricter than dark, as needed to recognise an area that was
// painted over.
bool black(const RgbImage& img, std::size_t x, std::size_t y) {
  const std::uint8_t* p = &img.pixels[(y * img.width + x) * 3];
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// --- binding -----------------------------------------------------------------------------------
// The binding is process-wide and set once, so each case runs in a fresh process.

// A check inside a child body: on failure the body returns what went wrong.
#define CHILD_EXPECT(cond, what)                 \
  do {                                           \
    if (!(cond)) return std::string(what);       \
  } while (0)

// Runs `body` in a fresh process; it passes when the body returns an empty text.
#define EXPECT_IN_FRESH_PROCESS(body)                                            \
  do {                                                                           \
    GTEST_FLAG_SET(death_test_style, "threadsafe");                              \
    EXPECT_EXIT(                                                                 \
        {                                                                        \
          const std::string failure = (body)();                                  \
          if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());   \
          std::_Exit(failure.empty() ? 0 : 1);                                   \
        },                                                                       \
        ::testing::ExitedWithCode(0), "");                                       \
  } while (0)

// The strict size comparison demands a non-empty reason between head and tail, and it also keeps
// the two from matching overlapping bytes of a short string.
bool is_binding_error(const std::string& e) {
  const std::string head = "PDF 组件没有加载成功（", tail = "），请重新安装澜栖文鉴";
  return e.starts_with(head) && e.ends_with(tail) && e.size() > head.size() + tail.size();
}

// The "threadsafe" style starts the test binary anew for the child, so the init calls in the body
// meet no binding left by another test. The folder starts empty and gains the library halfway,
// which separates a remembered folder from a remembered failure.
TEST(PdfiumBinding, EmptyFolderGivesTheBindingMessageAndALaterCallTriesAgain) {
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    TempDir empty;
    init(empty.path());
    init(VARLO_PDF_LAYER_DIR);  // ignored: the first folder stays
    const std::string pdf = make_pdf({{595, 842, {{72, 100, 20, "甲方"}}}});

    // check adds the folder to its message, while layout and render_page below return the same
    // kind of message without it.
    auto checked = check();
    CHILD_EXPECT(!checked, "check succeeded without a library");
    const std::string suffix = "（目录 " + empty.path().string() + "）";
    CHILD_EXPECT(checked.error().ends_with(suffix), checked.error());
    // The subtraction cannot wrap, because the line above has already proved that the message ends
    // with the suffix.
    const std::string bare = checked.error().substr(0, checked.error().size() - suffix.size());
    CHILD_EXPECT(is_binding_error(bare), checked.error());

    auto l = layout(pdf);
    // The error is read only when there is no value; otherwise a fixed text stands in, since
    // calling error() on a successful result is undefined.
    CHILD_EXPECT(!l && is_binding_error(l.error()), l ? "layout worked" : l.error());
    auto img = render_page(pdf, 0, 1);
    CHILD_EXPECT(!img && is_binding_error(img.error()), img ? "render worked" : img.error());

    // Once the library appears in the same folder, the next call binds it.
    std::filesystem::create_symlink(std::filesystem::path(VARLO_PDF_LAYER_DIR) / kLibraryName,
                                    empty.path() / kLibraryName);
    // A failed attempt must not be cached: this call has to look into the first folder again,
    // although init is not repeated.
    auto again = check();
    CHILD_EXPECT(again.has_value(), again ? "" : again.error());
    CHILD_EXPECT(layout(pdf).has_value(), "layout after binding");
    return "";
  });
}

// Two child processes are needed because a successful binding lasts for the life of a process. The
// first proves that the variable's folder is searched and named in the error, the second that the
// same route can bind.
TEST(PdfiumBinding, WithoutInitTheEnvironmentNamesTheFolder) {
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    TempDir empty;
    // The last argument makes setenv replace a value inherited from the parent's environment.
    setenv("VARLO_PDFIUM", empty.path().c_str(), 1);
    CHILD_EXPECT(default_dir() == empty.path(), default_dir().string());
    auto checked = check();
    CHILD_EXPECT(!checked && checked.error().ends_with("（目录 " + empty.path().string() + "）"),
                 checked ? "check succeeded" : checked.error());
    return "";
  });
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    setenv("VARLO_PDFIUM", VARLO_PDF_LAYER_DIR, 1);
    auto checked = check();
    CHILD_EXPECT(checked.has_value(), checked ? "" : checked.error());
    return "";
  });
}

// The C library loads without trouble, so the refusal has to come from looking up the entry
// points. That is why the message must contain the symbol's name and not just report a failed
// load.
TEST(PdfiumBinding, ALibraryWithoutOurEntryPointsIsRefused) {
  EXPECT_IN_FRESH_PROCESS([]() -> std::string {
    TempDir dir;
    // Any shared library that is not the layer: the C library itself.
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libc.so.6", dir.path() / kLibraryName);
    init(dir.path());
    auto checked = check();
    CHILD_EXPECT(!checked && checked.error().find("varlo_pdf_abi_version") != std::string::npos,
                 checked ? "check succeeded" : checked.error());
    return "";
  });
}

// --- layout ------------------------------------------------------------------------------------

TEST_F(Pdfium, LayoutOfTwoChinesePages) {
  // A page is given as width, height and text runs, and a run as x, baseline measured from the
  // top, font size and string, all in points.
  const std::string pdf =
      make_pdf({{595, 842, {{72, 100, 20, "甲方：张三"}, {72, 140, 12, "Tel 13812345678"}}},
                {420, 595, {{50, 60, 16, "乙方李四"}}}});
  auto l = layout(pdf);
  ASSERT_TRUE(l) << l.error();
  // Lines of a page are joined by one newline and pages by two, with nothing after the last line.
  EXPECT_EQ(l->text, "甲方：张三\nTel 13812345678\n\n乙方李四");
  // One entry per code point is the invariant that all later indexing rests on, so a mismatch
  // stops the test here.
  ASSERT_EQ(l->chars.size(), utf8::count(l->text));
  EXPECT_EQ(l->sizes, (std::vector<PageSize>{{595, 842}, {420, 595}}));

  // The page separator, the line break and the space have no box; everything else has one.
  const std::size_t sep = char_index(l->text, "\n\n");
  EXPECT_FALSE(l->chars[sep] || l->chars[sep + 1]);
  EXPECT_FALSE(l->chars[char_index(l->text, " ")]);
  EXPECT_FALSE(l->chars[char_index(l->text, "\n")]);
  // The text has 27 code points. Taking away one line break, one space and the two characters of
  // the page separator leaves 23 boxes.
  std::size_t boxed = 0;
  for (const auto& c : l->chars) boxed += c.has_value();
  EXPECT_EQ(boxed, utf8::count("甲方：张三Tel13812345678乙方李四"));

  // 甲 at x = 72 with its baseline at 100 (20 points): the box spans the glyph cell from the top.
  const CharBox first = *l->chars[0];
  EXPECT_EQ(first.page, 0u);
  EXPECT_NEAR(first.x0, 72, 0.5);
  EXPECT_NEAR(first.x1, 92, 0.5);
  // With y growing downwards, the top edge must lie between 79 and 90 and the bottom edge between
  // 100 and 108, so the box encloses the baseline.
  EXPECT_GT(first.y0, 100 - 20 - 1);
  EXPECT_LT(first.y0, 100 - 10);
  EXPECT_GT(first.y1, 100);
  EXPECT_LT(first.y1, 100 + 8);
  const CharBox last = *l->chars.back();
  EXPECT_EQ(last.page, 1u);
  // Four full-width characters of 16 points starting at x = 50 end at 114.
  EXPECT_NEAR(last.x1, 50 + 4 * 16, 0.5);
  EXPECT_LT(last.y0, 60);
}

// Compares boxes with rendered pixels instead of fixed numbers. At scale 1 a point is a pixel, so
// box coordinates index the image directly, and a box computed for the unturned page would miss
// its ink.
TEST_F(Pdfium, BoxesFollowTheRenderedOrientationOfTurnedPages) {
  const std::string upright =
      make_pdf({{595, 842, {{72, 100, 20, "甲方张三"}, {300, 700, 14, "Contract 2024"}}}});
  // Adds a quarter turn to page 1, so the size must be reported as 842 by 595 rather than 595 by
  // 842.
  const std::string turned = qpdf(upright, "--rotate=+90:1");
  ASSERT_FALSE(turned.empty()) << "qpdf is needed";
  struct Case {
    const char* name;
    const std::string& pdf;
    PageSize size;
  };
  for (const Case& c : {Case{"upright", upright, {595, 842}}, Case{"turned", turned, {842, 595}}}) {
    auto l = layout(c.pdf);
    ASSERT_TRUE(l) << l.error();
    EXPECT_EQ(l->sizes, std::vector<PageSize>{c.size}) << c.name;
    auto img = render_page(c.pdf, 0, 1);
    ASSERT_TRUE(img) << img.error();
    ASSERT_EQ(img->width, std::uint32_t(c.size.width)) << c.name;
    ASSERT_EQ(img->height, std::uint32_t(c.size.height)) << c.name;

    // Every boxed character covers ink, and no ink lies outside the boxes.
    std::vector<bool> covered(std::size_t(img->width) * img->height);
    for (const auto& box : l->chars) {
      if (!box) continue;
      std::size_t ink = 0;
      // The box is widened by a pixel on both sides to allow for antialiasing and rounding. The
      // clamp to 0 comes before the cast because converting a negative float to an unsigned type
      // is undefined.
      const auto x0 = std::size_t(std::max(box->x0 - 1, 0.f)), y0 = std::size_t(std::max(box->y0 - 1, 0.f));
      // The upper bounds are inclusive, hence the limit of width - 1, and height - 1 below.
      const auto x1 = std::min(std::size_t(box->x1 + 1), std::size_t(img->width - 1));
      const auto y1 = std::min(std::size_t(box->y1 + 1), std::size_t(img->height - 1));
      for (std::size_t y = y0; y <= y1; ++y) {
        for (std::size_t x = x0; x <= x1; ++x) {
          covered[y * img->width + x] = true;
          ink += dark(*img, x, y);
        }
      }
      EXPECT_GT(ink, 0u) << c.name << " box at " << box->x0 << "," << box->y0;
    }
    // Counts dark pixels that no widened box reached. Together with the ink check above this
    // catches boxes that are too small or missing as well as misplaced ones.
    std::size_t stray = 0;
    for (std::size_t y = 0; y < img->height; ++y) {
      for (std::size_t x = 0; x < img->width; ++x) stray += dark(*img, x, y) && !covered[y * img->width + x];
    }
    EXPECT_EQ(stray, 0u) << c.name;
  }
}

// --- text-layer test -----------------------------------------------------------------------------

// A layout of `pages` pages whose text is `boxed` boxed letters followed by `unboxed` letters
// without a box (generated characters) and spaces.
Layout letters(std::size_t boxed, std::size_t unboxed, std::size_t pages,
               const std::string& letter = "a") {
  // A boxed letter takes two entries, itself and an unboxed space, so letters(19, 50, 1) yields 88
  // entries with 19 boxes. `letter` must be a single code point, or text and chars would drift
  // apart. All boxes are on page 0 whatever `pages` is.
  Layout l;
  l.sizes.assign(pages, PageSize{595, 842});
  for (std::size_t i = 0; i < boxed; ++i) {
    l.text += letter + " ";
    l.chars.push_back(CharBox{0, 1, 1, 2, 2});
    l.chars.push_back(std::nullopt);
  }
  for (std::size_t i = 0; i < unboxed; ++i) {
    l.text += letter;
    l.chars.push_back(std::nullopt);
  }
  return l;
}

// The cases pin a need of 20 boxed letters per page, capped at 200, with zero pages treated as
// one. Two pages need 40, so 39 fails; 50 pages would need 1000 but the cap lowers that to 200, so
// 199 fails.
TEST(PdfiumText, HasTextThresholds) {
  struct Case {
    const char* why;
    Layout layout;
    bool want;
  };
  // Thirty boxed marks would pass the one-page threshold of 20 if they were counted, so only their
  // being punctuation can make this case fail.
  Layout punctuation = letters(30, 0, 1, "。");
  Layout short_chars = letters(30, 0, 1);
  // Letters and spaces alternate, so the ten entries left hold just five boxes, though the text
  // still has thirty letters.
  short_chars.chars.resize(10);  // the walk stops at the shorter of text and boxes
  for (const Case& c : std::vector<Case>{
           {"19 boxed letters on one page", letters(19, 50, 1), false},
           {"20 boxed letters on one page", letters(20, 0, 1), true},
           {"20 boxed ideographs", letters(20, 0, 1, "字"), true},
           {"no pages counts as one", letters(20, 0, 0), true},
           {"two pages need 40", letters(39, 0, 2), false},
           {"40 on two pages", letters(40, 0, 2), true},
           {"200 is enough for any page count", letters(200, 0, 50), true},
           {"199 on 50 pages", letters(199, 0, 50), false},
           {"punctuation does not count", std::move(punctuation), false},
           {"boxes run out", std::move(short_chars), false},
       }) {
    EXPECT_EQ(has_text(c.layout), c.want) << c.why;
  }
}

// The source has a page-number line and spaces between ideographs. Reflow drops both and ends the
// text with a newline, so entries shift and the boxes have to move with their characters.
TEST_F(Pdfium, ReflowCarriesBoxesAlong) {
  const std::string pdf = make_pdf({{595, 842,
                                     {{72, 100, 12, "- 1 -"},
                                      {72, 130, 12, "这 是 一 份 合 同"},
                                      {72, 150, 12, "联系人：王五"}}}});
  auto l = layout(pdf);
  ASSERT_TRUE(l) << l.error();
  const Layout r = reflow(*l);
  EXPECT_EQ(r.text, "这是一份合同\n联系人：王五\n");
  ASSERT_EQ(r.chars.size(), utf8::count(r.text));
  EXPECT_EQ(r.sizes, l->sizes);
  const std::vector<char32_t> text = utf8::decode(r.text);
  const std::vector<char32_t> src = utf8::decode(l->text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Newlines in the result have no glyph behind them and so must stay without a box.
    if (text[i] == U'\n') {
      EXPECT_FALSE(r.chars[i]) << i;
      continue;
    }
    // The box is the one of the same character in the source layout.
    ASSERT_TRUE(r.chars[i]) << i;
    bool found = false;
    // The same character can occur several times, so a match needs both the character and the box
    // to agree. An unboxed source entry cannot match, because the assertion above ensures that
    // r.chars[i] holds a box.
    for (std::size_t k = 0; k < src.size() && !found; ++k) {
      found = src[k] == text[i] && l->chars[k] == r.chars[i];
    }
    EXPECT_TRUE(found) << i;
  }
}

// --- separators between glyphs -------------------------------------------------------------------

TEST(PdfGap, SeparatorFromTwoGlyphBoxes) {
  // A `want` of 0 means that the glyphs adjoin and nothing is inserted between them.
  struct Case {
    const char* why;
    VarloGlyph a, b;
    char want;
  };
  // Boxes 12 points high, as a 10.5-point font's; b starts `gap` points after a ends.
  const auto pair = [](char32_t ca, char32_t cb, double gap, double b_top = 0) {
    return std::pair{VarloGlyph{ca, 100, 0, 110, 12}, VarloGlyph{cb, 110 + gap, b_top, 120 + gap, b_top + 12}};
  };
  std::vector<Case> cases;
  const auto add = [&](const char* why, std::pair<VarloGlyph, VarloGlyph> p, char want) {
    cases.push_back({why, p.first, p.second, want});
  };
  add("letters of one word", pair('a', 'b', 0), 0);
  add("kerned letters overlap", pair('A', 'V', -0.8), 0);
  // The same 2.5-point gap means a space between two Latin letters or two digits but nothing
  // between ideographs, so the characters decide as well as the distance.
  add("a word space between letters", pair('a', 'b', 2.5), ' ');
  add("a word space between digits", pair('8', '1', 2.5), ' ');
  add("Chinese and digits a quarter em apart", pair(U'沪', '0', 2.6), 0);
  add("digits and Chinese a quarter em apart", pair('5', U'民', 2.6), 0);
  add("justified Chinese", pair(U'合', U'同', 2.5), 0);
  add("full-width comma and a character", pair(U'，', U'向', 0), 0);
  // At 7 points even two ideographs are separated by a space; the gaps of 13 and 40 points below
  // become tabs.
  add("neighbouring table cells", pair(U'三', U'本', 7), ' ');
  add("a cell of digits after a Chinese one", pair(U'人', '1', 7), ' ');
  add("a column gap", pair(U'人', '1', 13), '\t');
  add("a tab stop between digits", pair('1', '1', 40), '\t');
  // The second box starts 16 points lower while the boxes are 12 high, so they do not overlap
  // vertically and count as two lines.
  add("the next line", pair(U'号', U'地', 0, 16), '\n');
  // The heights agree, but x jumps from 210 back to 100, so a backward move alone is enough for a
  // line break.
  add("back to the left on the same line", {VarloGlyph{'b', 200, 0, 210, 12}, VarloGlyph{'c', 100, 0, 110, 12}},
      '\n');
  // Raised by 5 points, the note still shares 7 of the 12 points of height with its neighbour and
  // stays on the line.
  add("a raised note on the same line", pair('x', '2', 0, -5), 0);
  // Boxes without height have no vertical overlap to measure, yet an equal baseline must still
  // keep them on one line.
  add("boxes without height on one baseline", {VarloGlyph{'a', 0, 5, 6, 5}, VarloGlyph{'b', 6, 5, 12, 5}}, 0);
  for (const Case& c : cases) EXPECT_EQ(varlo_pdf_separator(&c.a, &c.b), c.want) << c.why;
}

// The layer and the object reader read the same pages with the same separators, so their
// reading texts agree; the layer's layout shows them before the reflow.
TEST_F(Pdfium, LayoutTextShowsTheGapsThePageShows) {
  struct Case {
    const char* what;
    PageSpec page;
    std::string layout;  // the layer's text
    std::string reading; // after the reflow, from both readers
  };
  const std::vector<Case> cases{
      {"a table: cells apart, rows on their lines", testing::family_table_page(),
       "家庭成员情况如下：\n姓名\t关系\t手机号\t身份证号\n张三\t本人\t13900001111\t110101199001011234\n"
       "李四\t配偶\t13800002222\t110101199202023456\n王小五\t儿子\t13700003333\t110101201503035678\n"
       "以上信息由本人填写并确认无误。",
       "家庭成员情况如下：\n姓名\t关系\t手机号\t身份证号\n张三\t本人\t13900001111\t110101199001011234\n"
       "李四\t配偶\t13800002222\t110101199202023456\n王小五\t儿子\t13700003333\t110101201503035678\n"
       "以上信息由本人填写并确认无误。\n"},
      {"Chinese, digits and Latin in two fonts", testing::mixed_fonts_page(),
       "案号：（2024）沪0105民初1234号\n住所：上海市长宁区仙霞路318弄12号，电话021-62345678\n"
       "Contact: Zhang San, mobile 13900001111.",
       "案号：（2024）沪0105民初1234号\n住所：上海市长宁区仙霞路318弄12号，电话021-62345678\n"
       "Contact: Zhang San, mobile 13900001111.\n"},
      {"justified lines", testing::justified_page(),
       "甲方应当在合同签订后三十日内，向乙方支付全部货款及相关费用\n"
       "The parties agree that this contract takes effect on the date of signing.",
       "甲方应当在合同签订后三十日内，向乙方支付全部货款及相关费用\n"
       "The parties agree that this contract takes effect on the date of signing.\n"},
      {"two columns", testing::two_column_page(),
       "第一栏的第一行文字写得比较长一些\n第一栏的第二行文字写得比较长一些\n第一栏的第三行到这里结束。\n"
       "第二栏的第一行文字写得比较长一些\n第二栏的第二行文字写得比较长一些\n第二栏的第三行到这里结束。",
       "第一栏的第一行文字写得比较长一些第一栏的第二行文字写得比较长一些第一栏的第三行到这里结束。\n"
       "第二栏的第一行文字写得比较长一些第二栏的第二行文字写得比较长一些第二栏的第三行到这里结束。\n"},
  };
  for (const Case& c : cases) {
    const std::string pdf = make_pdf({c.page});
    auto l = layout(pdf);
    ASSERT_TRUE(l) << c.what << ": " << l.error();
    EXPECT_EQ(l->text, c.layout) << c.what;
    // Separators have no box; every glyph has one.
    const std::vector<char32_t> text = utf8::decode(l->text);
    // The loop below indexes both lists by i, so differing lengths have to stop the test first.
    ASSERT_EQ(text.size(), l->chars.size());
    for (std::size_t i = 0; i < text.size(); ++i)
      EXPECT_EQ(l->chars[i].has_value(), !utf8::is_space(text[i])) << c.what << " at " << i;
    // In the two-column case the layout keeps three lines per column and reflow joins them into
    // one paragraph per column, while the table keeps its rows and tabs.
    EXPECT_EQ(reflow(*l).text, c.reading) << c.what;
    // This reader is given the PDF bytes, not the layout, so its agreement is a second opinion on
    // the separators and not a repeat of the check above.
    auto read = pdf::read_pdf(pdf);
    ASSERT_TRUE(read) << c.what << ": " << read.error().debug();
    EXPECT_EQ(*read, c.reading) << c.what << " (object reader)";
  }
}

// --- rectangles ----------------------------------------------------------------------------------

TEST_F(Pdfium, RectanglesOfAWordAndOfAWrappedRange) {
  const std::string pdf = make_pdf(
      {{595, 842, {{72, 100, 14, "联系人张三电话13812345678"}, {72, 120, 14, "地址北京市朝阳区"}}}});
  auto l = layout(pdf);
  ASSERT_TRUE(l) << l.error();

  // Exact float comparison works below because the rectangle takes over the edges of the first and
  // last box instead of computing new ones.
  const CharRange word = range_of(*l, "张三");
  const auto one = spans_to_rects(*l, std::span(&word, 1));
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].x0, l->chars[word.start]->x0);
  EXPECT_EQ(one[0].x1, l->chars[word.end - 1]->x1);
  EXPECT_EQ(one[0].y0, l->chars[word.start]->y0);

  // The range starts at the digits that end the first line and crosses the break into the second.
  // The unboxed newline adds nothing, and the lower line opens a second rectangle.
  const CharRange wrapped{char_index(l->text, "138"), range_of(*l, "地址北京").end};
  const auto two = spans_to_rects(*l, std::span(&wrapped, 1));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_LT(two[0].y1, two[1].y1);
  EXPECT_EQ(two[0].x1, l->chars[char_index(l->text, "\n") - 1]->x1);
  EXPECT_EQ(two[1].x0, l->chars[char_index(l->text, "地")]->x0);

  // Neighbouring ranges are never merged; empty and outside ranges give nothing; an end beyond
  // the layout is clamped.
  const std::vector<CharRange> several{range_of(*l, "联系人"), range_of(*l, "张三"), {5, 5},
                                       {l->chars.size(), l->chars.size() + 10},
                                       {range_of(*l, "朝阳区").start, 1'000'000}};
  const auto rects = spans_to_rects(*l, several);
  // Five ranges give three rectangles. "联系人" and "张三" touch on the page yet stay apart, while {5,
  // 5} and the range starting at the layout's end give none.
  ASSERT_EQ(rects.size(), 3u);
  // Index 2 is the last character of "联系人", so the rectangle stops there and does not run on into
  // "张三".
  EXPECT_EQ(rects[0].x1, l->chars[2]->x1);
  EXPECT_EQ(rects[1], one[0]);
  EXPECT_EQ(rects[2].x1, l->chars.back()->x1);
}

TEST(PdfiumRects, MergingRules) {
  // Boxes 10 points high; a character joins while it starts less than 20 points from the right
  // edge of the open rectangle, on the same page, overlapping it vertically.
  struct Case {
    const char* why;
    std::vector<std::optional<CharBox>> chars;
    std::size_t want;
  };
  const CharBox a{0, 0, 0, 10, 10};
  // A box far to the left also opens a new rectangle: in "back to the left margin" x falls from
  // 310 to 0, which a test of the forward gap alone would accept.
  for (const Case& c : std::vector<Case>{
           {"touching", {a, CharBox{0, 10, 0, 20, 10}}, 1},
           {"gap 19.9", {a, CharBox{0, 29.9f, 0, 39.9f, 10}}, 1},
           {"gap 20", {a, CharBox{0, 30, 0, 40, 10}}, 2},
           {"unboxed characters are passed over", {a, std::nullopt, CharBox{0, 10, 0, 20, 10}}, 1},
           {"other page", {a, CharBox{1, 10, 0, 20, 10}}, 2},
           {"next line (edges only touch)", {a, CharBox{0, 0, 10, 10, 20}}, 2},
           {"raised but overlapping", {a, CharBox{0, 10, 5, 20, 15}}, 1},
           {"back to the left margin", {CharBox{0, 300, 0, 310, 10}, a}, 2},
           {"only unboxed", {std::nullopt, std::nullopt}, 0},
       }) {
    // The text is left empty because the rectangles are worked out from the boxes alone.
    const Layout l{"", c.chars, {{595, 842}}};
    const CharRange all{0, c.chars.size()};
    EXPECT_EQ(spans_to_rects(l, std::span(&all, 1)).size(), c.want) << c.why;
  }
  // The merged rectangle is the union of the boxes.
  const Layout l{"", {a, CharBox{0, 10, 5, 20, 15}}, {{595, 842}}};
  const CharRange all{0, 2};
  // The boxes span heights 0 to 10 and 5 to 15, so the union reaches from 0 to 15 and, across,
  // from 0 to 20.
  EXPECT_EQ(spans_to_rects(l, std::span(&all, 1)), (std::vector<PageRect>{{0, 0, 0, 20, 15}}));
}

// --- opening errors ------------------------------------------------------------------------------

TEST_F(Pdfium, PasswordAndDamagedFilesAreToldApart) {
  const std::string pdf = make_pdf({{595, 842, {{72, 100, 20, "甲方张三"}}}});
  // The arguments are the user password, the owner password and the key length. Opening this file
  // takes a password.
  const std::string locked = qpdf(pdf, "--encrypt secret owner 256 --");
  ASSERT_FALSE(locked.empty()) << "qpdf is needed";
  // With an empty user password the file opens without asking, so encryption alone must not lead
  // to the password message.
  const std::string owner_only = qpdf(pdf, "--encrypt '' owner 256 --");
  struct Case {
    const char* why;
    std::string bytes;
    std::string want;  // empty: opens
  };
  for (const Case& c : std::vector<Case>{
           {"user password", locked, kPassword},
           {"owner password only", owner_only, ""},
           {"not a PDF", "this is not a pdf", kDamaged},
           {"empty", "", kDamaged},
           {"header only", "%PDF-1.7\n", kDamaged},
       }) {
    // The three calls open the bytes independently, and they must all report the same error for
    // the same file.
    auto l = layout(c.bytes);
    auto img = render_page(c.bytes, 0, 0.5f);
    const std::vector<PageRect> none;
    auto red = redact(c.bytes, none, nullptr, 0.5f);
    if (c.want.empty()) {
      EXPECT_TRUE(l && img && red) << c.why;
      continue;
    }
    // An unexpected success compares an empty string with the wanted message, so it fails cleanly
    // instead of calling error() on a result that holds a value.
    EXPECT_EQ(l ? "" : l.error(), c.want) << c.why;
    EXPECT_EQ(img ? "" : img.error(), c.want) << c.why;
    EXPECT_EQ(red ? "" : red.error(), c.want) << c.why;
  }
}

// --- rendering -----------------------------------------------------------------------------------

TEST_F(Pdfium, RenderSizesPagesByScaleOnWhite) {
  const std::string pdf =
      make_pdf({{595, 842, {{72, 100, 20, "甲方"}}}, {420, 595, {{50, 60, 16, "乙方"}}}});
  auto a4 = render_page(pdf, 0, 2);
  ASSERT_TRUE(a4) << a4.error();
  EXPECT_EQ(a4->width, 1190u);
  EXPECT_EQ(a4->height, 1684u);
  EXPECT_EQ(a4->pixels.size(), 1190u * 1684 * 3);
  EXPECT_EQ(a4->pixels[0], 255);
  EXPECT_EQ(a4->pixels.back(), 255);
  auto small = render_page(pdf, 1, 0.5f);
  ASSERT_TRUE(small) << small.error();
  // 420 × 0.5 is exactly 210, whereas 595 × 0.5 = 297.5 becomes 298, so the half pixel is not cut
  // off.
  EXPECT_EQ(small->width, 210u);
  EXPECT_EQ(small->height, 298u);
}

TEST_F(Pdfium, RenderRefusals) {
  const std::string pdf = make_pdf({{595, 842, {}}, {595, 842, {}}});
  struct Case {
    std::size_t page;
    float scale;
    std::string prefix;
  };
  // Page numbers are zero-based in the call and one-based in the message. The huge page number
  // must be printed in full, which shows that it is not narrowed on the way. NaN needs its own
  // case because it compares false with everything, including a "not above zero" test.
  for (const Case& c : std::vector<Case>{
           {2, 1, "没有第 3 页："},
           {1'000'000'000'000, 1, "没有第 1000000000001 页："},
           {0, 0, "第 1 页渲染失败："},
           {0, -1, "第 1 页渲染失败："},
           {1, std::nanf(""), "第 2 页渲染失败："},
           {0, INFINITY, "第 1 页渲染失败："},
           {0, 100, "第 1 页渲染失败："},  // 59500 x 84200 pixels: over the cap
       }) {
    auto img = render_page(pdf, c.page, c.scale);
    ASSERT_FALSE(img) << c.page << " " << c.scale;
    EXPECT_TRUE(img.error().starts_with(c.prefix)) << img.error();
  }
  // The prefix is shared by all refused scales, so a second look is needed to see that this one
  // names the size as the reason.
  auto big = render_page(pdf, 0, 100);
  EXPECT_NE(big.error().find("太大"), std::string::npos) << big.error();
}

// --- blacked-out copies --------------------------------------------------------------------------

TEST_F(Pdfium, RedactedCopyHoldsOnlyPictures) {
  const std::string pdf = make_pdf({{595, 842, {{72, 100, 20, "联系人张三电话13812345678"}}},
                                    {420, 595, {{50, 60, 16, "乙方李四"}}}});
  // The tools see the source's text and font, so an empty answer below means something.
  ASSERT_NE(pdf_tool("pdftotext", pdf, " -").find("张三"), std::string::npos) << "pdftotext is needed";
  ASSERT_NE(pdf_tool("pdffonts", pdf).find("WenQuanYi"), std::string::npos) << "pdffonts is needed";

  auto l = layout(pdf);
  ASSERT_TRUE(l) << l.error();
  const CharRange name = range_of(*l, "张三");
  std::vector<PageRect> rects = spans_to_rects(*l, std::span(&name, 1));
  ASSERT_EQ(rects.size(), 1u);
  const PageRect painted = rects[0];
  rects.push_back({1, -5, -5, 30, 30});         // over the corner of page 2: clamped
  rects.push_back({6, 0, 0, 595, 842});         // page 7 of 2: ignored
  rects.push_back({0, NAN, 0, 10, 10});         // not a rectangle: ignored

  std::vector<RgbImage> seen;
  // The callback receives the page pictures after painting, so the copies kept in `seen` can be
  // tested for black.
  auto copy = redact(pdf, rects, [&](RgbImage& img) { seen.push_back(img); }, 2);
  ASSERT_TRUE(copy) << copy.error();
  // Two pages give two calls; the rectangle for page 7 does not add one.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].width, 1190u);
  // The name's box is black with its margin; the text beside it is not covered.
  const auto cx = std::size_t((painted.x0 + painted.x1)), cy = std::size_t(painted.y0 + painted.y1);
  // At scale 2 the sum of two opposite edges is already the pixel of their midpoint: edges near
  // 132 and 172 points give 304, which is 2 × 152.
  EXPECT_TRUE(black(seen[0], cx, cy));
  EXPECT_TRUE(black(seen[0], std::size_t(painted.x0 * 2) - 1, std::size_t(painted.y0 * 2) - 1));
  // The pixel just outside the top left corner is black, but one six pixels below the box is not,
  // so the margin is at least one pixel and stays narrow.
  EXPECT_FALSE(black(seen[0], cx, std::size_t(painted.y1 * 2) + 6));
  EXPECT_FALSE(black(seen[0], 0, 0));
  EXPECT_TRUE(black(seen[1], 0, 0));
  // The clamped rectangle ends at 30 points, which is pixel 60 at scale 2. That pixel is still
  // covered thanks to the margin, while 70 lies beyond it.
  EXPECT_TRUE(black(seen[1], 60, 60));
  EXPECT_FALSE(black(seen[1], 70, 70));

  std::string text = pdf_tool("pdftotext", *copy, " -");
  // pdftotext writes form feeds and blank lines even for pages without text, so whitespace is
  // removed first. The cast is needed because isspace is undefined for negative char values.
  std::erase_if(text, [](char c) { return c == '\f' || std::isspace(static_cast<unsigned char>(c)); });
  EXPECT_EQ(text, "");
  const std::string fonts = pdf_tool("pdffonts", *copy);
  EXPECT_NE(fonts.find("------"), std::string::npos) << fonts;  // the tool read the file
  EXPECT_EQ(fonts.find("WenQuanYi"), std::string::npos) << fonts;
  // The column titles and the line of dashes make two newlines; a listed font would add a third.
  EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 2) << fonts;  // header lines only

  auto again = layout(*copy);
  ASSERT_TRUE(again) << again.error();
  // The pictures are twice as large in pixels as the pages are in points, yet the copy must keep
  // the original page sizes.
  EXPECT_EQ(again->sizes, l->sizes);
  // Two pages without text leave only the separator between them.
  EXPECT_EQ(again->text, "\n\n");
}

TEST_F(Pdfium, RedactWithoutRectanglesStillCopiesEveryPage) {
  const std::string pdf = make_pdf({{595, 842, {{72, 100, 20, "甲方"}}}, {300, 300, {}}, {612, 792, {}}});
  std::size_t pages = 0;
  // With no rectangles the callback must still run for pages 2 and 3, which are blank.
  auto copy = redact(pdf, {}, [&](RgbImage&) { ++pages; }, 0.5f);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(pages, 3u);
  auto l = layout(*copy);
  ASSERT_TRUE(l) << l.error();
  // A scale of 0.5 turns the 300-point page into 150 pixels, but the copy is still 300 by 300
  // points, so scale affects only the resolution.
  EXPECT_EQ(l->sizes, (std::vector<PageSize>{{595, 842}, {300, 300}, {612, 792}}));
}

}  // namespace
}  // namespace varlo::pdfium
