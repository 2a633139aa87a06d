/*
 * Loads a PDF layer at run time and uses it to extract text with a box per character, to render
 * pages and to write copies with areas blacked out. Work that needs the layer holds one
 * process-wide mutex and binds the library on first use; `has_text`, `reflow` and `spans_to_rects`
 * work on a `Layout` alone. Character ranges over a layout become rectangles in `spans_to_rects`,
 * and `redact` paints these into rendered pixels before building a new PDF from the pictures. A
 * folder given to `init` matters only until a binding has succeeded.
 */
#include "documents/pdfium.h"

#include <dlfcn.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "documents/pdf_writer.h"
#include "documents/pdf.h"
#include "base/pdftext.h"
#include "base/utf8.h"
#include "varlo_pdf.h"

#ifndef VARLO_PDF_LAYER_DEV_DIR
#define VARLO_PDF_LAYER_DEV_DIR "."
#endif

namespace varlo::pdfium {
namespace {

namespace fs = std::filesystem;

// The layer's entry points. Only declarations of varlo_pdf.h are used, for their types: the
// engine never links against the layer.
struct Api {
  // An entry added here also needs its own line in the `resolve` chain of `load`; otherwise it
  // stays null.
  decltype(&varlo_pdf_abi_version) abi_version;
  decltype(&varlo_pdf_init) init;
  decltype(&varlo_pdf_last_error) last_error;
  decltype(&varlo_pdf_open) open;
  decltype(&varlo_pdf_close) close;
  decltype(&varlo_pdf_page_count) page_count;
  decltype(&varlo_pdf_page_size) page_size;
  decltype(&varlo_pdf_text_load) text_load;
  decltype(&varlo_pdf_text_close) text_close;
  decltype(&varlo_pdf_text_count) text_count;
  decltype(&varlo_pdf_text_unicode) text_unicode;
  decltype(&varlo_pdf_text_is_generated) text_is_generated;
  decltype(&varlo_pdf_text_char_box) text_char_box;
  decltype(&varlo_pdf_render_size) render_size;
  decltype(&varlo_pdf_render_rgb) render_rgb;
};

// Two mutexes are needed because `current_folder` locks `folder_mu` while `bind_locked` or `check`
// runs under `mu`; a single non-recursive mutex would deadlock. The order is `mu` first, then
// `folder_mu`.
struct State {
  std::mutex folder_mu;
  std::optional<fs::path> folder;  // set by the first init, never changed afterwards
  std::mutex mu;                   // guards `api` and every call into the layer
  std::optional<Api> api;
};

State& state() {
  static State s;
  return s;
}

fs::path current_folder() {
  State& s = state();
  std::lock_guard lock(s.folder_mu);
  return s.folder ? *s.folder : default_dir();
}

std::string binding_message(std::string_view cause) {
  return "PDF 组件没有加载成功（" + std::string(cause) + "），请重新安装澜栖文鉴";
}

template <typename F>
bool resolve(void* handle, const char* name, F& out, std::string& error) {
  // Clears any older error, so that the text read after a failed lookup belongs to this symbol.
  dlerror();
  void* sym = dlsym(handle, name);
  if (!sym) {
    const char* e = dlerror();
    error = e ? e : std::string("missing symbol ") + name;
    return false;
  }
  out = reinterpret_cast<F>(sym);
  return true;
}

// Loads and initialises the layer from `folder`. The handle is never closed: the layer stays
// loaded for the rest of the process once bound, and a failed attempt closes what it opened.
std::expected<Api, std::string> load(const fs::path& folder) {
  std::string path = (folder / kLibraryName).string();
  // Without a slash the loader would search the system paths instead of the folder.
  if (path.find('/') == std::string::npos) path = "./" + path;
  // RTLD_NOW makes unresolved symbols fail here, where the error can be reported, rather than at a
  // later call. RTLD_LOCAL keeps the layer's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = dlerror();
    return std::unexpected(binding_message(e ? e : path + ": cannot be loaded"));
  }
  Api api{};
  std::string error;
  // The chain stops at the first missing symbol, so `error` names that one.
  const bool ok =
      resolve(handle, "varlo_pdf_abi_version", api.abi_version, error) &&
      resolve(handle, "varlo_pdf_init", api.init, error) &&
      resolve(handle, "varlo_pdf_last_error", api.last_error, error) &&
      resolve(handle, "varlo_pdf_open", api.open, error) &&
      resolve(handle, "varlo_pdf_close", api.close, error) &&
      resolve(handle, "varlo_pdf_page_count", api.page_count, error) &&
      resolve(handle, "varlo_pdf_page_size", api.page_size, error) &&
      resolve(handle, "varlo_pdf_text_load", api.text_load, error) &&
      resolve(handle, "varlo_pdf_text_close", api.text_close, error) &&
      resolve(handle, "varlo_pdf_text_count", api.text_count, error) &&
      resolve(handle, "varlo_pdf_text_unicode", api.text_unicode, error) &&
      resolve(handle, "varlo_pdf_text_is_generated", api.text_is_generated, error) &&
      resolve(handle, "varlo_pdf_text_char_box", api.text_char_box, error) &&
      resolve(handle, "varlo_pdf_render_size", api.render_size, error) &&
      resolve(handle, "varlo_pdf_render_rgb", api.render_rgb, error);
  // The version is compared before `init` or any other entry is called, since a different
  // interface could give the same names other signatures.
  if (ok && api.abi_version() != VARLO_PDF_ABI_VERSION) {
    error = path + ": interface version " + std::to_string(api.abi_version()) + ", expected " +
            std::to_string(VARLO_PDF_ABI_VERSION);
  }
  if (!error.empty()) {
    dlclose(handle);
    return std::unexpected(binding_message(error));
  }
  api.init();
  return api;
}

// With the lock held: the binding, made now if it is missing.
std::expected<const Api*, std::string> bind_locked(State& s) {
  // A failed load leaves `api` empty, so the next call tries again and picks up a folder set in
  // the meantime. Once filled it is not replaced, which keeps the returned pointer valid.
  if (!s.api) {
    auto api = load(current_folder());
    if (!api) return std::unexpected(api.error());
    s.api = *api;
  }
  return &*s.api;
}

// Runs `op(api)` under the lock, binding the layer first when needed. `op` returns an expected.
template <typename F>
auto with_pdfium(F&& op) -> decltype(op(std::declval<const Api&>())) {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto api = bind_locked(s);
  if (!api) return std::unexpected(api.error());
  return op(**api);
}

// Owns an open document and closes it once. It can be moved so that `open` can return it inside an
// expected; the moved-from object holds null and its destructor does nothing.
class Doc {
 public:
  Doc(const Api& api, VarloPdfDoc* doc) : api_(&api), doc_(doc) {}
  Doc(Doc&& o) noexcept : api_(o.api_), doc_(std::exchange(o.doc_, nullptr)) {}
  Doc(const Doc&) = delete;
  Doc& operator=(const Doc&) = delete;
  Doc& operator=(Doc&&) = delete;
  ~Doc() {
    if (doc_) api_->close(doc_);
  }
  VarloPdfDoc* get() const { return doc_; }

