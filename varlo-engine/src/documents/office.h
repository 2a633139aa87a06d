// office.h — the document object: every supported file opened into one flat text, and written
// back with other text in it.
//
// Opening (`OfficeDoc::open_full`, `open_with`, `open`) picks a reader by the file's extension:
// text files are read as they are; Word, Excel and PowerPoint packages are read part by part
// into a flat text plus the byte ranges (`Node`s) it came from, so that writing
// (`write_masked`, `write_restored`, `apply`) can put other text into exactly those places and
// keep every other byte of the package. A document is not changed after opening; it can be
// written any number of times.
//
// Errors are values (`DocError`) carrying the message the user reads, an optional cause and,
// for the two failures callers must tell apart (`NeedsOcr`, `Scanned`), a code.
//
// The text functions `escape`, `unescape`, `scrub_part` and `rewrite_links` work on part XML as
// text; the readers and writers share them.
//
// Where the parts of the module are defined:
//   office.cpp          FileKind, label, DocError, file_kind_of; OfficeDoc::open_full, open_with,
//                       open (text files and the choice of reader), open_office (97-2003 files
//                       rebuilt as packages); save_copy, save_copy_with_mapping
//   office_read.cpp     OfficeDoc::open_zip, part_str (Word, Excel and PowerPoint packages)
//   office_pdf.cpp      OfficeDoc::open_pdf (through the PDF layer or the object reader)
//   office_scan.cpp     OfficeDoc::span_boxes, page_sizes, auto_boxes, page_image; recognition
//                       of scans and images (office_scan.h)
//   office_write.cpp    OfficeDoc::apply, apply_text (edits written back into the package)
//   office_mask.cpp     OfficeDoc::write_masked, write_restored; office::replacement_pairs
//   office_redact.cpp   OfficeDoc::write_redacted_with (blacked-out copies)
//   office_xml.cpp      office::unescape, scrub_part, rewrite_links, rewrite_texts,
//                       sheet_renames, rename_sheets
// and in modules of their own, which the 97-2003 converters use without the rest of this one:
//   xml_escape          office::escape, escape_attr
//   doc_limits          office::kMaxTextBytes, kTextTooLong, kMaxFileBytes, kDamaged
//   pdf_writer          image-only PDFs for the blacked-out copies
//
// Thread safety: opening and writing touch no shared mutable state; the built-in patterns are
// compiled once per process and shared read-only. Writing a masked copy changes the mapping
// table it is given, so the caller holds that table exclusively for the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/doc_limits.h"
#include "models/image.h"
#include "models/ocr.h"
#include "documents/pdfium.h"
#include "core/types.h"
#include "base/xml_escape.h"
#include "documents/zip.h"

namespace varlo {

class Mapping;

// The kinds of file the application opens, by extension.
enum class FileKind : std::uint8_t { Word, Excel, PowerPoint, Text, Pdf, Image };

// "Word", "Excel", "PowerPoint", "文本", "PDF" or "图片".
std::string_view label(FileKind k);

// A failed document operation.
struct DocError {
  enum class Code : std::uint8_t {
    Other,
    NeedsOcr,  // a scan or image, and no text-recognition model is loaded
    Scanned,   // a PDF without a text layer
  };
  Code code = Code::Other;
  std::string message;  // what the user reads first
  std::string cause;    // the underlying error's display text; empty when none is kept

