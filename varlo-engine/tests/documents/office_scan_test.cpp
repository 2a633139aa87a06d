// Scans and images as documents, with a scripted recogniser: page recognition, span boxes,
// previews and blacked-out copies.
#include "documents/office_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "models/image.h"
#include "models/ocr_layout.h"
#include "base/utf8.h"

namespace varlo {
namespace {

// Width of one character cell, shared by draw_line and the expected boxes. The column numbers
// written out in the gap test depend on it.
constexpr std::uint32_t kCharW = 20;

// The width is widened before multiplying, so the byte count is not computed in 32 bits.
RgbImage white(std::uint32_t w, std::uint32_t h) {
  return RgbImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3, 255)};
}

// Asks for exact zero in all three channels. The ink of draw_line is 40, so drawn text does not
// pass for a black box. It suits PNG copies, whose pixels come back unchanged.
bool is_black(const RgbImage& img, std::uint32_t x, std::uint32_t y) {
  const auto* p = &img.pixels[(std::size_t{y} * img.width + x) * 3];
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// A line of `text` drawn as one 16 × 20 dark block per character on a 20-pixel pitch, with its
// measured character centres, so boxes and ink agree.
TextLine draw_line(RgbImage& page, std::string_view text, std::uint32_t x, std::uint32_t y) {
  TextLine line{std::string(text), {}, {}, 0.9f};
  // Counts characters and not bytes, since each character gets one cell. Nothing is clipped here,
  // so x plus 20 per character must stay within the page width, and y + 20 within its height.
  const std::size_t n = utf8::decode(text).size();
  for (std::size_t i = 0; i < n; ++i) {
    // The ink leaves two blank columns on each side of its cell. For "李四" at x = 40 the ink covers
    // columns 42-57 and 62-77, the centres are 50 and 70, and the box runs from 40 to 80.
    const auto left = static_cast<std::uint32_t>(x + i * kCharW);
    for (std::uint32_t yy = y; yy < y + 20; ++yy)
      for (std::uint32_t xx = left + 2; xx < left + 18; ++xx)
        std::fill_n(&page.pixels[(std::size_t{yy} * page.width + xx) * 3], 3, std::uint8_t{40});
    line.char_xs.push_back(static_cast<float>(left) + kCharW / 2.0f);
  }
  line.bbox = {x, y, static_cast<std::uint32_t>(x + n * kCharW), y + 20};
  return line;
}

// Answers each call with the next page's scripted lines and records the calls.
class ScriptedOcr final : public Ocr {
 public:
  // The log may be null, in which case calls are not recorded. It is not owned and must outlive
  // the recogniser.
  explicit ScriptedOcr(std::vector<std::vector<TextLine>> pages, std::vector<std::string>* log)
      : pages_(std::move(pages)), log_(log) {}
  // Ignores the image and relies on call order, so it fits only pages recognised one after
  // another. The call is logged before the script is checked, and a call past its end returns an
  // error, which is how a failing page is made.
  std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage&) const override {
    if (log_) log_->push_back("recognise " + std::to_string(next_ + 1));
    if (next_ >= pages_.size()) return std::unexpected("模型运行失败");
    return pages_[next_++];
  }

 private:
  std::vector<std::vector<TextLine>> pages_;
  std::vector<std::string>* log_;
  mutable std::size_t next_ = 0;
};

// Both vectors are indexed by page, and a blank page keeps an empty list of lines. If their
// lengths differ, the script no longer matches the images.
struct Scan {
  std::vector<RgbImage> images;
  std::vector<std::vector<TextLine>> lines;
};

// Page 1: "张三的电话" over "13812345678"; page 2 blank; page 3: "李四".
Scan three_pages() {
  Scan s;
  s.images = {white(400, 200), white(400, 200), white(400, 200)};
  // Creates the empty entry for page 2, so that "李四" is scripted for page 3.
  s.lines.resize(3);
  s.lines[0].push_back(draw_line(s.images[0], "张三的电话", 20, 20));
  s.lines[0].push_back(draw_line(s.images[0], "13812345678", 20, 60));
  s.lines[2].push_back(draw_line(s.images[2], "李四", 40, 100));
  return s;
}