 private:
  const Api* api_;
  VarloPdfDoc* doc_;
};

// Owns the loaded text of one page. It is local to `append_page_text`, so it is closed before the
// document it came from.
class TextPage {
 public:
  TextPage(const Api& api, VarloPdfText* text) : api_(&api), text_(text) {}
  TextPage(const TextPage&) = delete;
  TextPage& operator=(const TextPage&) = delete;
  ~TextPage() {
    if (text_) api_->text_close(text_);
  }
  VarloPdfText* get() const { return text_; }

 private:
  const Api* api_;
  VarloPdfText* text_;
};

std::expected<Doc, std::string> open(const Api& api, std::string_view pdf) {
  VarloPdfDoc* doc = nullptr;
  const int rc = api.open(pdf.data(), pdf.size(), &doc);
  if (rc == VARLO_PDF_OK && doc) return Doc(api, doc);
  // Encryption has its own message because the user can remove the password, while other failures
  // are reported as a file that cannot be opened.
  if (rc == VARLO_PDF_PASSWORD) {
    return std::unexpected("这个 PDF 加了密：请在 PDF 阅读器里取消密码，或「打印为 PDF」后再试");
  }
  return std::unexpected("PDF 文件打不开，可能已损坏：请用 PDF 阅读器「另存为」或「打印为 PDF」后再试");
}

std::string page_no(std::size_t index) { return std::to_string(index + 1); }

std::size_t page_count(const Api& api, const Doc& doc) {
  // A negative count becomes 0; cast directly, it would turn into a huge page number limit.
  return static_cast<std::size_t>(std::max(api.page_count(doc.get()), 0));
}

std::expected<PageSize, std::string> page_size(const Api& api, const Doc& doc, std::size_t i) {
  double w = 0, h = 0;
  if (api.page_size(doc.get(), static_cast<int>(i), &w, &h) != VARLO_PDF_OK) {
    return std::unexpected(std::string(api.last_error()));
  }
  return PageSize{static_cast<float>(w), static_cast<float>(h)};
}

// Code points that never reach the layout text: non-scalar values, U+FFFE, CR and U+0002.
bool dropped(std::uint32_t c) {
  return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == '\r' || c == 0x02;
}

// Appends one page's text and keeps the central rule of `Layout`: each code point added to `text`
// adds exactly one entry to `chars`. Positions are therefore code point indexes, not byte offsets.
std::expected<void, std::string> append_page_text(const Api& api, const Doc& doc, std::size_t i,
                                                  Layout& out) {
  VarloPdfText* raw = nullptr;
  if (api.text_load(doc.get(), static_cast<int>(i), &raw) != VARLO_PDF_OK || !raw) {
    return std::unexpected("第 " + page_no(i) + " 页的文字读不出来：" + api.last_error());
  }
  const TextPage text(api, raw);
  const int count = api.text_count(text.get());
  for (int k = 0; k < count; ++k) {
    const std::uint32_t c = api.text_unicode(text.get(), k);
    // Skipped before either list grows, so both stay in step; a CR LF pair leaves one newline with
    // one entry.
    if (dropped(c)) continue;
    utf8::append(out.text, static_cast<char32_t>(c));
    // Line breaks, spaces and characters the layer marks as generated get an empty entry. "Ab c"
    // thus yields box, box, empty, box when the three letters have boxes.
    if (c == '\n' || api.text_is_generated(text.get(), k) == 1 ||
        utf8::is_space(static_cast<char32_t>(c))) {
      out.chars.emplace_back(std::nullopt);
      continue;
    }
    double l = 0, t = 0, r = 0, b = 0;
    if (api.text_char_box(text.get(), k, &l, &t, &r, &b) != VARLO_PDF_OK) {
      out.chars.emplace_back(std::nullopt);
      continue;
    }
    out.chars.emplace_back(CharBox{static_cast<std::uint32_t>(i), static_cast<float>(l),
                                   static_cast<float>(t), static_cast<float>(r),
                                   static_cast<float>(b)});
  }
  return {};
}

// Opens the document afresh for a single page, and the caller must hold the layer's lock. The page
// and scale are checked before the size is asked for, and the size before the pixels are
// allocated.
std::expected<RgbImage, std::string> render_locked(const Api& api, std::string_view pdf,
                                                   std::size_t page, float scale) {
  auto doc = open(api, pdf);
  if (!doc) return std::unexpected(doc.error());
  const std::string n = page_no(page);
  if (page >= page_count(api, *doc) || page > INT_MAX) {
    return std::unexpected("没有第 " + n + " 页：page index out of range");
  }
  const int index = static_cast<int>(page);
  if (!std::isfinite(scale) || scale <= 0) {
    return std::unexpected("第 " + n + " 页渲染失败：缩放比例无效");
  }
  int w = 0, h = 0;
  const int rc = api.render_size(doc->get(), index, scale, &w, &h);
  if (rc == VARLO_PDF_NO_PAGE) return std::unexpected("没有第 " + n + " 页：" + api.last_error());
  // Page sizes and scales come from outside: refuse before allocating anything of that size.
  if (rc != VARLO_PDF_OK || std::uint64_t(w) * std::uint64_t(h) > kMaxRenderPixels) {
    return std::unexpected("第 " + n + " 页渲染失败：页面在这个比例下太大（上限 " +
                           std::to_string(kMaxRenderPixels / 10'000) + " 万像素）");
  }
  RgbImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  // Rows are packed with three bytes per pixel and no padding between them; `paint_black` computes
  // its addresses on that basis.
  image.pixels.resize(std::size_t(w) * std::size_t(h) * 3);
  const int r = api.render_rgb(doc->get(), index, scale, image.pixels.data(), w, h,
                               std::size_t(w) * 3);
  if (r == VARLO_PDF_NO_PAGE) return std::unexpected("没有第 " + n + " 页：" + api.last_error());
  if (r != VARLO_PDF_OK) return std::unexpected("第 " + n + " 页渲染失败：" + api.last_error());
  return image;
}

// Blackens a rectangle given in page units; `sx` and `sy` are the image pixels per page unit
// across and down.
void paint_black(RgbImage& image, const PageRect& r, float sx, float sy) {
  if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) ||
      !std::isfinite(r.y1)) {
    return;
  }
  // The margin is added on all four sides before scaling: a rectangle 10 high gets 0.8, one 5 high
  // gets the minimum of 0.6.
  const float pad = std::max((r.y1 - r.y0) * 0.08f, 0.6f);
  // Clamp in floating point before converting: a far-off rectangle or a degenerate page size
  // (infinite or NaN scale) must not reach an integer conversion out of range.
  const auto lo = [](float v, std::uint32_t limit) -> std::size_t {
    // Starts round down and ends round up, so partly covered pixels are painted too. With a scale
    // of 2, x from 10 to 20 and a margin of 0.8, the edges 18.4 and 41.6 give columns 18 up to but
    // excluding 42. NaN fails `v > 0` and becomes 0.
    return v > 0 ? static_cast<std::size_t>(std::min(std::trunc(v), float(limit))) : 0;
  };
  const auto hi = [](float v, std::uint32_t limit) -> std::size_t {
    return v > 0 ? static_cast<std::size_t>(std::min(std::ceil(v), float(limit))) : 0;
  };
  const std::size_t c0 = lo((r.x0 - pad) * sx, image.width), c1 = hi((r.x1 + pad) * sx, image.width);
  const std::size_t r0 = lo((r.y0 - pad) * sy, image.height), r1 = hi((r.y1 + pad) * sy, image.height);
  // Clamping leaves an empty span when the rectangle lies wholly outside the image.
  if (c0 >= c1 || r0 >= r1) return;
  for (std::size_t y = r0; y < r1; ++y) {
    std::uint8_t* row = image.pixels.data() + (y * image.width + c0) * 3;
    std::fill(row, row + (c1 - c0) * 3, std::uint8_t{0});
  }
}

}  // namespace