  // Any other failure: the message the user reads, and the underlying error's text if kept.
  static DocError other(std::string_view message, std::string cause = {});
  static DocError needs_ocr();
  static DocError scanned();
  // "文件设置了打开密码，请先在 Office 里取消密码": a package or compound file that needs a password.
  static DocError encrypted();
  // The message, and ": " + the cause when there is one.
  std::string display() const;
  // "NeedsOcr", "Scanned", or the display text for any other error.
  std::string debug() const;
  bool operator==(const DocError&) const = default;
};

// The extension (text after the last "." of the file name, ASCII lower-cased; empty when there
// is none or it is not valid UTF-8) looked up in the kind table; any other extension fails with
// "不支持的文件类型：." + the extension.
std::expected<FileKind, DocError> file_kind_of(const std::filesystem::path& path);

// Spreadsheet data of a node that came from a cell.
struct CellData {
  bool shared = false;            // the value came from the shared-string table
  std::size_t shared_index = 0;   // that table's item index (type "s" cells)
  std::string reference;          // the cell's "r" attribute ("B3"); empty when absent
  std::optional<std::string> style_index;  // the cell's "s" attribute
  bool formula = false;           // the cell holds a formula; its value is the cached result
  bool operator==(const CellData&) const = default;
};

// One replaceable piece of the flat text: characters [char_start, char_start + char_len) of
// `OfficeDoc::text` came from bytes [byte_start, byte_end) of part `part` (an index into
// `names`). For a text run the range is the run's content between its tags; for a cell it is
// the whole cell element. Nodes never overlap and are in increasing `char_start`.
struct Node {
  std::size_t part = 0;
  std::size_t byte_start = 0;
  std::size_t byte_end = 0;
  std::size_t char_start = 0;
  std::size_t char_len = 0;
  std::optional<CellData> cell;
  bool operator==(const Node&) const = default;
};

// Page images of a scan or image and where each character of the flat text was recognised.
struct ScanData {
  struct Origin {
    std::size_t page = 0, line = 0, index = 0;
    bool operator==(const Origin&) const = default;
  };
  // Page images are kept compressed: a long scan would otherwise hold tens of megabytes a page.
  std::vector<std::pair<image::Packed, std::vector<TextLine>>> pages;
  std::vector<std::optional<Origin>> origins;  // one per character of the flat text
};

// A PDF read through the rendering layer with its text layer: the whole file, kept for page
// images and the blacked-out export.
struct PdfData {
  std::string bytes;
  pdfium::Layout reflowed;  // the reading text's character boxes and the page sizes
};

// A rectangle on a page: the page index and x0, y0, x1, y1 as fractions of the page's width and
// height, from the top left corner.
using PageBox = pdfium::PageRect;

// A box proposed for blacking out: "印章" or "二维码", and its fractions of the page.
struct LabelledBox {
  std::string label;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const LabelledBox&) const = default;
};

// A blacked-out copy: its bytes and extension ("pdf" or "png").
struct RedactedCopy {
  std::string bytes;
  std::string extension;
};

// One edit of the flat text: characters [start, end) become `replacement`.
struct Edit {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string replacement;
  bool operator==(const Edit&) const = default;
};

// Text outside the document's text runs (link targets, field codes, tooltips) goes through this.
using TextFunction = std::function<std::string(std::string_view)>;

// What writing produced. `count` is the number of edits that the copy really holds: an edit
// that lands in no replaceable place of the package is left out of it, and out of `text`.
struct WrittenCopy {
  std::string bytes;  // the new file
  std::string text;   // its flat text (masked or restored)
  std::size_t count = 0;
};

using ProgressFn = std::function<void(std::size_t page, std::size_t pages)>;

struct OfficeDoc {
  std::string text;                          // the flat text, in reading order
  FileKind kind = FileKind::Text;
  std::vector<std::string> names;            // package entries in archive order
  std::vector<std::string> data;             // their decompressed bytes, aligned with `names`;
                                             // empty for the parts moved into `parts`
  std::map<std::size_t, std::string> parts;  // XML text of every part read, by entry index
  std::vector<Node> nodes;
  std::optional<std::size_t> shared_part;    // entry index of xl/sharedStrings.xml
  std::vector<std::pair<std::size_t, std::size_t>> shared_ranges;  // byte range of each item
  std::optional<std::string> converted_from; // source extension when the copy changes format
  bool ocr = false;                          // set exactly when `scan` is present
  std::optional<ScanData> scan;
  std::optional<PdfData> pdf;

