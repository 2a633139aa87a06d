// Scans and images: recognition of their page images, page sizes, span boxes and previews.
#include "documents/office_scan.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "models/jpeg.h"
#include "models/ocr_layout.h"
#include "documents/pdf.h"
#include "base/utf8.h"

namespace varlo {
namespace office {
namespace {

constexpr std::string_view kNothingRecognised =
    "没有识别出文字。如果是照片，请确认文字清晰、没有严重倾斜";

bool blank(std::string_view text) { return utf8::trim(text).empty(); }

bool ink(const RgbImage& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 3];
  return 30u * p[0] + 59u * p[1] + 11u * p[2] < 17100;
}

// Characters recognised with some confidence: what one reading of a page is worth.
std::size_t confident_chars(const std::vector<TextLine>& lines) {
  std::size_t n = 0;
  for (const TextLine& l : lines)
    if (l.conf >= 0.6f) n += utf8::count(utf8::trim(l.text));
  return n;
}

// The share of ink on a page, from every fourth pixel of every fourth row.
double ink_share(const RgbImage& image) {
  if (image.pixels.size() != std::size_t{image.width} * image.height * 3) return 0;
  std::size_t seen = 0, dark = 0;
  for (std::uint32_t y = 0; y < image.height; y += 4)
    for (std::uint32_t x = 0; x < image.width; x += 4, ++seen) dark += ink(image, x, y);
  return seen == 0 ? 0 : static_cast<double>(dark) / static_cast<double>(seen);
}

// `image` turned clockwise by `quarters` quarter turns, pixel for pixel.
RgbImage turned(const RgbImage& image, int quarters) {
  const std::uint32_t w = image.width, h = image.height;
  const bool swap = quarters % 2 == 1;
  RgbImage out{swap ? h : w, swap ? w : h, std::vector<std::uint8_t>(image.pixels.size())};
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint32_t nx = x, ny = y;
      if (quarters == 1) nx = h - 1 - y, ny = x;
      else if (quarters == 2) nx = w - 1 - x, ny = h - 1 - y;
      else if (quarters == 3) nx = y, ny = w - 1 - x;
      std::copy_n(&image.pixels[(std::size_t{y} * w + x) * 3], 3,
                  &out.pixels[(std::size_t{ny} * out.width + nx) * 3]);
    }
  }
  return out;
}

// A page with this much ink that still reads as fewer confident characters than this is likely
// lying on its side: a scan fed in turned gives garbage, and a copy "blacked out" from garbage
// would be the unchanged page.
constexpr double kInkyPage = 0.02;
constexpr std::size_t kFewChars = 10;

// Recognises `image`; when the page has ink but reads as almost nothing, the page turned by a
// quarter, a half and three quarters is read too and the best reading kept, `image` becoming the
// page as read (upright), so the boxes match the picture that is kept.
std::expected<std::vector<TextLine>, std::string> recognize_upright(const Ocr& model, RgbImage& image) {
  const RgbImage stored = image;
  auto lines = model.recognize_deskewed(image);
  if (!lines || confident_chars(*lines) >= kFewChars || ink_share(stored) < kInkyPage) return lines;
  std::size_t best = confident_chars(*lines);
  for (int q = 1; q <= 3; ++q) {
    RgbImage candidate = turned(stored, q);
    auto read = model.recognize_deskewed(candidate);
    if (!read) return read;
    if (const std::size_t worth = confident_chars(*read); worth > best) {
      best = worth;
      lines = std::move(read);
      image = std::move(candidate);
    }
  }
  return lines;
}

}  // namespace