void init(std::filesystem::path folder) {
  State& s = state();
  std::lock_guard lock(s.folder_mu);
  // Later calls are ignored, and a library that is already bound is not reloaded.
  if (!s.folder) s.folder = std::move(folder);
}

std::filesystem::path default_dir() {
  // The environment variable takes precedence over the directory set at build time.
  // `current_folder` comes here only while `init` has set no folder.
  if (const char* env = std::getenv("VARLO_PDFIUM")) return env;
  return VARLO_PDF_LAYER_DEV_DIR;
}

// Binds the layer right away, so a success here also spares the next call the loading. A failure
// adds the folder that was searched to the message.
std::expected<void, std::string> check() {
  State& s = state();
  std::lock_guard lock(s.mu);
  auto api = bind_locked(s);
  if (api) return {};
  return std::unexpected(api.error() + "（目录 " + current_folder().string() + "）");
}

std::expected<Layout, std::string> layout(std::string_view pdf) {
  return with_pdfium([&](const Api& api) -> std::expected<Layout, std::string> {
    auto doc = open(api, pdf);
    if (!doc) return std::unexpected(doc.error());
    Layout out;
    const std::size_t pages = page_count(api, *doc);
    // The limit is tested before any page is read, so an oversized document costs no text
    // extraction.
    if (pages > pdf::kMaxPages) return std::unexpected(pdf::too_many_pages(pages));
    for (std::size_t i = 0; i < pages; ++i) {
      auto size = page_size(api, *doc, i);
      if (!size) return std::unexpected("第 " + page_no(i) + " 页的文字读不出来：" + size.error());
      out.sizes.push_back(*size);
      // The separator needs two empty entries to match its two newlines. If the first page has 10
      // characters, the second starts at index 12.
      if (i > 0) {
        out.text += "\n\n";
        out.chars.insert(out.chars.end(), 2, std::nullopt);
      }
      if (auto ok = append_page_text(api, *doc, i, out); !ok) return std::unexpected(ok.error());
    }
    return out;
  });
}

