// pdf_fixtures.h — small PDFs for tests, drawn with cairo, and the command-line PDF tools that
// turn, encrypt and inspect them.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "scratch.h"

namespace varlo::testing {

inline constexpr const char* kCjkFamily = "WenQuanYi Micro Hei";
inline constexpr const char* kLatinFamily = "DejaVu Serif";

// Text drawn at (x, baseline) in points from the top left corner, in `font` (embedded).
struct TextItem {
  double x = 0, baseline = 0, size = 12;
  std::string text;
  std::string font = kCjkFamily;
};
struct PageSpec {
  double width = 595, height = 842;
  std::vector<TextItem> items;
};

// A PDF with one page per PageSpec.
inline std::string make_pdf(const std::vector<PageSpec>& pages) {
  std::string out;
  const auto write = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  const PageSpec first = pages.empty() ? PageSpec{} : pages.front();
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(write, &out, first.width, first.height);
  cairo_t* cr = cairo_create(surface);
  for (const PageSpec& page : pages) {
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const TextItem& item : page.items) {
      cairo_select_font_face(cr, item.font.c_str(), CAIRO_FONT_SLANT_NORMAL,
                             CAIRO_FONT_WEIGHT_NORMAL);
      cairo_set_font_size(cr, item.size);
      cairo_move_to(cr, item.x, item.baseline);
      cairo_show_text(cr, item.text.c_str());
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// How far `text` advances the pen in `font` at `size` points.
inline double advance(const std::string& text, double size, const std::string& font = kCjkFamily) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, font.c_str(), CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  return e.x_advance;
}

// One line set piece by piece from `x`: each piece in its own font, with `gap` points of extra
// room before every piece but the first (as word processors space Chinese from Latin text).
struct Piece {
  std::string text;
  std::string font = kCjkFamily;
};
inline std::vector<TextItem> pieces_line(double x, double baseline, double size,
                                         const std::vector<Piece>& pieces, double gap) {
  std::vector<TextItem> out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) x += gap;
    out.push_back({x, baseline, size, pieces[i].text, pieces[i].font});
    x += advance(pieces[i].text, size, pieces[i].font);
  }
  return out;
}

// A justified line: the words of `words` (each drawn whole) spread so that the line ends at
// `right`, as a justified paragraph line is set. One-character words spread Chinese text.
inline std::vector<TextItem> justified_line(double x, double right, double baseline, double size,
                                            const std::vector<std::string>& words,
                                            const std::string& font = kCjkFamily) {
  double natural = 0;
  for (const std::string& w : words) natural += advance(w, size, font);
  const double gap = words.size() > 1 ? (right - x - natural) / double(words.size() - 1) : 0;
  std::vector<TextItem> out;
  for (const std::string& w : words) {
    out.push_back({x, baseline, size, w, font});
    x += advance(w, size, font) + gap;
  }
  return out;
}

// Pages as office suites export contracts, for the text-layout tests.
// A family table: a caption, a header row and three rows of name, relation, mobile number and
// identity number at the column stops of a four-column table, each cell its own piece of text.
inline const std::vector<std::vector<std::string>>& family_rows() {
  static const std::vector<std::vector<std::string>> rows{
      {"姓名", "关系", "手机号", "身份证号"},
      {"张三", "本人", "13900001111", "110101199001011234"},
      {"李四", "配偶", "13800002222", "110101199202023456"},
      {"王小五", "儿子", "13700003333", "110101201503035678"},
  };
  return rows;
}
inline PageSpec family_table_page() {
  PageSpec page;
  page.items.push_back({72, 90, 10.5, "家庭成员情况如下："});
  const double stops[] = {72, 150, 220, 330};
  double baseline = 120;
  for (const auto& row : family_rows()) {
    for (std::size_t c = 0; c < row.size(); ++c) page.items.push_back({stops[c], baseline, 10.5, row[c]});
    baseline += 22;
  }
  page.items.push_back({72, baseline + 10, 10.5, "以上信息由本人填写并确认无误。"});
  return page;
}