namespace {

// One page read: its laid-out text, the lines and the page as read, compressed.
struct PageRead {
  ocr::MappedPage mapped;
  std::vector<TextLine> lines;
  image::Packed packed;
};

std::expected<PageRead, DocError> read_page(std::size_t i, const PageSource& page, const Ocr& model) {
  auto image = page(i);
  if (!image) return std::unexpected(DocError::other(image.error()));
  auto lines = recognize_upright(model, *image);
  if (!lines) return std::unexpected(DocError::other(lines.error()));
  ocr::MappedPage mapped = ocr::layout_mapped(*lines);
  auto packed = image::Packed::pack(*image);
  if (!packed) return std::unexpected(DocError::other(packed.error()));
  return PageRead{std::move(mapped), std::move(*lines), std::move(*packed)};
}

// Reads pages 0 to n − 1 with up to `at_once` pages in flight on worker threads. This thread
// hands the pages out in order and reports each one just before handing it out, so progress
// stays one report per page in page order, before any work on that page. After a failure no
// further page is handed out; every page before the failed one was already handed out, so the
// first failing page is always among those read.
std::vector<std::optional<std::expected<PageRead, DocError>>> read_pages(
    std::size_t n, const PageSource& page, const Ocr& model, const ProgressFn& progress,
    std::size_t at_once) {
  std::vector<std::optional<std::expected<PageRead, DocError>>> slots(n);
  if (at_once <= 1) {
    for (std::size_t i = 0; i < n; ++i) {
      progress(i + 1, n);
      slots[i] = read_page(i, page, model);
      if (!*slots[i]) break;
    }
    return slots;
  }
  std::mutex mu;
  std::condition_variable changed;
  std::size_t released = 0, taken = 0, in_flight = 0;
  bool failed = false, closing = false;
  auto work = [&] {
    std::unique_lock lock(mu);
    for (;;) {
      changed.wait(lock, [&] { return taken < released || closing; });
      if (taken == released) return;
      const std::size_t i = taken++;
      lock.unlock();
      auto read = read_page(i, page, model);
      lock.lock();
      failed = failed || !read;
      slots[i] = std::move(read);
      --in_flight;
      changed.notify_all();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t k = 0; k < std::min(at_once, n); ++k) workers.emplace_back(work);
    for (std::size_t i = 0; i < n; ++i) {
      {
        std::unique_lock lock(mu);
        changed.wait(lock, [&] { return in_flight < at_once || failed; });
        if (failed) break;
      }
      progress(i + 1, n);  // outside the lock: the caller's code must not hold up the workers
      const std::lock_guard lock(mu);
      ++in_flight;
      released = i + 1;
      changed.notify_all();
    }
    const std::lock_guard lock(mu);
    closing = true;
    changed.notify_all();
  }  // the workers finish the pages handed out and are joined here
  return slots;
}

}  // namespace

std::expected<std::pair<std::string, ScanData>, DocError> ocr_pages(std::size_t n,
                                                                    const PageSource& page,
                                                                    const Ocr* ocr_model,
                                                                    const ProgressFn& progress) {
  if (!ocr_model) return std::unexpected(DocError::needs_ocr());
  auto slots = read_pages(n, page, *ocr_model, progress, std::max<std::size_t>(ocr_model->pages_at_once(), 1));
  std::string text;
  ScanData scan;
  for (std::size_t i = 0; i < n; ++i) {
    if (!slots[i]) break;  // not read: only after a failure, which the loop has returned
    if (!*slots[i]) return std::unexpected(std::move(slots[i]->error()));
    PageRead& read = **slots[i];
    text += read.mapped.text;
    for (const auto& o : read.mapped.origins)
      scan.origins.push_back(o ? std::optional(ScanData::Origin{i, o->line, o->index}) : std::nullopt);
    scan.pages.emplace_back(std::move(read.packed), std::move(read.lines));
    slots[i].reset();
  }
  if (blank(text)) return std::unexpected(DocError::other(kNothingRecognised));
  return std::pair{std::move(text), std::move(scan)};
}

std::expected<std::pair<std::string, ScanData>, DocError> ocr_pages(std::vector<RgbImage> pages,
                                                                    const Ocr* ocr_model,
                                                                    const ProgressFn& progress) {
  const std::size_t n = pages.size();
  return ocr_pages(
      n,
      [&pages](std::size_t i) -> std::expected<RgbImage, std::string> {
        return std::exchange(pages[i], RgbImage{});
      },
      ocr_model, progress);
}

