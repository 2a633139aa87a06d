// pdfium.h — PDFs through the PDF layer: character layout, text-layer test, rendering, rectangles
// of character ranges and blacked-out copies.
//
// The layer is our own shared library (libvarlo-pdf.so), loaded at run time from one folder:
// the folder given to the first `init` call, else `default_dir()`. The process keeps one binding;
// a failed attempt leaves it unbound so the next operation tries again. When the layer cannot be
// bound, every operation fails with the binding message and the document object reads PDFs
// without it.
//
// Every call into the layer runs under one process-wide lock, held from opening the document to
// closing it; each operation opens the document anew from the bytes. Callers that hold the
// engine's lock take this one after it. `has_text`, `reflow` and `spans_to_rects` never touch
// the layer and take no lock.
//
// Boxes and rectangles are in points from the top left corner of the page as displayed (a page
// with /Rotate 90 is measured in its turned orientation, like its rendering).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/page_size.h"
#include "base/rgb_image.h"

namespace varlo::pdfium {

// A box on a page: page index from 0, x0 left, y0 top, x1 right, y1 bottom.
struct PageRect {
  std::uint32_t page = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const PageRect&) const = default;
};
using CharBox = PageRect;
using office::PageSize;

// The text of all pages with one optional box per character (code point) of `text`.
struct Layout {
  std::string text;                     // pages separated by two line feeds
  std::vector<std::optional<CharBox>> chars;  // absent for spaces, breaks, inserted characters
  std::vector<PageSize> sizes;          // per page, in points
};

// A character range [start, end) of a layout's text.
struct CharRange {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The file name of the layer inside its folder.
inline constexpr std::string_view kLibraryName = "libvarlo-pdf.so";

// Largest page image `render_page` produces, in pixels; bigger renders are refused.
inline constexpr std::uint64_t kMaxRenderPixels = 40'000'000;

// Remembers the folder that holds the layer. Only the first call of the process counts.
void init(std::filesystem::path folder);
// The folder used when `init` was never called: $VARLO_PDFIUM when set, else the build folder of
// the layer.
std::filesystem::path default_dir();
// Binds the layer if it is not bound yet. The error is the binding message followed by
// "（目录 <folder>）".
std::expected<void, std::string> check();

// The layout of every page. Fails with the open error, or when a page's text cannot be read.
std::expected<Layout, std::string> layout(std::string_view pdf);

// Whether the layout holds a usable text layer: at least 200 boxed CJK ideographs or ASCII letters
// and digits, or at least 20 per page.
bool has_text(const Layout& layout);

// The layout with its text reflowed into reading text (pdftext::reflow_indexed); every kept
// character keeps its box, inserted characters have none. Sizes are copied.
Layout reflow(const Layout& layout);

// Page `page` (from 0) at `scale` pixels per point, on white. Fails for a missing page, a scale
// that is not finite and positive, or an image above kMaxRenderPixels.
std::expected<RgbImage, std::string> render_page(std::string_view pdf, std::size_t page,
                                                 float scale);

// The rectangles that cover each range, range after range: neighbouring boxed characters on one
// page and line merge; a new line, page or wide gap starts a new rectangle. Ranges are clamped to
// the layout; empty ones give nothing.
std::vector<PageRect> spans_to_rects(const Layout& layout, std::span<const CharRange> ranges);

// Called with each rendered page after its rectangles have been painted, without the lock held.
using PageCallback = std::function<void(RgbImage&)>;

// An image-only copy of `pdf`: every page rendered at `scale`, the rectangles of that page
// painted black (with a small margin, clamped to the image), passed to `on_page`, and written with
// the source's page sizes. Rectangles on pages that do not exist are ignored. No text or font of
// the source survives.
std::expected<std::string, std::string> redact(std::string_view pdf,
                                               std::span<const PageRect> rects,
                                               const PageCallback& on_page, float scale);

}  // namespace varlo::pdfium
