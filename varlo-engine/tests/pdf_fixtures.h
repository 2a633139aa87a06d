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

// Text drawn at (x, baseline) in points from the top left corner.
struct TextItem {
  double x = 0, baseline = 0, size = 12;
  std::string text;
};
struct PageSpec {
  double width = 595, height = 842;
  std::vector<TextItem> items;
};

// A PDF with one page per PageSpec; text is set in a CJK-capable sans-serif font and embedded.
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
    cairo_select_font_face(cr, "WenQuanYi Micro Hei", CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const TextItem& item : page.items) {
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
