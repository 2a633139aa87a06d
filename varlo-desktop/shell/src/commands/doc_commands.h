// doc_commands.h — the commands on documents: opening one for the masking view ("open_file",
// "open_path"), writing its masked copy ("export_file"), restoring a masked file
// ("restore_file", "restore_path"), and for documents with pages the page pictures, boxes and
// the blacked-out copy ("page_image", "auto_boxes", "span_boxes", "export_redacted").
//
// The application has one open document (AppState::doc). Opening is its only writer; every
// other command here reads it. Copies are named and written through doc_names.h, so no copy ever
// replaces its source and a failed write leaves nothing behind.
//
// Locks: opening holds the engine lock for the whole read (text recognition needs the engine's
// OCR model) and releases it before it takes the doc lock. The masked export takes doc, then
// mapping. Restoring takes only mapping. No lock is held while a dialog is open or a file is
// written.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/host_api.h"
#include "documents/office.h"

namespace varlo::shell {

class Dispatcher;

// What the page learns about a document it opened.
struct FileInfo {
  std::string name;                           // the file name; empty when none or not UTF-8
  std::string kind;                           // label(FileKind): "Word" ... "图片"
  std::string text;                           // the flat text; the page's offsets count its code points
  std::optional<std::string> converted_from;  // lower-cased source extension of a converted document
  std::string export_ext;                     // kind_export_ext of the kind
  bool ocr = false;                           // the text came from text recognition
  bool redactable = false;                    // it has PDF page data or scanned pages
  std::vector<office::PageSize> pages;        // (width, height) per page; empty without pages
};
// The members in the order above; page sizes as [width, height] pairs written with the
// shortest decimal that reads back as the same 32-bit float.
void to_json(nlohmann::ordered_json& j, const FileInfo& info);

// A copy that was written: its path and the count the command reports.
struct FileResult {
  std::string path;
  std::uint64_t count = 0;
};
void to_json(nlohmann::ordered_json& j, const FileResult& r);

// The outcome of a command that saves through a dialog: the written copy, none when the user
// cancelled, or the error text.
using Saved = std::expected<std::optional<FileResult>, std::string>;

// The open dialog's one filter: "Word / Excel / PPT / PDF / 图片 / 文本" with docx, doc, xlsx,
// xls, pptx, ppt, pdf, jpg, jpeg, png, tif, tiff, bmp, webp, docm, xlsm, pptm, txt, md, csv.
const FileFilter& document_filter();

// Shows the open dialog with `title` and the document filter; none when cancelled. Blocks.
std::optional<std::filesystem::path> pick(App& app, const std::string& title);

// Opens `path` (unchanged) with the engine's OCR model, emitting "ocr-progress" [page, pages]
// before each recognised page, and makes it the open document. On failure answers the document
// object's message with its cause after ": ", and the earlier open document stays open.
std::expected<FileInfo, std::string> load_file(App& app, const std::filesystem::path& path);

// The save dialog for a copy of `path` tagged `tag` with extension `ext`, proposing sibling()'s
// folder and name; titled "保存脱敏后的文件" for the masked tag, else "保存还原后的文件". Blocks.
std::optional<std::filesystem::path> save_as(App& app, const std::filesystem::path& path,
                                             std::string_view tag, std::string_view ext);

// The masked copy of the open document with `spans`; "count" is the number of spans sent. The
// chosen path is checked against the source of the document that is really written: the open
// document may have been replaced while the dialog was up.
Saved export_file(App& app, std::span<const Span> spans);

// Opens `path` without text recognition, replaces the mapping table's placeholders in it and
// saves the restored copy through the dialog; "count" is the number of placeholders replaced.
Saved restore_at(App& app, const std::filesystem::path& path);

// Page `page` of the open document as "data:image/jpeg;base64,...", `width` clamped to
// 200..2400 pixels.
std::expected<std::string, std::string> page_image(AppState& state, std::size_t page,
                                                   std::uint32_t width);

// Seals, then QR codes, found on page `page` of the open document.
std::expected<std::vector<LabelledBox>, std::string> auto_boxes(AppState& state, std::size_t page);

// For each [start, end) range in order, the page boxes that cover it; an empty list (not one
// per range) without an open document. Ranges outside the text simply have no boxes.
std::vector<std::vector<PageBox>> span_boxes(
    AppState& state, std::span<const std::pair<std::uint64_t, std::uint64_t>> ranges);

// The blacked-out copy of the open document (a PDF with page data, a scanned PDF or an image)
// with `spans` and the `manual` boxes painted black, saved through the dialog "保存涂黑版";
// "count" is the number of spans. Any other document is refused before a dialog opens.
// Manual box coordinates are clamped to the page.
Saved export_redacted(App& app, std::span<const Span> spans, std::span<const PageBox> manual);

void register_doc_commands(Dispatcher& d);

}  // namespace varlo::shell