  // --- opening -------------------------------------------------------------------------------
  // Opens any supported file. `ocr_model` may be null; `progress` is called with (page counted
  // from 1, page count) before each page is recognised, and never for files without pages to
  // recognise. A failed open returns nothing partial.
  static std::expected<OfficeDoc, DocError> open_full(const std::filesystem::path& path,
                                                      const Ocr* ocr_model,
                                                      const ProgressFn& progress);
  static std::expected<OfficeDoc, DocError> open_with(const std::filesystem::path& path,
                                                      const Ocr* ocr_model);
  // Without text recognition: scans and images fail with NeedsOcr.
  static std::expected<OfficeDoc, DocError> open(const std::filesystem::path& path);
  // The Word, Excel and PowerPoint branch: `ext` is the lower-cased extension.
  static std::expected<OfficeDoc, DocError> open_office(FileKind kind, std::string_view ext,
                                                        std::string_view bytes);
  // The PDF branch: `ext` is the lower-cased extension, `bytes` the whole file.
  static std::expected<OfficeDoc, DocError> open_pdf(std::string_view ext, std::string_view bytes,
                                                     const Ocr* ocr_model,
                                                     const ProgressFn& progress);
  // Reads an Office Open XML package of the given kind. `limits` caps what the archive may
  // decompress to.
  static std::expected<OfficeDoc, DocError> open_zip(FileKind kind, std::string_view bytes,
                                                     const zip::Limits& limits = {});
  // Entry `index` as UTF-8 text, or the error "<name> 不是 UTF-8".
  std::expected<std::string, DocError> part_str(std::size_t index) const;

  // --- writing -------------------------------------------------------------------------------
  // A masked copy: every span (character offsets into `text`) becomes the table's masked form,
  // one per line of the span, blanks at its ends left outside. The spans kept are those
  // `mask::kept_spans` keeps, as for flat text: a span that starts before the end of an
  // earlier kept span, or reaches past the text, is skipped. Link targets, field codes and tooltips get
  // the same originals replaced and their contact and identity numbers masked. `table` gains
  // the placeholders handed out.
  std::expected<WrittenCopy, DocError> write_masked(std::span<const Span> spans,
                                                    Mapping& table) const;
  // A restored copy: every placeholder of the text that `table` knows becomes its original;
  // link targets, field codes and tooltips are restored too. `count` may be 0.
  std::expected<WrittenCopy, DocError> write_restored(const Mapping& table) const;
  // The new file for ordered, non-overlapping edits of `text`; `fn` transforms the text outside
  // the runs. Every copy of a package has its metadata scrubbed.
  std::expected<WrittenCopy, DocError> apply(std::span<const Edit> edits,
                                             const TextFunction& fn) const;

  // --- pages (PDFs with a text layer, scans and images) -----------------------------------------
  // Rectangles covering characters [start, end) of `text`, one per piece of a line; empty for
  // documents without pages.
  std::vector<PageBox> span_boxes(std::size_t start, std::size_t end) const;
  // Per page: (width, height) in points for a PDF, in pixels of the stored image for a scan.
  std::vector<office::PageSize> page_sizes() const;
  // Seals, then QR codes, found on page `page` (from 0), as fractions of the page.
  std::expected<std::vector<LabelledBox>, std::string> auto_boxes(std::size_t page) const;
  // The image-only copy with the findings and the manual boxes painted black and seals and QR
  // codes covered: a PDF for PDFs and scans, a PNG for images.
  // `progress` is called with (page counted from 1, page count) before each page is rendered
  // or painted. A document of more pages than the PDF page cap is refused. Running out of memory
  // gives the damaged-file message.
  std::expected<RedactedCopy, std::string> write_redacted_with(
      std::span<const Span> findings, std::span<const PageBox> manual,
      const ProgressFn& progress = {}) const;
  // A JPEG preview of page `page`, about `width` pixels wide (a scan is never enlarged).
  std::expected<std::string, std::string> page_image(std::size_t page, std::uint32_t width) const;
};

