// A photographed or scanned page with personal data, through the real OCR models: opened,
// detected and blacked out, then read again to check that nothing of the data is left.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "detection/engine.h"
#include "models/image.h"
#include "models/ocr_model.h"
#include "ocr_render.h"
#include "models/ocr_stages.h"
#include "core/mapping.h"
#include "documents/office.h"
#include "documents/pdf.h"
#include "pdf_fixtures.h"
#include "documents/pdfium.h"
#include "base/utf8.h"

namespace varlo {
namespace {

// The models are loaded on the first call and shared by the tests in this file. A failed load is
// kept as null, so each test asserts on the pointer before using it.
const OcrModel* model() {
  static const std::unique_ptr<OcrModel> m = [] {
    auto loaded = OcrModel::load(VARLO_OCR_MODELS);
    return loaded ? std::move(*loaded) : nullptr;
  }();
  return m.get();
}

// Works on decoded characters, so multi-byte text stays whole. A number read as "138 1234 5678"
// becomes "13812345678" and can be found with a plain search.
std::string without_spaces(std::string_view s) {
  std::string out;
  for (char32_t c : utf8::decode(s))
    if (!utf8::is_space(c)) utf8::append(out, c);
  return out;
}

// A failed recognition marks the test as failed and yields an empty string. Without that check,
// the later searches for leftover data would pass on nothing.
std::string recognised_text(const RgbImage& page) {
  auto lines = model()->recognize(page);
  EXPECT_TRUE(lines) << lines.error();
  std::string all;
  for (const TextLine& l : lines.value_or(std::vector<TextLine>{})) all += l.text + "\n";
  return without_spaces(all);
}

TEST(ScanRedaction, PersonalDataIsGoneFromTheBlackedOutImage) {
  ASSERT_NE(model(), nullptr) << "run scripts/setup";
  const std::vector<testing::PageLine> lines = {
      {"员工登记表", 80, 80},
      {"姓名：张伟", 80, 160},
      {"手机：13812345678", 80, 240},
      {"身份证号：310101199003071230", 80, 320},
      {"部门：市场部", 80, 400},
  };
  const RgbImage level = testing::render_page(1000, 480, lines, 36);
  ASSERT_FALSE(level.pixels.empty());
  // The process id keeps test processes running at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("varlo-scan-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The level page is used as drawn, and the second round tilts it by 3 degrees, so the boxes must
  // also cover text on slanted lines.
  for (float degrees : {0.0f, 3.0f}) {
    SCOPED_TRACE(degrees);
    const RgbImage page = degrees == 0 ? level : ocr::rotate(level, degrees);
    const auto path = dir / "scan.png";
    {
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // it is opened below.
      std::ofstream(path, std::ios::binary) << image::encode_png(page).value();
    }
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    auto doc = OfficeDoc::open_full(path, model(), [&](std::size_t p, std::size_t n) {
      progress.emplace_back(p, n);
    });
    ASSERT_TRUE(doc) << doc.error().display();
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));
    EXPECT_TRUE(doc->ocr);
    // Each value must be read before redaction. Otherwise its absence afterwards would prove
    // nothing about the black boxes.
    const std::string read = without_spaces(doc->text);
    for (std::string_view value : {"张伟", "13812345678", "310101199003071230"})
      ASSERT_NE(read.find(value), std::string::npos) << value << " not read from " << doc->text;

    Engine engine;
    // Detection runs on doc->text and not on the stripped copy, because the spans must index the
    // characters that span boxes are built from.
    auto spans = engine.detect_with(doc->text, false);
    ASSERT_TRUE(spans) << spans.error();
    auto copy = doc->write_redacted_with(*spans, {});
    ASSERT_TRUE(copy) << copy.error();
    EXPECT_EQ(copy->extension, "png");
    auto out = image::decode(copy->bytes);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->width, page.width);
    const std::string after = recognised_text(*out);
    // The pieces come from both ends of each number, so a box that leaves the first or last digits
    // uncovered fails too.
    for (std::string_view gone : {"张伟", "138", "5678", "3101", "1230"})
      EXPECT_EQ(after.find(gone), std::string::npos) << gone << " survived in " << after;
    // A copy blacked out from edge to edge would pass the checks above, so an unrelated label must
    // still be readable.
    EXPECT_NE(after.find("部门"), std::string::npos) << "unrelated text stays: " << after;
  }
  std::filesystem::remove_all(dir);
}