// Runs the scripted lines through the real page recognition, then fills in the document by hand.
// The kind decides the format of the blacked-out copy: PDF for a scan, PNG for an image.
OfficeDoc scanned_doc(Scan s, FileKind kind = FileKind::Pdf) {
  const ScriptedOcr ocr(s.lines, nullptr);
  auto read = office::ocr_pages(std::move(s.images), &ocr, [](std::size_t, std::size_t) {});
  EXPECT_TRUE(read) << read.error().display();
  OfficeDoc doc;
  doc.kind = kind;
  doc.text = read->first;
  doc.scan = std::move(read->second);
  doc.ocr = true;
  return doc;
}

// Turns a byte offset into the character position that spans and origins use. In "张三的电话", "电话"
// starts at byte 9 and gives 3. Only the first match counts, and a missing needle gives npos.
std::size_t find_chars(const std::string& text, std::string_view needle) {
  const auto at = text.find(needle);
  return at == std::string::npos ? std::string::npos : utf8::decode(text.substr(0, at)).size();
}

TEST(OcrPages, ProgressComesBeforeEachPageAndOriginsNameTheirPage) {
  Scan s = three_pages();
  std::vector<std::string> log;
  const ScriptedOcr ocr(s.lines, &log);
  // The callback and the recogniser write to the same log, so its order shows which came first for
  // each page.
  auto read = office::ocr_pages(std::move(s.images), &ocr, [&](std::size_t page, std::size_t n) {
    log.push_back("progress " + std::to_string(page) + "/" + std::to_string(n));
  });
  ASSERT_TRUE(read) << read.error().display();
  EXPECT_EQ(log, (std::vector<std::string>{"progress 1/3", "recognise 1", "progress 2/3",
                                           "recognise 2", "progress 3/3", "recognise 3"}));
  const auto& [text, scan] = *read;
  ASSERT_EQ(scan.pages.size(), 3u);  // the blank page keeps its place
  EXPECT_TRUE(scan.pages[1].second.empty());
  // There is one origin for each character of the text, so a text position can index the origins
  // directly.
  EXPECT_EQ(scan.origins.size(), utf8::decode(text).size());
  const std::size_t li = find_chars(text, "李四");
  ASSERT_NE(li, std::string::npos);
  // An origin is page, line and character, each counted from zero: {2, 0, 1} is the second
  // character on the first line of page 3.
  EXPECT_EQ(scan.origins[li], (ScanData::Origin{2, 0, 0}));
  EXPECT_EQ(scan.origins[li + 1], (ScanData::Origin{2, 0, 1}));
  const std::size_t digits = find_chars(text, "138");
  EXPECT_EQ(scan.origins[digits], (ScanData::Origin{0, 1, 0}));
  // Inserted line breaks have no origin.
  for (std::size_t i = 0; i < scan.origins.size(); ++i)
    if (utf8::decode(text)[i] == U'\n') {
      EXPECT_FALSE(scan.origins[i]) << i;
    }
}

TEST(OcrPages, Failures) {
  std::size_t calls = 0;
  const auto count = [&](std::size_t, std::size_t) { ++calls; };
  auto no_model = office::ocr_pages(three_pages().images, nullptr, count);
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error().code, DocError::Code::NeedsOcr);
  // A missing model is noticed before any page is reported.
  EXPECT_EQ(calls, 0u);

  // Both pages answer with no lines. One blank page among others is kept, but a document without
  // any text is an error.
  const ScriptedOcr nothing({{}, {}}, nullptr);
  auto blank = office::ocr_pages({white(50, 50), white(50, 50)}, &nothing, count);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜");

  // Only one page is scripted, so the second call fails. The text already read from page 1 must
  // not turn this into a success.
  const ScriptedOcr one_page({{TextLine{"字", {}, {0, 0, 10, 10}, 1}}}, nullptr);
  auto failed = office::ocr_pages({white(50, 50), white(50, 50)}, &one_page, count);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "模型运行失败");  // passed on unchanged
}

