// Opening PDFs: through the PDF layer when it can be loaded, else through the object reader.
#include "documents/office.h"
#include "documents/office_scan.h"
#include "documents/pdf.h"
#include "documents/pdfium.h"

namespace varlo {
namespace {

// 200 dots per inch: small print stays legible to recognition.
constexpr float kScanScale = 200.0f / 72.0f;

std::expected<OfficeDoc, DocError> scanned(OfficeDoc doc,
                                           std::expected<std::pair<std::string, ScanData>, DocError> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  doc.text = std::move(read->first);
  doc.scan = std::move(read->second);
  doc.ocr = true;
  return doc;
}

}  // namespace

std::expected<OfficeDoc, DocError> OfficeDoc::open_pdf(std::string_view ext, std::string_view bytes,
                                                       const Ocr* ocr_model,
                                                       const ProgressFn& progress) {
  OfficeDoc doc;
  doc.kind = FileKind::Pdf;
  doc.converted_from = std::string(ext);
  if (pdfium::check()) {
    auto layout = pdfium::layout(bytes);
    if (!layout) return std::unexpected(DocError::other(layout.error()));
    if (!pdfium::has_text(*layout)) {
      if (!ocr_model) return std::unexpected(DocError::needs_ocr());
      // The renderer decodes whatever size an image declares, JBIG2 regions included.
      if (auto too_large = pdf::oversized_image(bytes)) return std::unexpected(DocError::other(*too_large));
      // Each page is rendered just before it is recognised, so only one page is ever held
      // uncompressed.
      return scanned(std::move(doc),
                     office::ocr_pages(
                         layout->sizes.size(),
                         [bytes](std::size_t i) { return pdfium::render_page(bytes, i, kScanScale); },
                         ocr_model, progress));
    }
    auto reflowed = pdfium::reflow(*layout);
    doc.text = reflowed.text;
    doc.pdf = PdfData{std::string(bytes), std::move(reflowed)};
    return doc;
  }
  // Without the layer: the object reader's text, or its page images when there is no text.
  auto text = pdf::read_pdf(bytes);
  if (text) {
    doc.text = std::move(*text);
    return doc;
  }
  if (!text.error().scanned) return std::unexpected(DocError::other(text.error().message));
  // Pages are kept compressed as they are decoded and recognised one at a time: twelve pages
  // that show one large picture must not hold twelve decoded copies of it.
  std::vector<image::Packed> packed;
  auto taken = pdf::each_page_image(bytes, [&](RgbImage img) -> std::expected<void, std::string> {
    auto p = image::Packed::pack(img);
    if (!p) return std::unexpected(std::move(p.error()));
    packed.push_back(std::move(*p));
    return {};
  });
  if (!taken) return std::unexpected(DocError::other(taken.error()));
  return scanned(std::move(doc),
                 office::ocr_pages(
                     packed.size(),
                     [&](std::size_t i) -> std::expected<RgbImage, std::string> {
                       auto img = packed[i].unpack();
                       packed[i] = image::Packed();  // recognised once; ScanData keeps its own copy
                       return img;
                     },
                     ocr_model, progress));
}

}  // namespace varlo
