/*
 * Builds a PDF in one string from RGB images or from pages already encoded as JPEG. The first
 * route passes each image through `encode_page` and then joins the second, `jpeg_pages_to_pdf`,
 * which numbers three objects per page and feeds them to a `Writer`. The `Writer` appends to a
 * single buffer and notes where each object begins; `finish` turns those notes into the
 * cross-reference table. Nothing is kept between calls.
 */
#include "documents/pdf_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "models/jpeg.h"

namespace varlo::office {
namespace {

constexpr int kJpegQuality = 85;
constexpr float kDefaultWidth = 595.0f;

// Two decimals, independent of the process locale (a GUI may set LC_NUMERIC to a comma locale).
std::string real(float v) {
  // The longest finite float has 39 digits before the point, so sign, point and two decimals still
  // fit in 64 bytes and the conversion cannot run out of room.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
  return std::string(buf, r.ptr);
}

PageSize size_for(std::uint32_t width, std::uint32_t height, std::size_t j,
                  const std::optional<std::span<const PageSize>>& sizes) {
  if (sizes && j < sizes->size()) {
    const PageSize s = (*sizes)[j];
    // Infinity would pass the `> 0` tests, hence the finite checks. A rejected entry falls through
    // to the default: an image of 1000 by 1500 pixels becomes 595 by 892.5.
    if (std::isfinite(s.width) && std::isfinite(s.height) && s.width > 0 && s.height > 0) return s;
  }
  return {kDefaultWidth, kDefaultWidth * static_cast<float>(height) / static_cast<float>(width)};
}

// Collects numbered objects in order and writes the file with its cross-reference table.
class Writer {
 public:
  Writer() { out_ = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"; }

  void object(std::size_t number, const std::string& body) {
    begin(number);
    out_ += body;
    out_ += "\nendobj\n";
  }
  void stream(std::size_t number, const std::string& dict_entries, const std::string& data) {
    begin(number);
    // The length counts the data alone; the newline put before `endstream` is not part of it.
    out_ += "<<" + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n";
    out_ += data;
    out_ += "\nendstream\nendobj\n";
  }
  // Closes the file and moves the buffer out, so the writer must not be used afterwards. The table
  // also counts the reserved entry 0: one page makes five objects and a size of 6.
  std::string finish(std::size_t root) {
    const std::size_t xref = out_.size();
    out_ += "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets_) {
      // An entry is 20 bytes for offsets of up to ten digits, as the table format requires, so the
      // space before the newline has to stay.
      char line[24];
      std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
      out_ += line;
    }
    out_ += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " +
            std::to_string(root) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return std::move(out_);
  }

 private:
  // Numbers start at 1 and must rise by one per call: a skipped number would be listed at offset
  // 0, and a smaller one would cut off entries already recorded.
  void begin(std::size_t number) {
    // Objects are written in number order, so the table is a plain list.
    offsets_.resize(number);
    offsets_[number - 1] = out_.size();
    out_ += std::to_string(number) + " 0 obj\n";
  }
  std::string out_;
  std::vector<std::size_t> offsets_;
};

std::string ref(std::size_t n) { return std::to_string(n) + " 0 R"; }

}  // namespace

std::expected<JpegPage, std::string> encode_page(const RgbImage& image) {
  auto bytes = jpeg::encode(image, kJpegQuality);
  if (!bytes) return std::unexpected(bytes.error());
  return JpegPage{std::move(*bytes), image.width, image.height};
}

std::expected<std::string, std::string> images_to_pdf_sized(
    std::span<const RgbImage> images, std::optional<std::span<const PageSize>> sizes) {
  // Encode everything first: an encoding failure must not leave a half-built file behind.
  std::vector<JpegPage> pages;
  pages.reserve(images.size());
  for (const RgbImage& image : images) {
    auto page = encode_page(image);
    if (!page) return std::unexpected(page.error());
    pages.push_back(std::move(*page));
  }
  return jpeg_pages_to_pdf(pages, sizes);
}

std::string jpeg_pages_to_pdf(std::span<const JpegPage> pages,
                              std::optional<std::span<const PageSize>> sizes) {
  const std::size_t n = pages.size();
  Writer w;
  std::string kids;
  // The page tree is written before its pages, which works because their numbers follow from j:
  // two pages give "4 0 R 7 0 R".
  for (std::size_t j = 0; j < n; ++j) kids += (j ? " " : "") + ref(3 * j + 4);
  w.object(1, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>");
  for (std::size_t j = 0; j < n; ++j) {
    const JpegPage& p = pages[j];
    const std::size_t img = 3 * j + 2, content = img + 1, page = img + 2;
    w.stream(img,
             " /Type /XObject /Subtype /Image /Width " + std::to_string(p.width) + " /Height " +
                 std::to_string(p.height) +
                 " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode",
             p.jpeg);
    const PageSize s = size_for(p.width, p.height, j, sizes);
    // A PDF image fills a unit square, so this matrix stretches it to the page size. The media box
    // below uses the same numbers, which leaves no margin.
    w.stream(content, "", "q " + real(s.width) + " 0 0 " + real(s.height) + " 0 0 cm /Im0 Do Q");
    w.object(page, "<< /Type /Page /Parent " + ref(1) + " /MediaBox [0 0 " + real(s.width) + " " +
                       real(s.height) + "] /Contents " + ref(content) +
                       " /Resources << /XObject << /Im0 " + ref(img) + " >> >> >>");
  }
  const std::size_t catalog = 3 * n + 2;
  w.object(catalog, "<< /Type /Catalog /Pages " + ref(1) + " >>");
  return w.finish(catalog);
}

}  // namespace varlo::office