// Reads the page number from the page's width (100 + page index); earlier pages take longer,
// so pages finish out of order. Records starts and the most pages seen in flight at once.
class ConcurrentOcr final : public Ocr {
 public:
  // The log and its mutex belong to the test, whose progress callback locks the same mutex. That
  // gives reports and recognitions from different threads one common order.
  ConcurrentOcr(std::size_t at_once, std::vector<std::size_t> failing, std::vector<std::string>& log,
                std::mutex& mu)
      : at_once_(at_once), failing_(std::move(failing)), log_(log), mu_(mu) {}
  std::expected<std::vector<TextLine>, std::string> recognize(const RgbImage& page) const override {
    // The page must be at least 100 pixels wide, or the subtraction wraps around.
    const std::size_t i = page.width - 100;
    {
      const std::lock_guard lock(mu_);
      log_.push_back("recognise " + std::to_string(i + 1));
      most_ = std::max(most_, ++now_);
    }
    // Page 1 sleeps 40 ms, page 8 sleeps 5 ms and page 9 not at all. The lock is released during
    // the sleep, so that calls can overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - std::min<std::size_t>(i, 8))));
    const std::lock_guard lock(mu_);
    // Counted down before the failure check, so a failing page also leaves the number in flight.
    --now_;
    if (std::ranges::find(failing_, i) != failing_.end())
      return std::unexpected("第 " + std::to_string(i + 1) + " 页识别失败");
    return std::vector<TextLine>{TextLine{"记录" + std::to_string(i + 1) + "号", {}, {0, 0, 60, 20}, 0.95f}};
  }
  std::size_t pages_at_once() const override { return at_once_; }
  // Reads without the lock, so call it only after ocr_pages has returned.
  std::size_t most_in_flight() const { return most_; }

 private:
  std::size_t at_once_;
  std::vector<std::size_t> failing_;
  std::vector<std::string>& log_;
  std::mutex& mu_;
  mutable std::size_t now_ = 0, most_ = 0;
};

TEST(OcrPages, SeveralPagesAtOnceKeepProgressAndTextInPageOrder) {
  // In the last case page 7 sleeps 10 ms and page 4 sleeps 25 ms, so page 7 tends to fail first.
  // The error of page 4 must still be the one returned.
  struct Case { std::size_t at_once; std::vector<std::size_t> failing; std::string want_error; };
  for (const Case& c : std::initializer_list<Case>{
           {3, {}, ""},
           {1, {}, ""},
           {3, {1, 4}, "第 2 页识别失败"},  // the first failing page's error, whichever ends first
           {8, {6, 3}, "第 4 页识别失败"},
       }) {
    // One more than the largest limit of 8, so even that case has a page waiting for a free place.
    constexpr std::size_t kPages = 9;
    std::mutex mu;
    std::vector<std::string> log;
    const ConcurrentOcr ocr(c.at_once, c.failing, log, mu);
    std::vector<RgbImage> pages;
    // The widths 100 to 108 carry the page index to the recogniser, which otherwise could not tell
    // the pages apart.
    for (std::size_t i = 0; i < kPages; ++i) pages.push_back(white(static_cast<std::uint32_t>(100 + i), 40));
    auto read = office::ocr_pages(std::move(pages), &ocr, [&](std::size_t page, std::size_t n) {
      const std::lock_guard lock(mu);
      log.push_back("progress " + std::to_string(page) + "/" + std::to_string(n));
    });
    const std::string name = "at once " + std::to_string(c.at_once) + ", failing " + std::to_string(c.failing.size());
    // One report per page handed out, in page order, each before that page's recognition.
    std::size_t reported = 0;
    for (const std::string& entry : log) {
      if (entry.starts_with("progress ")) {
        EXPECT_EQ(entry, "progress " + std::to_string(++reported) + "/9") << name;
      } else {
        // Recognitions may be logged in any order, but the page must already be among those
        // reported. With three reports so far, page 4 must not have started.
        const std::size_t page = std::stoul(entry.substr(std::string("recognise ").size()));
        EXPECT_LE(page, reported) << name << ": page " << page << " recognised before its report";
      }
    }
    // The limit holds for failing runs too. The check below for more than one in flight proves
    // that pages really overlapped, which the limit alone would not show.
    EXPECT_LE(ocr.most_in_flight(), c.at_once) << name;
    if (c.want_error.empty()) {
      ASSERT_TRUE(read) << name << ": " << read.error().display();
      EXPECT_EQ(reported, kPages) << name;
      if (c.at_once > 1) {
        EXPECT_GT(ocr.most_in_flight(), 1u) << name;
      }
      EXPECT_EQ(read->first, "记录1号\n记录2号\n记录3号\n记录4号\n记录5号\n记录6号\n记录7号\n记录8号\n记录9号\n") << name;
      ASSERT_EQ(read->second.pages.size(), kPages);
      // The width shows that each image is still stored at its own page index.
      for (std::size_t i = 0; i < kPages; ++i) EXPECT_EQ(read->second.pages[i].first.width(), 100 + i) << name;
      EXPECT_EQ(read->second.origins.front(), (ScanData::Origin{0, 0, 0})) << name;
    } else {
      ASSERT_FALSE(read) << name;
      EXPECT_EQ(read.error().message, c.want_error) << name;
    }
  }
}

