// Opening PDFs: through the PDF layer when it can be loaded, else through the object reader.
#include "office.h"
#include "pdf.h"
#include "pdfium.h"

namespace varlo {
namespace {

// Page recognition is provided elsewhere; until then a scan that has an OCR model to go to is
// refused plainly rather than opened empty.
constexpr std::string_view kNoPageRecognition = "暂时还不能识别图片里的文字";

DocError other(std::string message) {
  return DocError{DocError::Code::Other, std::move(message), {}};
}

// The page images of a scan are ready; recognising them needs the model.
std::expected<OfficeDoc, DocError> recognise(std::vector<RgbImage> pages, const Ocr* ocr_model,
                                             const ProgressFn& progress) {
  (void)pages;
  (void)progress;
  if (!ocr_model) return std::unexpected(DocError::needs_ocr());
  return std::unexpected(other(std::string(kNoPageRecognition)));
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
    if (!layout) return std::unexpected(other(layout.error()));
    if (!pdfium::has_text(*layout)) {
      if (!ocr_model) return std::unexpected(DocError::needs_ocr());
      return recognise({}, ocr_model, progress);
    }
    doc.text = pdfium::reflow(*layout).text;
    doc.pdf = PdfData{std::string(bytes)};
    return doc;
  }
  // Without the layer: the object reader's text, or its page images when there is no text.
  auto text = pdf::read_pdf(bytes);
  if (text) {
    doc.text = std::move(*text);
    return doc;
  }
  if (!text.error().scanned) return std::unexpected(other(std::move(text.error().message)));
  auto pages = pdf::page_images(bytes);
  if (!pages) return std::unexpected(other(std::move(pages.error())));
  auto scanned = recognise(std::move(*pages), ocr_model, progress);
  if (!scanned) return std::unexpected(scanned.error());
  return doc;
}

}  // namespace varlo