// Saves a written copy at `target`: to a temporary file beside it first, then renamed, so an
// interrupted save never leaves half a file. Refuses (with a message) a target that is the
// source file itself, under any name.
std::expected<void, std::string> save_copy(const std::filesystem::path& source,
                                           const std::filesystem::path& target,
                                           std::string_view bytes);

// Saves a masked copy at `target` together with the mapping file that restores it, at
// `mapping_path`: the copy goes to an exclusive temporary file beside its target, the mapping
// file is written next (itself through a temporary file), and the copy is renamed into place
// only after that; when any step fails the copy's temporary file is removed, so no half-done
// save is left behind. Refuses a target or mapping path that is the source file under any
// name, and a mapping path that is the target.
std::expected<void, std::string> save_copy_with_mapping(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        std::string_view bytes,
                                                        const std::filesystem::path& mapping_path,
                                                        std::string_view mapping_bytes);

// `text` with every edit applied; edits must be ordered, non-overlapping and inside the text
// (character offsets).
std::string apply_text(std::string_view text, std::span<const Edit> edits);

namespace office {

// Character references (the five named ones, decimal and hexadecimal) decoded; numeric ones
// that are not Unicode scalar values are removed; other "&" text is kept.
std::string unescape(std::string_view text);
// The part with personal metadata cleared: document properties, authors and dates of
// comments and tracked changes, comment-author lists.
std::string scrub_part(std::string_view name, std::string_view text);
// The part with external relationship targets (".rels" parts) or field-code instructions,
// tooltips, display texts and pictures' descriptions and titles (other parts) passed through `fn`; unchanged values keep their
// exact bytes.
std::string rewrite_links(std::string_view name, std::string_view text, const TextFunction& fn);

// Every other XML part of a written copy: the part with the text between its tags and its
// attribute values passed through `fn` (decoded first; a value `fn` leaves as it is keeps its
// exact bytes), so that no original the text function knows stays anywhere in the package.
// Numbers are taken only whole: a value made of numbers alone changes only when `fn` replaces
// all of it (cached chart values, custom XML), and never in an attribute (sizes, positions).
// Comments, processing instructions and CDATA sections are kept; so are the attributes that
// name namespaces, relationships or markup-compatibility prefixes, and in "xl/workbook.xml"
// the "name" attributes (sheet and defined names, see `sheet_renames`). Relationship parts,
// the content-type list and the document properties (`scrub_part` clears what they hold of
// people) come back unchanged.
std::string rewrite_texts(std::string_view name, std::string_view text, const TextFunction& fn);

// A sheet whose name the text function changes, and the name it gets.
struct SheetRename {
  std::string from, to;
  bool operator==(const SheetRename&) const = default;
};
// The sheets of a workbook part whose names `fn` changes, in sheet order. The new name is what
// `fn` gives when that is a valid sheet name (1 to 31 characters, none of []:*?/\, no
// apostrophe at either end, not "History") that no other sheet has; otherwise the first free
// "Sheet<n>" with n from the sheet's position (counted from 1) on.
std::vector<SheetRename> sheet_renames(std::string_view workbook, const TextFunction& fn);
// The part with the sheets renamed: the sheet elements of "xl/workbook.xml", and in every part
// the references to them in formulas (f, definedName, formula, formula1, formula2 elements of
// any prefix) and in "location" and "sheet" attributes. References are written quoted.
std::string rename_sheets(std::string_view name, std::string_view text,
                          std::span<const SheetRename> renames);

// The pairs (original, masked form) that the masking text function replaces: one per edit whose
// original (the characters of `text` it covers) has at least 2 characters, longest original
// first (stable), directly repeated pairs once.
std::vector<std::pair<std::string, std::string>> replacement_pairs(const CharText& text,
                                                                   std::span<const Edit> edits);

}  // namespace office
}  // namespace varlo