TEST(SpanBoxes, RunsFollowLinesAndPages) {
  const OfficeDoc doc = scanned_doc(three_pages());
  const auto text = utf8::decode(doc.text);
  const std::size_t phone = find_chars(doc.text, "13812345678");
  // The phone number alone: one box on line 2 of page 1.
  auto boxes = doc.span_boxes(phone, phone + 11);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].page, 0u);
  EXPECT_NEAR(boxes[0].y0, 60.0f / 200, 1e-4);
  EXPECT_NEAR(boxes[0].y1, 80.0f / 200, 1e-4);
  // From "电话" across the line end into the number: one box per line.
  const std::size_t tel = find_chars(doc.text, "电话");
  // The span takes in "电话", the line break and "138". The break has no origin and adds no box of
  // its own.
  boxes = doc.span_boxes(tel, phone + 3);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NEAR(boxes[0].y0, 20.0f / 200, 1e-4);
  EXPECT_NEAR(boxes[1].y0, 60.0f / 200, 1e-4);
  // Across the blank page onto page 3.
  boxes = doc.span_boxes(phone, text.size());
  // Page 2 has no characters, so the boxes are the phone line of page 1 and the line of page 3.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].page, 2u);
  EXPECT_TRUE(doc.span_boxes(phone, phone).empty());
  EXPECT_TRUE(doc.span_boxes(text.size(), text.size() + 5).empty());
  EXPECT_EQ(doc.page_sizes(), (std::vector<office::PageSize>(3, {400, 200})));

  // A document with neither scan nor PDF pages answers with empty lists and not with an error.
  OfficeDoc plain;
  plain.text = "张三 13812345678";
  EXPECT_TRUE(plain.span_boxes(0, 5).empty());
  EXPECT_TRUE(plain.page_sizes().empty());
}

TEST(SpanBoxes, CharactersWithoutOriginDoNotSplitARun) {
  OfficeDoc doc = scanned_doc(three_pages());
  const std::size_t phone = find_chars(doc.text, "13812345678");
  // An inserted character inside the number (as the layout inserts blanks) has no origin.
  doc.scan->origins.insert(doc.scan->origins.begin() + static_cast<std::ptrdiff_t>(phone + 4),
                           std::nullopt);
  EXPECT_EQ(doc.span_boxes(phone, phone + 12).size(), 1u);
  // A character whose origin is missing leaves a gap in the positions: the run is split.
  doc.scan->origins[phone + 2].reset();
  EXPECT_EQ(doc.span_boxes(phone, phone + 12).size(), 2u);
}