// Tells whether the extracted text is substantial, counting Han characters and ASCII letters or
// digits that have a box. Either 200 in total or an average of 20 per page is enough: 3 pages need
// 60, while 50 pages need 200 instead of 1000.
bool has_text(const Layout& layout) {
  const std::vector<char32_t> chars = utf8::decode(layout.text);
  const std::size_t n = std::min(chars.size(), layout.chars.size());
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (layout.chars[i] && (utf8::is_han(chars[i]) || utf8::is_ascii_alnum(chars[i]))) ++count;
  }
  // At least one page is assumed, since with none the per-page threshold would be 0 and an empty
  // layout would count as having text.
  const std::size_t pages = std::max<std::size_t>(layout.sizes.size(), 1);
  return count >= 200 || count >= 20 * pages;
}

Layout reflow(const Layout& layout) {
  pdftext::Indexed r = pdftext::reflow_indexed(layout.text);
  Layout out{std::move(r.text), {}, layout.sizes};
  out.chars.reserve(r.map.size());
  // The map gives, for each character of the new text, its index in the old one. Characters
  // without an origin get no box, and the others keep theirs, so ranges found in the reflowed text
  // still lead to the right place on the page.
  for (const std::optional<std::size_t>& at : r.map) {
    out.chars.push_back(at && *at < layout.chars.size() ? layout.chars[*at] : std::nullopt);
  }
  return out;
}