PixelBox snap_to_gaps(const RgbImage& image, PixelBox box) {
  const std::uint32_t w = image.width, h = image.height;
  if (image.pixels.size() != std::size_t{w} * h * 3 || w == 0) return box;
  const std::uint32_t top = std::min(box.y0, h), bottom = std::min(box.y1, h);
  const std::uint32_t rows = bottom - top;
  if (box.x0 >= box.x1 || rows == 0) return box;
  auto clear = [&](std::uint32_t x) {
    for (std::uint32_t y = top; y < bottom; ++y)
      if (ink(image, x, y)) return false;
    return true;
  };
  const auto n = static_cast<std::uint32_t>(std::ceil(0.6f * static_cast<float>(rows)));
  const auto u = static_cast<std::uint32_t>(std::ceil(0.5f * static_cast<float>(rows)));
  // Left: the first clear column at or before x0, within n.
  std::optional<std::uint32_t> left;
  for (std::uint32_t k = 0; k <= n && !left; ++k) {
    if (k == 0 && box.x0 >= w) continue;
    const std::uint32_t x = box.x0 > k ? box.x0 - k : 0;
    if (x < w && clear(x)) left = x;
  }
  const std::uint32_t new_x0 = left ? *left : (box.x0 > u ? box.x0 - u : 0);
  // Right: the box's last column, or the first clear one after it, within n.
  const std::uint32_t c = std::min(box.x1 > 0 ? box.x1 - 1 : 0, w - 1);
  std::uint32_t new_x1 = box.x1;
  if (!clear(c)) {
    std::optional<std::uint32_t> right;
    for (std::uint32_t k = c + 1; k <= c + n && k < w; ++k)
      if (clear(k)) {
        right = k;
        break;
      }
    new_x1 = right ? *right + 1 : std::min(box.x1 + u, w);
  }
  box.x0 = new_x0;
  box.x1 = new_x1;
  return box;
}

// Runs of consecutive characters of one recognised line among characters [start, end):
// characters without an origin are passed over and do not end a run.
void for_each_run(const ScanData& scan, std::size_t start, std::size_t end,
                  const std::function<void(const ScanData::Origin& first, std::size_t last)>& fn) {
  std::optional<ScanData::Origin> first;
  std::size_t last = 0;
  for (std::size_t i = start; i < std::min(end, scan.origins.size()); ++i) {
    const auto& o = scan.origins[i];
    if (!o) continue;
    if (first && first->page == o->page && first->line == o->line && o->index == last + 1) {
      last = o->index;
      continue;
    }
    if (first) fn(*first, last);
    first = *o;
    last = o->index;
  }
  if (first) fn(*first, last);
}

std::expected<OfficeDoc, DocError> open_image(std::string_view ext, std::string_view bytes,
                                              const Ocr* ocr_model, const ProgressFn& progress) {
  // Without a model the answer is NeedsOcr whatever the file holds; decoding first would only
  // cost time.
  if (!ocr_model) return std::unexpected(DocError::needs_ocr());
  constexpr std::string_view kUnreadable = "图片无法打开，可能已损坏或格式不支持";
  // A TIFF may hold many pages: each is a page of the scan, read just before it is recognised.
  const std::size_t count = image::page_count(bytes);
  if (count > pdf::kMaxPages)
    return std::unexpected(DocError::other("图片有 " + std::to_string(count) + " 页，超过 " +
                                 std::to_string(pdf::kMaxPages) + " 页的上限，暂不支持"));
  auto picture = image::decode(bytes);
  // The decoder's own words mean nothing to the user; the message says what to do.
  if (!picture) return std::unexpected(DocError::other(kUnreadable));
  std::optional<RgbImage> first = std::move(*picture);
  auto read = ocr_pages(
      count,
      [&](std::size_t i) -> std::expected<RgbImage, std::string> {
        if (i == 0 && first) {
          RgbImage page = std::move(*first);
          first.reset();
          return page;
        }
        auto page = image::decode_page(bytes, i);
        if (!page) return std::unexpected("第 " + std::to_string(i + 1) + " 页：" + std::string(kUnreadable));
        return page;
      },
      ocr_model, progress);
  if (!read) return std::unexpected(std::move(read.error()));
  OfficeDoc doc;
  doc.kind = FileKind::Image;
  doc.converted_from = std::string(ext);
  doc.text = std::move(read->first);
  doc.scan = std::move(read->second);
  doc.ocr = true;
  return doc;
}

}  // namespace office