// Lines that mix Chinese and Latin fonts with the quarter-em spacing word processors put between
// them, and an English sentence with ordinary word spaces.
inline PageSpec mixed_fonts_page() {
  PageSpec page;
  const auto add = [&](std::vector<TextItem> items) {
    page.items.insert(page.items.end(), items.begin(), items.end());
  };
  const double size = 12, quarter = size / 4;
  add(pieces_line(72, 100, size,
                  {{"案号：（"}, {"2024", kLatinFamily}, {"）沪"}, {"0105", kLatinFamily}, {"民初"},
                   {"1234", kLatinFamily}, {"号"}},
                  quarter));
  add(pieces_line(72, 125, size,
                  {{"住所：上海市长宁区仙霞路"}, {"318", kLatinFamily}, {"弄"}, {"12", kLatinFamily},
                   {"号，电话"}, {"021-62345678", kLatinFamily}},
                  quarter));
  page.items.push_back({72, 150, size, "Contact: Zhang San, mobile 13900001111.", kLatinFamily});
  return page;
}

// Justified paragraph lines: Chinese spread character by character, English word by word.
inline PageSpec justified_page() {
  PageSpec page;
  std::vector<std::string> chars;
  for (const char* c : {"甲", "方", "应", "当", "在", "合", "同", "签", "订", "后", "三", "十", "日",
                        "内", "，", "向", "乙", "方", "支", "付", "全", "部", "货", "款", "及",
                        "相", "关", "费", "用"})
    chars.push_back(c);
  for (const TextItem& t : justified_line(72, 523, 100, 12, chars)) page.items.push_back(t);
  for (const TextItem& t :
       justified_line(72, 550, 125, 12,
                      {"The", "parties", "agree", "that", "this", "contract", "takes", "effect", "on",
                       "the", "date", "of", "signing."},
                      kLatinFamily))
    page.items.push_back(t);
  return page;
}

// Two columns of one paragraph each, their lines side by side.
inline PageSpec two_column_page() {
  PageSpec page;
  const std::vector<std::string> left{"第一栏的第一行文字写得比较长一些", "第一栏的第二行文字写得比较长一些",
                                      "第一栏的第三行到这里结束。"};
  const std::vector<std::string> right{"第二栏的第一行文字写得比较长一些", "第二栏的第二行文字写得比较长一些",
                                       "第二栏的第三行到这里结束。"};
  for (std::size_t i = 0; i < left.size(); ++i) {
    page.items.push_back({50, 100 + 18.0 * double(i), 12, left[i]});
    page.items.push_back({320, 100 + 18.0 * double(i), 12, right[i]});
  }
  return page;
}

// Standard output of a shell command (standard error is discarded).
inline std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    pclose(pipe);
  }
  return out;
}

// `pdf` passed through `qpdf <args> in out`; empty when qpdf failed.
inline std::string qpdf(const std::string& pdf, const std::string& args) {
  TempDir dir;
  const auto in = dir.path() / "in.pdf", out = dir.path() / "out.pdf";
  write_file(in, pdf);
  const std::string cmd = "qpdf " + args + " '" + in.string() + "' '" + out.string() + "'";
  // qpdf exits with 3 for warnings; the file is still written.
  (void)std::system((cmd + " >/dev/null 2>&1").c_str());
  return std::filesystem::exists(out) ? read_file(out) : std::string();
}

// Output of a poppler command-line tool (pdftotext, pdffonts) run on `pdf`.
inline std::string pdf_tool(const std::string& tool, const std::string& pdf,
                            const std::string& tail = "") {
  TempDir dir;
  const auto in = dir.path() / "in.pdf";
  write_file(in, pdf);
  return run(tool + " '" + in.string() + "'" + tail);
}

}  // namespace varlo::testing
