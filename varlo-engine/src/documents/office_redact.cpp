// The blacked-out copy (涂黑版): every kept finding and manual box painted black on the page
// images, seals and QR codes covered, and only pictures written, so nothing of the source's text,
// fonts or metadata survives.
#include <cmath>
#include <new>

#include "models/ocr_layout.h"
#include "documents/office.h"
#include "documents/pdf_writer.h"
#include "documents/office_scan.h"
#include "documents/pdf.h"

namespace varlo {
namespace {

std::expected<RedactedCopy, std::string> redact_pdf(const PdfData& pdf,
                                                    std::span<const Span> findings,
                                                    std::span<const PageBox> manual,
                                                    const ProgressFn& progress) {
  const std::size_t pages = pdf.reflowed.sizes.size();
  if (pages > pdf::kMaxPages) return std::unexpected(pdf::too_many_pages(pages));
  // A text PDF may still hold an image whose declared size the renderer would try to fill.
  if (auto too_large = pdf::oversized_image(pdf.bytes)) return std::unexpected(*too_large);
  std::vector<pdfium::CharRange> ranges;
  for (const Span& s : findings) ranges.push_back({s.start, s.end});
  std::vector<pdfium::PageRect> rects = pdfium::spans_to_rects(pdf.reflowed, ranges);
  for (const PageBox& b : manual) {
    if (b.page >= pdf.reflowed.sizes.size()) continue;
    const auto [w, h] = pdf.reflowed.sizes[b.page];
    rects.push_back({b.page, b.x0 * w, b.y0 * h, b.x1 * w, b.y1 * h});
  }
  std::size_t done = 0;
  if (progress && pages > 0) progress(1, pages);
  // Called as each page is finished: the next one's number is reported before it renders.
  auto bytes = pdfium::redact(pdf.bytes, rects,
                              [&](RgbImage& page) {
                                office::cover_seals(page);
                                office::cover_qr_codes(page);
                                if (progress && ++done < pages) progress(done + 1, pages);
                              },
                              2.0f);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return RedactedCopy{std::move(*bytes), "pdf"};
}

// One run of recognised characters, widened to whole characters and given a margin of an
// eighth of the line height, so that no stroke of them stays visible.
void paint_run(RgbImage& page, const TextLine& line, std::size_t first, std::size_t last) {
  const auto b = ocr::run_box(line, first, last);
  const office::PixelBox snapped = office::snap_to_gaps(page, {b[0], b[1], b[2], b[3]});
  const std::uint32_t m = std::max((b[3] - b[1]) / 8, 1u);
  office::paint_black(page, snapped.x0 > m ? snapped.x0 - m : 0, b[1] > m ? b[1] - m : 0,
                      snapped.x1 + m, b[3] + m);
}

void paint_manual(RgbImage& page, const PageBox& b) {
  const auto w = static_cast<float>(page.width), h = static_cast<float>(page.height);
  auto low = [](float v) { return static_cast<std::uint32_t>(std::max(v, 0.0f)); };
  auto high = [](float v, std::uint32_t limit) {
    const float c = std::ceil(v);
    return c <= 0 ? 0u : std::min(c >= static_cast<float>(limit) ? limit : static_cast<std::uint32_t>(c), limit);
  };
  office::paint_black(page, low(b.x0 * w), low(b.y0 * h), high(b.x1 * w, page.width),
                      high(b.y1 * h, page.height));
}

std::expected<RedactedCopy, std::string> redact_scan(const ScanData& scan, FileKind kind,
                                                     std::span<const Span> findings,
                                                     std::span<const PageBox> manual,
                                                     const ProgressFn& progress) {
  // Pages are painted and encoded one at a time, so only one is held uncompressed.
  std::vector<office::JpegPage> written;
  for (std::size_t p = 0; p < scan.pages.size(); ++p) {
    if (progress) progress(p + 1, scan.pages.size());
    const auto& [stored, lines] = scan.pages[p];
    auto page = stored.unpack();
    if (!page) return std::unexpected(std::move(page.error()));
    for (const Span& s : findings)
      office::for_each_run(scan, s.start, s.end,
                           [&](const ScanData::Origin& first, std::size_t last) {
                             if (first.page == p) paint_run(*page, lines[first.line], first.index, last);
                           });
    for (const PageBox& b : manual)
      if (b.page == p) paint_manual(*page, b);
    office::cover_seals(*page);
    office::cover_qr_codes(*page);
    // A picture stays a picture; a picture of several pages (a TIFF) becomes a PDF like a scan.
    if (kind == FileKind::Image && scan.pages.size() == 1) {
      auto png = image::encode_png(*page);
      if (!png) return std::unexpected(std::move(png.error()));
      return RedactedCopy{std::move(*png), "png"};
    }
    auto jpeg = office::encode_page(*page);
    if (!jpeg) return std::unexpected(std::move(jpeg.error()));
    written.push_back(std::move(*jpeg));
  }
  return RedactedCopy{office::jpeg_pages_to_pdf(written, std::nullopt), "pdf"};
}

}  // namespace

std::expected<RedactedCopy, std::string> OfficeDoc::write_redacted_with(
    std::span<const Span> findings, std::span<const PageBox> manual,
    const ProgressFn& progress) const {
  try {
    if (pdf) return redact_pdf(*pdf, findings, manual, progress);
    if (scan) return redact_scan(*scan, kind, findings, manual, progress);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(office::kDamaged));
  }
  return std::unexpected("只有 PDF、扫描件和图片可以导出涂黑版");
}

}  // namespace varlo