TEST(SnapToGaps, EdgesMoveToBlankColumns) {
  RgbImage page = white(200, 40);
  TextLine line = draw_line(page, "一二三", 40, 10);  // ink in columns 42-57, 62-77, 82-97
  (void)line;
  // x1 is exclusive. In the first case 50 lies in ink 42-57 and moves to the blank column 41,
  // while 70 lies in ink 62-77 and moves to 79, so that blank column 78 is still inside.
  struct Case {
    office::PixelBox in;
    std::uint32_t x0, x1;
  } cases[] = {
      {{50, 10, 70, 30}, 41, 79},  // both edges cut a character: out to the gaps
      {{40, 10, 60, 30}, 40, 60},  // both edges already on blank columns
      {{0, 10, 10, 30}, 0, 10},    // left edge saturates at 0
      {{70, 10, 70, 30}, 70, 70},  // empty box unchanged
  };
  for (const Case& c : cases) {
    const auto out = office::snap_to_gaps(page, c.in);
    EXPECT_EQ(out.x0, c.x0) << c.in.x0 << "-" << c.in.x1;
    EXPECT_EQ(out.x1, c.x1) << c.in.x0 << "-" << c.in.x1;
    EXPECT_EQ(out.y0, c.in.y0);
    EXPECT_EQ(out.y1, c.in.y1);
  }
  // A solid bar with no gap within 0.6 of the height moves by half the height.
  RgbImage bar = white(200, 20);
  for (std::uint32_t y = 0; y < 20; ++y)
    for (std::uint32_t x = 0; x < 200; ++x) std::fill_n(&bar.pixels[(y * 200 + x) * 3], 3, 0);
  // The box is 20 pixels high, so each edge moves out by 10: 100 becomes 90 and 120 becomes 130.
  const auto out = office::snap_to_gaps(bar, {100, 0, 120, 20});
  EXPECT_EQ(out.x0, 90u);
  EXPECT_EQ(out.x1, 130u);
}

// The search restarts one byte after each match, so overlapping matches count as well.
std::size_t count(const std::string& hay, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

TEST(Redact, ScanBecomesAnImageOnlyPdfWithTheFindingsBlack) {
  const OfficeDoc doc = scanned_doc(three_pages());
  const std::size_t phone = find_chars(doc.text, "13812345678");
  const std::vector<Span> findings{Span{phone, phone + 11, Kind::Phone}};
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  auto copy = doc.write_redacted_with(findings, {}, [&](std::size_t page, std::size_t pages) {
    progress.emplace_back(page, pages);
  });
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {2, 3}, {3, 3}}));
  EXPECT_EQ(copy->extension, "pdf");
  // DCTDecode is the PDF filter for JPEG data, so there is one image for each page. No font means
  // no text layer, and no Info entry means no document properties.
  EXPECT_EQ(count(copy->bytes, "/DCTDecode"), 3u);
  EXPECT_EQ(count(copy->bytes, "/Font"), 0u);
  EXPECT_EQ(count(copy->bytes, "/Info"), 0u);
  // The pages are 400 pixels wide, yet the PDF page is 595 points wide: pixels are scaled to a
  // paper width.
  EXPECT_NE(copy->bytes.find("/MediaBox [0 0 595"), std::string::npos) << copy->bytes.substr(0, 600);
}

// The first page alone, as an image of one page is.
Scan first_page() {
  Scan s = three_pages();
  // Images and lines are cut together to keep them matched by page.
  s.images.resize(1);
  s.lines.resize(1);
  return s;
}

TEST(Redact, ImageBecomesPngAndManualBoxesFollowTheirPage) {
  const OfficeDoc doc = scanned_doc(first_page(), FileKind::Image);
  const std::size_t phone = find_chars(doc.text, "13812345678");
  const std::vector<Span> findings{Span{phone, phone + 11, Kind::Phone}};
  // On a 400 × 200 page the first box covers columns 360-399 and rows 180-199, whose first and
  // last pixels are checked below.
  const std::vector<PageBox> manual{{0, 0.9f, 0.9f, 1.0f, 1.0f}, {7, 0, 0, 1, 1}};
  auto copy = doc.write_redacted_with(findings, manual);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(copy->extension, "png");
  ASSERT_TRUE(copy->bytes.starts_with("\x89PNG"));
  auto out = image::decode(copy->bytes);
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->width, 400u);
  // Every pixel of the number's characters, and a margin around them, is black.
  for (std::uint32_t y = 58; y < 82; ++y)
    for (std::uint32_t x = 18; x < 20 + 11 * kCharW + 2; ++x) ASSERT_TRUE(is_black(*out, x, y)) << x << "," << y;
  // The line above keeps its ink; the manual box covers the bottom-right corner; the box for
  // page 8 is ignored.
  EXPECT_FALSE(is_black(*out, 30, 30));
  EXPECT_TRUE(is_black(*out, 399, 199));
  EXPECT_TRUE(is_black(*out, 360, 180));
  EXPECT_FALSE(is_black(*out, 300, 150));

  // With no findings at all, a manual box from 0 to 1 must reach every pixel, including the last
  // row and column.
  const std::vector<PageBox> everything{{0, 0, 0, 1, 1}};
  auto all = image::decode(doc.write_redacted_with({}, everything)->bytes);
  ASSERT_TRUE(all);
  EXPECT_TRUE(std::ranges::all_of(all->pixels, [](std::uint8_t v) { return v == 0; }));
}