namespace {

std::string no_page(std::size_t page) { return "没有第 " + std::to_string(page + 1) + " 页"; }
constexpr std::string_view kNoPages = "这个文件没有页面";

// The picture of page `page` that seals and QR codes are looked for on.
std::expected<RgbImage, std::string> page_picture(const OfficeDoc& doc, std::size_t page,
                                                  float pdf_scale) {
  if (doc.pdf) {
    if (page >= doc.pdf->reflowed.sizes.size()) return std::unexpected(no_page(page));
    return pdfium::render_page(doc.pdf->bytes, page, pdf_scale);
  }
  if (doc.scan) {
    if (page >= doc.scan->pages.size()) return std::unexpected(no_page(page));
    return doc.scan->pages[page].first.unpack();
  }
  return std::unexpected(std::string(kNoPages));
}

}  // namespace

std::vector<PageBox> OfficeDoc::span_boxes(std::size_t start, std::size_t end) const {
  std::vector<PageBox> out;
  if (pdf) {
    const pdfium::CharRange range{start, end};
    for (PageBox r : pdfium::spans_to_rects(pdf->reflowed, std::span(&range, 1))) {
      if (r.page >= pdf->reflowed.sizes.size()) continue;
      const auto [w, h] = pdf->reflowed.sizes[r.page];
      out.push_back({r.page, r.x0 / w, r.y0 / h, r.x1 / w, r.y1 / h});
    }
  } else if (scan) {
    office::for_each_run(*scan, start, end, [&](const ScanData::Origin& first, std::size_t last) {
      const auto& [picture, lines] = scan->pages[first.page];
      const auto b = ocr::run_box(lines[first.line], first.index, last);
      const auto w = static_cast<float>(picture.width()), h = static_cast<float>(picture.height());
      out.push_back({static_cast<std::uint32_t>(first.page), static_cast<float>(b[0]) / w,
                     static_cast<float>(b[1]) / h, static_cast<float>(b[2]) / w,
                     static_cast<float>(b[3]) / h});
    });
  }
  return out;
}

std::vector<office::PageSize> OfficeDoc::page_sizes() const {
  if (pdf) return pdf->reflowed.sizes;
  std::vector<office::PageSize> out;
  if (scan)
    for (const auto& [picture, lines] : scan->pages)
      out.push_back({static_cast<float>(picture.width()), static_cast<float>(picture.height())});
  return out;
}

std::expected<std::vector<LabelledBox>, std::string> OfficeDoc::auto_boxes(std::size_t page) const {
  auto picture = page_picture(*this, page, 2.0f);
  if (!picture) return std::unexpected(std::move(picture.error()));
  const auto w = static_cast<float>(picture->width), h = static_cast<float>(picture->height);
  std::vector<LabelledBox> out;
  auto add = [&](std::string_view label, const office::PixelBox& b) {
    out.push_back({std::string(label), static_cast<float>(b.x0) / w, static_cast<float>(b.y0) / h,
                   static_cast<float>(b.x1) / w, static_cast<float>(b.y1) / h});
  };
  for (const auto& b : office::find_seals(*picture)) add("印章", b);
  for (const auto& b : office::find_qr_codes(*picture)) add("二维码", b);
  return out;
}

std::expected<std::string, std::string> OfficeDoc::page_image(std::size_t page,
                                                              std::uint32_t width) const {
  std::expected<RgbImage, std::string> picture = std::unexpected(std::string(kNoPages));
  if (pdf) {
    if (page >= pdf->reflowed.sizes.size()) return std::unexpected(no_page(page));
    picture = pdfium::render_page(pdf->bytes, page,
                                  static_cast<float>(width) / pdf->reflowed.sizes[page].width);
  } else if (scan) {
    picture = page_picture(*this, page, 0);
    if (picture && picture->width > width && width > 0) {
      const auto h = static_cast<std::uint32_t>(std::uint64_t{picture->height} * width /
                                                picture->width);
      picture = image::resize(*picture, width, std::max(h, 1u));
    }
  }
  if (!picture) return std::unexpected(std::move(picture.error()));
  return jpeg::encode(*picture, 85);
}

}  // namespace varlo
