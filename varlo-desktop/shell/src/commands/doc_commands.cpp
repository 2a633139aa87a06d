/*
 * Carries a document from opening, through its page previews, to a saved copy. load_file puts the
 * result in app.state.doc, and the previews and both exports work on whatever is stored there at
 * that moment, while restore_at uses a document of its own. Exports and restores build the whole
 * output in memory first, then hand the bytes to save_through_dialog. The commands at the end turn
 * page arguments into these calls, and saved_answer turns a cancelled dialog into null.
 */
#include "commands/doc_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "core/dispatcher.h"
#include "commands/doc_names.h"
#include "core/mapping.h"
#include "commands/text_commands.h"
#include "base/utf8.h"

namespace varlo::shell {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

namespace {

constexpr std::string_view kNoOpenDoc = "没有打开的文件";
constexpr std::uint32_t kMinWidth = 200, kMaxWidth = 2400;

// The page reads these numbers back as JavaScript numbers; written through double they would
// carry the float's binary noise (841.8900146484375 instead of 841.89).
double shortest(float v) {
  // JSON has no form for NaN or infinity, so such a value becomes 0.
  if (!std::isfinite(v)) return 0.0;
  // The shortest form of a float is far below 32 characters, which leaves room for the terminator:
  // to_chars writes none, and strtod needs one.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  *r.ptr = '\0';
  return std::strtod(buf, nullptr);
}

ordered_json rect_json(float x0, float y0, float x1, float y1) {
  return ordered_json::array({shortest(x0), shortest(y0), shortest(x1), shortest(y1)});
}

ordered_json page_box_json(const PageBox& b) {
  return ordered_json::array({b.page, rect_json(b.x0, b.y0, b.x1, b.y1)});
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char matter: where char is signed, a byte above 0x7F would otherwise
    // be sign-extended and overwrite the bits of its neighbours.
    const std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16 |
                            static_cast<unsigned char>(bytes[i + 1]) << 8 |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One left-over byte gives two characters and "==", two give three characters and "=". For the
    // single byte 0x4D, n is 0x4D0000, the indices are 19 and 16, and the output is "TQ==".
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[n >> 18];
    out += kAlphabet[n >> 12 & 63];
    out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

std::string file_name_of(const fs::path& path) {
  std::string name = path.filename().string();
  // A file name on disk may hold any bytes, but nlohmann::json by default throws when it
  // serializes a string that is not valid UTF-8, so such a name is left empty.
  return utf8::valid(name) ? name : std::string();
}

// The page's manual box inside the page: coordinates clamped to 0..1 and ordered, so a box
// drawn from right to left or past an edge covers what it shows on screen and no more.
float unit(double v) { return std::isnan(v) ? 0.0f : static_cast<float>(std::clamp(v, 0.0, 1.0)); }

PageBox clamp_box(PageBox b) {
  // Clamping goes before the swaps, which then compare the final values: x0 = 0.8 and x1 = -0.1
  // become 0.8 and 0, then 0 and 0.8. A NaN counts as 0.
  b.x0 = unit(b.x0), b.y0 = unit(b.y0), b.x1 = unit(b.x1), b.y1 = unit(b.y1);
  if (b.x0 > b.x1) std::swap(b.x0, b.x1);
  if (b.y0 > b.y1) std::swap(b.y0, b.y1);
  return b;
}

Answer saved_answer(Saved s) {
  // Three outcomes are kept apart: an error text, null for a cancelled dialog, and the written
  // file's path and count. The outer test must come first, because `*s` exists only on success.
  if (!s) return std::unexpected(std::move(s.error()));
  if (!*s) return nullptr;
  return **s;
}

// Asks for the target of a copy and writes it. None when the user cancels.
Saved save_through_dialog(const std::optional<fs::path>& chosen, const fs::path& source,
                          std::string_view bytes, std::uint64_t count) {
  // Callers can pass the dialog's result on unchecked, as restore_at and export_redacted do; a
  // cancel ends here before anything is written.
  if (!chosen) return std::nullopt;
  if (auto w = write_copy(source, *chosen, bytes); !w) return std::unexpected(std::move(w.error()));
  return FileResult{chosen->string(), count};
}

}  // namespace

void to_json(ordered_json& j, const FileInfo& info) {
  j = ordered_json::object();
  j["name"] = info.name;
  j["kind"] = info.kind;
  j["text"] = info.text;
  // The key is present either way, as null for a document that was not converted, so the page sees
  // the same set of members each time.
  j["converted_from"] = info.converted_from ? ordered_json(*info.converted_from) : nullptr;
  j["export_ext"] = info.export_ext;
  j["ocr"] = info.ocr;
  j["redactable"] = info.redactable;
  ordered_json pages = ordered_json::array();
  for (const auto& p : info.pages) pages.push_back({shortest(p.width), shortest(p.height)});
  j["pages"] = std::move(pages);
}

void to_json(ordered_json& j, const FileResult& r) {
  j = ordered_json::object();
  j["path"] = r.path;
  j["count"] = r.count;
}

const FileFilter& document_filter() {
  // Built once on the first call, so the returned reference stays valid for the rest of the run.
  static const FileFilter filter{
      "Word / Excel / PPT / PDF / 图片 / 文本",
      {"docx", "doc", "xlsx", "xls", "pptx", "ppt", "pdf", "jpg", "jpeg", "png", "tif", "tiff",
       "bmp", "webp", "docm", "xlsm", "pptm", "txt", "md", "csv"}};
  return filter;
}

std::optional<fs::path> pick(App& app, const std::string& title) {
  return app.host.pick_file_titled(title, {document_filter()});
}

std::expected<FileInfo, std::string> load_file(App& app, const fs::path& path) {
  auto opened = [&] {
    // Held for the whole read: recognition runs on the engine's OCR model, and detection
    // waits rather than compete with it for the processor.
    auto engine = app.state.engine.lock();
    // The OCR model is borrowed as a raw pointer, which the engine lock keeps usable for the
    // length of the call. The progress callback therefore also runs with that lock held.
    return OfficeDoc::open_full(path, engine->ocr.get(), [&](std::size_t page, std::size_t pages) {
      app.host.emit("ocr-progress", nlohmann::json::array({page, pages}));
    });
  }();
  if (!opened) return std::unexpected(opened.error().display());

  // Everything the page needs is copied out before the document is moved into the shared state
  // below; after that move `opened` must not be read.
  FileInfo info;
  info.name = file_name_of(path);
  info.kind = std::string(label(opened->kind));
  info.text = opened->text;
  info.converted_from = opened->converted_from;
  info.export_ext = std::string(kind_export_ext(opened->kind));
  info.ocr = opened->ocr;
  info.redactable = opened->pdf.has_value() || opened->scan.has_value();
  info.pages = opened->page_sizes();

  // The old document is dropped outside the lock: freeing a long scan takes a while.
  std::optional<OpenDoc> old;
  {
    auto doc = app.state.doc.lock();
    old = std::exchange(*doc, OpenDoc{path, std::move(*opened)});
  }
  return info;
}

std::optional<fs::path> save_as(App& app, const fs::path& path, std::string_view tag,
                                std::string_view ext) {
  const Sibling s = sibling(path, tag, ext);
  const std::string title = tag == kTagMasked ? "保存脱敏后的文件" : "保存还原后的文件";
  return app.host.save_file_titled(title, s.folder, s.name, {});
}

// Works in two passes around the dialog. The first takes the lock just long enough to validate the
// spans and to get a path and extension for the proposed name; the second looks the document up
// again and produces the bytes. Nothing from the first pass is assumed to hold in the second.
Saved export_file(App& app, std::span<const Span> spans) {
  fs::path first_source;
  std::string ext;
  {
    auto doc = app.state.doc.lock();
    if (!*doc) return std::unexpected(std::string(kNoOpenDoc));
    // Checked here too so that bad spans do not cost the user a dialog.
    if (auto ok = check_spans((*doc)->doc.text, spans); !ok) return std::unexpected(ok.error());
    first_source = (*doc)->path;
    ext = export_ext((*doc)->path, (*doc)->doc);
  }
  const auto chosen = save_as(app, first_source, kTagMasked, ext);
  if (!chosen) return std::nullopt;
  // This guards the file the dialog was opened for. The same test below guards the document that
  // is open by then, so with a swap in between neither source can be the target.
  if (is_source(first_source, *chosen)) return std::unexpected(std::string(kOverwriteSource));

  // Another document may have been opened while the dialog was up; what is written is the
  // document open now, so its source is the one the target must not be.
  fs::path source;
  WrittenCopy copy;
  {
    auto doc = app.state.doc.lock();
    if (!*doc) return std::unexpected(std::string(kNoOpenDoc));
    source = (*doc)->path;
    if (is_source(source, *chosen)) return std::unexpected(std::string(kOverwriteSource));
    // The spans are offsets into a text, and the text may now be a different one, so the earlier
    // check does not carry over.
    if (auto ok = check_spans((*doc)->doc.text, spans); !ok) return std::unexpected(ok.error());
    auto mapping = app.state.mapping.lock();
    auto written = (*doc)->doc.write_masked(spans, *mapping);
    if (!written) return std::unexpected(written.error().display());
    // The bytes are moved out of the block so that both locks are released before the file is
    // written.
    copy = std::move(*written);
  }
  return save_through_dialog(chosen, source, copy.bytes, spans.size());
}

Saved restore_at(App& app, const fs::path& path) {
  // The file is opened into a local object, so the open document and the page's view of it stay as
  // they are.
  auto doc = OfficeDoc::open(path);
  if (!doc) return std::unexpected(doc.error().display());
  std::expected<WrittenCopy, DocError> restored = [&] {
    auto mapping = app.state.mapping.lock();
    return doc->write_restored(*mapping);
  }();
  if (!restored) return std::unexpected(restored.error().display());
  // With no placeholder replaced there is nothing worth saving, so the user gets an explanation in
  // place of a save dialog.
  if (restored->count == 0)
    return std::unexpected(
        std::string("这个文件里没有找到映射表里的占位符。映射表只在本次打开应用期间有效。"));
  const auto chosen = save_as(app, path, kTagRestored, export_ext(path, *doc));
  return save_through_dialog(chosen, path, restored->bytes, restored->count);
}

std::expected<std::string, std::string> page_image(AppState& state, std::size_t page,
                                                   std::uint32_t width) {
  // Held until the function returns, through rendering and encoding, so the document cannot be
  // replaced halfway; opening another one waits at its last step.
  auto doc = state.doc.lock();
  if (!*doc) return std::unexpected(std::string(kNoOpenDoc));
  // The width comes from the page, and the clamp bounds the picture that one request can ask for:
  // 50 becomes 200 and 5000 becomes 2400.
  auto jpeg = (*doc)->doc.page_image(page, std::clamp(width, kMinWidth, kMaxWidth));
  if (!jpeg) return std::unexpected(std::move(jpeg.error()));
  return "data:image/jpeg;base64," + base64(*jpeg);
}

std::expected<std::vector<LabelledBox>, std::string> auto_boxes(AppState& state, std::size_t page) {
  auto doc = state.doc.lock();
  if (!*doc) return std::unexpected(std::string(kNoOpenDoc));
  return (*doc)->doc.auto_boxes(page);
}

std::vector<std::vector<PageBox>> span_boxes(
    AppState& state, std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges) {
  std::vector<std::vector<PageBox>> out;
  auto doc = state.doc.lock();
  if (!*doc) return out;
  out.reserve(ranges.size());
  // A range without boxes still adds an empty inner list, so out[i] belongs to ranges[i] and the
  // page can match results by index.
  for (const auto& [start, end] : ranges) out.push_back((*doc)->doc.span_boxes(start, end));
  return out;
}

// Unlike export_file this needs one locked pass: the redacted bytes are finished before the dialog
// appears, so a document opened meanwhile has no effect on the copy. It also means that a refusal
// comes before the user picks a target.
Saved export_redacted(App& app, std::span<const Span> spans, std::span<const PageBox> manual) {
  std::vector<PageBox> boxes;
  boxes.reserve(manual.size());
  // The command below has already limited its coordinates with unit, but the corners are put in
  // order only here, and direct callers may pass raw values.
  for (const PageBox& b : manual) boxes.push_back(clamp_box(b));

  fs::path source;
  RedactedCopy copy;
  {
    auto doc = app.state.doc.lock();
    if (!*doc) return std::unexpected(std::string(kNoOpenDoc));
    if (auto ok = check_spans((*doc)->doc.text, spans); !ok) return std::unexpected(ok.error());
    auto redacted = (*doc)->doc.write_redacted_with(spans, boxes);
    if (!redacted) return std::unexpected(std::move(redacted.error()));
    copy = std::move(*redacted);
    // Taken under the same lock as the bytes, so the proposed name and the overwrite check both
    // refer to the document that was redacted.
    source = (*doc)->path;
  }
  // The extension comes from the redacted copy itself, not from export_ext, because the writer
  // settles the output format.
  const Sibling s = sibling(source, kTagRedacted, copy.extension);
  const auto chosen = app.host.save_file_titled("保存涂黑版", s.folder, s.name, {});
  return save_through_dialog(chosen, source, copy.bytes, spans.size());
}

void register_doc_commands(Dispatcher& d) {
  d.add("open_file", Mode::Async, [](App& app) -> Answer {
    const auto chosen = pick(app, "选择要脱敏的文件");
    // A cancelled dialog answers null, which the page can tell from an error; load_file is not
    // reached, so the open document stays.
    if (!chosen) return nullptr;
    auto info = load_file(app, *chosen);
    if (!info) return std::unexpected(std::move(info.error()));
    return *info;
  });
  d.add("open_path", Mode::Async, {"path"}, [](App& app, std::string path) -> Answer {
    auto info = load_file(app, fs::path(path));
    if (!info) return std::unexpected(std::move(info.error()));
    return *info;
  });
  d.add("export_file", Mode::Async, {"spans"}, [](App& app, std::vector<Span> spans) -> Answer {
    return saved_answer(export_file(app, spans));
  });
  d.add("restore_file", Mode::Async, [](App& app) -> Answer {
    const auto chosen = pick(app, "选择要还原的文件");
    if (!chosen) return nullptr;
    return saved_answer(restore_at(app, *chosen));
  });
  d.add("restore_path", Mode::Async, {"path"}, [](App& app, std::string path) -> Answer {
    return saved_answer(restore_at(app, fs::path(path)));
  });
  d.add("page_image", Mode::Async, {"page", "width"},
        [](App& app, std::uint64_t page, std::uint32_t width) -> Answer {
          auto url = page_image(app.state, static_cast<std::size_t>(page), width);
          if (!url) return std::unexpected(std::move(url.error()));
          return *url;
        });
  d.add("auto_boxes", Mode::Async, {"page"}, [](App& app, std::uint64_t page) -> Answer {
    auto boxes = auto_boxes(app.state, static_cast<std::size_t>(page));
    if (!boxes) return std::unexpected(std::move(boxes.error()));
    ordered_json out = ordered_json::array();
    for (const LabelledBox& b : *boxes)
      out.push_back(ordered_json::array({b.label, rect_json(b.x0, b.y0, b.x1, b.y1)}));
    return out;
  });
  d.add("span_boxes", Mode::Sync, {"ranges"},
        [](App& app, std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges) -> Answer {
          ordered_json out = ordered_json::array();
          // The answer nests three levels: ranges, then boxes, then [page, [x0, y0, x1, y1]].
          // Without an open document it is an empty array.
          for (const auto& boxes : span_boxes(app.state, ranges)) {
            ordered_json one = ordered_json::array();
            for (const PageBox& b : boxes) one.push_back(page_box_json(b));
            out.push_back(std::move(one));
          }
          return out;
        });
  // Read as doubles: a coordinate beyond the range of float is clamped, never converted.
  using ManualBox = std::pair<std::uint32_t, std::array<double, 4>>;
  // Each manual box arrives as [page, [x0, y0, x1, y1]] in fractions of the page, and a missing
  // `manual` means no boxes.
  d.add("export_redacted", Mode::Async, {"spans", "manual"},
        [](App& app, std::vector<Span> spans, std::optional<std::vector<ManualBox>> manual) -> Answer {
          std::vector<PageBox> boxes;
          // value_or returns a new vector, which the range-for keeps alive for the whole loop.
          // unit clamps while the value is still a double, so 1e300 becomes 1 before it is
          // narrowed to float.
          for (const auto& [page, r] : manual.value_or(std::vector<ManualBox>{}))
            boxes.push_back({page, unit(r[0]), unit(r[1]), unit(r[2]), unit(r[3])});
          return saved_answer(export_redacted(app, spans, boxes));
        });
}

}  // namespace varlo::shell