TEST(Redact, OnlyPagedDocuments) {
  OfficeDoc text;
  text.text = "张三";
  EXPECT_EQ(text.write_redacted_with({}, {}).error(), "只有 PDF、扫描件和图片可以导出涂黑版");
}

TEST(OpenImage, DecodedUprightAndRecognisedAsOnePage) {
  Scan s = three_pages();
  const std::string png = image::encode_png(s.images[0]).value();
  std::vector<std::size_t> progress;
  // Only one page is scripted. The damaged images further down expect the image error, so they
  // must be refused before recognition, where this recogniser would answer with its own error.
  const ScriptedOcr ocr({s.lines[0]}, nullptr);
  auto doc = office::open_image("png", png, &ocr, [&](std::size_t p, std::size_t n) {
    // Packs page and count into one number, so page 1 of 1 is 11.
    progress.push_back(p * 10 + n);
  });
  ASSERT_TRUE(doc) << doc.error().display();
  EXPECT_EQ(doc->kind, FileKind::Image);
  EXPECT_TRUE(doc->ocr);
  EXPECT_EQ(doc->converted_from, "png");
  EXPECT_EQ(progress, std::vector<std::size_t>{11});
  EXPECT_EQ(doc->page_sizes(), (std::vector<office::PageSize>{{400, 200}}));
  // A box reaching past the page is cut at its edge.
  const std::vector<PageBox> off{{0, 0.95f, -0.5f, 1.5f, 0.1f}};
  auto copy = image::decode(doc->write_redacted_with({}, off)->bytes);
  ASSERT_TRUE(copy);
  EXPECT_TRUE(is_black(*copy, 399, 0));
  EXPECT_TRUE(is_black(*copy, 380, 19));
  EXPECT_FALSE(is_black(*copy, 380, 21));

  std::string huge = png;  // the header claims 9000 × 9000 pixels
  // A PNG keeps its width at byte 16 and its height at byte 20, each as four bytes with the
  // highest first. 0x2328 is 9000.
  const char size[] = {0, 0, 0x23, 0x28, 0, 0, 0x23, 0x28};
  huge.replace(16, 8, size, 8);
  for (const std::string& bad : {huge, std::string("not an image"), png.substr(0, 60)}) {
    auto failed = office::open_image("png", bad, &ocr, [](std::size_t, std::size_t) {});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(), "图片无法打开，可能已损坏或格式不支持");
  }
  EXPECT_EQ(office::open_image("png", png, nullptr, [](std::size_t, std::size_t) {}).error().code,
            DocError::Code::NeedsOcr);
}

TEST(PageImage, ScansShrinkButNeverGrow) {
  Scan s;
  s.images = {white(3000, 1000)};
  // The page needs some recognised text, since a scan without any is refused. draw_line also
  // paints into the image, so the image has to exist first.
  s.lines = {{draw_line(s.images[0], "页", 10, 10)}};
  const OfficeDoc doc = scanned_doc(std::move(s));
  // A request for 1200 scales 3000 × 1000 down by 2.5 to 1200 × 400. One for 4000 keeps the scan's
  // own size.
  struct Case { std::uint32_t width; image::Size want; } cases[] = {
      {1200, {1200, 400}}, {4000, {3000, 1000}}, {3000, {3000, 1000}}};
  for (const Case& c : cases) {
    auto jpeg = doc.page_image(0, c.width);
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(image::probe(*jpeg), c.want) << c.width;
  }
  // An index past the end names the page counted from one, while a document without pages gets a
  // different message, even for index 0.
  EXPECT_EQ(doc.page_image(1, 800).error(), "没有第 2 页");
  EXPECT_EQ(doc.auto_boxes(3).error(), "没有第 4 页");
  OfficeDoc plain;
  EXPECT_EQ(plain.page_image(0, 800).error(), "这个文件没有页面");
  EXPECT_EQ(plain.auto_boxes(0).error(), "这个文件没有页面");
}

}  // namespace
}  // namespace varlo