// A table in a PDF with a text layer: every cell is found, masked in the Word copy and blacked
// out so that recognition reads none of it, through both PDF readers where they apply.
TEST(PdfTableRedaction, EveryCellValueIsFoundMaskedAndBlackedOut) {
  ASSERT_NE(model(), nullptr) << "run scripts/setup";
  pdfium::init(VARLO_PDF_LAYER_DIR);
  std::vector<std::string> values;
  // Starts at 1 to leave out the first row, and takes columns 0, 2 and 3 as the values that must
  // be detected.
  for (std::size_t r = 1; r < testing::family_rows().size(); ++r) {
    const auto& row = testing::family_rows()[r];
    values.insert(values.end(), {row[0], row[2], row[3]});
  }
  const std::string pdf = testing::make_pdf({testing::family_table_page()});
  testing::TempDir dir;
  testing::write_file(dir.path() / "table.pdf", pdf);
  auto doc = OfficeDoc::open(dir.path() / "table.pdf");
  ASSERT_TRUE(doc) << doc.error().display();
  // Makes sure the text and boxes below come from the rendering layer, since the other reader is
  // checked separately.
  ASSERT_TRUE(doc->pdf) << "read through the rendering layer";

  Engine engine;
  // Spans count characters, so the text is cut through CharText and not by bytes. The result holds
  // the exact text of each finding.
  const auto found_texts = [&](const std::string& text) {
    auto spans = engine.detect_with(text, false);
    EXPECT_TRUE(spans) << spans.error();
    const CharText ct(text);
    std::vector<std::string> found;
    for (const Span& s : spans.value_or(std::vector<Span>{})) found.push_back(ct.slice(s.start, s.end));
    return found;
  };
  auto object_text = pdf::read_pdf(pdf);
  ASSERT_TRUE(object_text) << object_text.error().debug();
  // The search compares whole strings, so a finding that cuts a cell short or runs into its
  // neighbour does not count as a match.
  for (const auto& [reader, text] : {std::pair{"layer", doc->text}, std::pair{"object reader", *object_text}}) {
    const std::vector<std::string> found = found_texts(text);
    for (const std::string& v : values)
      EXPECT_NE(std::find(found.begin(), found.end(), v), found.end()) << reader << ": " << v << " not found in " << text;
  }

  // The spans are taken again from doc->text, because both copies are written from positions in
  // that text and not in the object reader's.
  auto spans = engine.detect_with(doc->text, false);
  ASSERT_TRUE(spans) << spans.error();
  Mapping table;
  auto masked = doc->write_masked(*spans, table);
  ASSERT_TRUE(masked) << masked.error().display();
  for (const std::string& v : values) EXPECT_EQ(masked->text.find(v), std::string::npos) << v << " left in the Word copy";

  auto copy = doc->write_redacted_with(*spans, {});
  ASSERT_TRUE(copy) << copy.error();
  // Searching the bytes would miss text that is drawn as a picture, so the page is rendered and
  // read by the recognition models.
  auto page = pdfium::render_page(copy->bytes, 0, 2.5f);
  ASSERT_TRUE(page) << page.error();
  const std::string after = recognised_text(*page);
  // Values of more than six characters are searched by their last six bytes, which for digits are
  // six characters: an 18-digit number ending in 03071230 is looked up as "071230". Shorter ones
  // are searched whole.
  for (const std::string& v : values) {
    // A recognisable piece of each value is enough to count as left readable.
    const std::string piece = utf8::count(v) > 6 ? v.substr(v.size() - 6) : v;
    EXPECT_EQ(after.find(piece), std::string::npos) << piece << " readable in " << after;
  }
  for (std::string_view kept : {"家庭成员情况", "身份证号", "配偶"})
    EXPECT_NE(after.find(kept), std::string::npos) << "unmasked text stays readable: " << after;
}

}  // namespace
}  // namespace varlo