std::expected<RgbImage, std::string> render_page(std::string_view pdf, std::size_t page,
                                                 float scale) {
  return with_pdfium([&](const Api& api) { return render_locked(api, pdf, page, scale); });
}

// Ranges are half-open code point indexes into `layout.chars`. An end past the text is cut back,
// an empty range adds nothing, and boxes of different ranges are not merged even when they touch.
std::vector<PageRect> spans_to_rects(const Layout& layout, std::span<const CharRange> ranges) {
  std::vector<PageRect> out;
  for (const CharRange& range : ranges) {
    const std::size_t end = std::min(range.end, layout.chars.size());
    std::optional<PageRect> open;
    for (std::size_t i = range.start; i < end; ++i) {
      // Entries without a box are passed over without closing the open rectangle, so a space
      // inside a name does not split it.
      if (!layout.chars[i]) continue;
      const CharBox& c = *layout.chars[i];
      // A box joins the open rectangle on the same page if the two overlap vertically and the gap
      // is below twice the box's height. At height 10, a gap of 18 is merged and one of 25 starts
      // a new rectangle; so does a wrapped line, which has no vertical overlap.
      if (open && c.page == open->page && std::max(c.y0, open->y0) < std::min(c.y1, open->y1) &&
          std::abs(c.x0 - open->x1) < 2 * (c.y1 - c.y0)) {
        open->x0 = std::min(open->x0, c.x0);
        open->y0 = std::min(open->y0, c.y0);
        open->x1 = std::max(open->x1, c.x1);
        open->y1 = std::max(open->y1, c.y1);
        continue;
      }
      if (open) out.push_back(*open);
      open = c;
    }
    if (open) out.push_back(*open);
  }
  return out;
}

std::expected<std::string, std::string> redact(std::string_view pdf,
                                               std::span<const PageRect> rects,
                                               const PageCallback& on_page, float scale) {
  // Sizes are collected first, in one locked pass, because they are needed twice: to convert
  // rectangles to pixels and to give the new pages the old dimensions. The lock is then taken
  // again for each rendered page, so other threads can use the layer in between.
  auto sizes = with_pdfium([&](const Api& api) -> std::expected<std::vector<PageSize>, std::string> {
    auto doc = open(api, pdf);
    if (!doc) return std::unexpected(doc.error());
    std::vector<PageSize> out;
    const std::size_t pages = page_count(api, *doc);
    if (pages > pdf::kMaxPages) return std::unexpected(pdf::too_many_pages(pages));
    for (std::size_t i = 0; i < pages; ++i) {
      auto size = page_size(api, *doc, i);
      if (!size) return std::unexpected("没有第 " + page_no(i) + " 页：" + size.error());
      out.push_back(*size);
    }
    return out;
  });
  if (!sizes) return std::unexpected(sizes.error());
  std::vector<office::JpegPage> pages;
  pages.reserve(sizes->size());
  for (std::size_t i = 0; i < sizes->size(); ++i) {
    auto image = render_page(pdf, i, scale);
    if (!image) return std::unexpected(image.error());
    // The factors come from the actual image size instead of `scale`, because the image has whole
    // pixels. A page 595 wide rendered at 1190 pixels gives 2.
    const float sx = static_cast<float>(image->width) / (*sizes)[i].width;
    const float sy = static_cast<float>(image->height) / (*sizes)[i].height;
    for (const PageRect& r : rects) {
      if (r.page == i) paint_black(*image, r, sx, sy);
    }
    // The callback runs after painting, so the picture it receives already has its black areas.
    if (on_page) on_page(*image);
    // Encode at once: only the compressed pages are kept while the rest render.
    auto page = office::encode_page(*image);
    if (!page) return std::unexpected(page.error());
    pages.push_back(std::move(*page));
  }
  return office::jpeg_pages_to_pdf(pages, std::span<const PageSize>(*sizes));
}

}  // namespace varlo::pdfium
