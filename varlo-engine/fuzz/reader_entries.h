// reader_entries.h — what the fuzz targets of the file readers feed their input to, shared with
// the replay test (see fuzz_entries.h for the rules every entry keeps).
//
// Readers whose input is compressed or framed (the parts of a package, the streams of a compound
// file) also take that content unframed, and the entry packs it before reading: mutating the
// deflated bytes of a package would only ever test the archive reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/legacy_writer.h"
#include "fuzz_entries.h"
#include "models/image.h"
#include "documents/legacy.h"
#include "core/mapping.h"
#include "documents/office.h"
#include "documents/ole.h"
#include "documents/pdf.h"
#include "base/utf8.h"
#include "documents/zip.h"

namespace varlo::fuzz {

// Pieces of the unframed forms are separated by this line.
inline constexpr std::string_view kPieceSeparator = "\n@@@\n";

inline std::vector<std::string_view> pieces_of(std::string_view data) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = data.find(kPieceSeparator);
    out.push_back(data.substr(0, at));
    if (at == std::string_view::npos) return out;
    data.remove_prefix(at + kPieceSeparator.size());
  }
}

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Small caps, so that a few kilobytes of input can reach them.
inline constexpr zip::Limits kSmallZipLimits{64, 1u << 20, 4u << 20};

// What every opened document promises: UTF-8 text, and nodes in increasing order, each inside
// the text and inside the part it came from.
inline void require_consistent(const OfficeDoc& doc) {
  require(utf8::valid(doc.text));
  const std::size_t chars = utf8::count(doc.text);
  require(doc.data.size() == doc.names.size());
  std::size_t end = 0;
  for (const Node& n : doc.nodes) {
    require(n.char_start >= end && n.char_start + n.char_len <= chars);
    end = n.char_start + n.char_len;
    require(n.part < doc.names.size());
    const auto part = doc.parts.find(n.part);
    require(part != doc.parts.end());
    require(n.byte_start <= n.byte_end && n.byte_end <= part->second.size());
  }
}

// An opened document must also be writable: every node's text edited at once.
inline void require_writable(const OfficeDoc& doc) {
  require_consistent(doc);
  std::vector<Edit> edits;
  for (const Node& n : doc.nodes)
    if (n.char_len > 0) edits.push_back({n.char_start, n.char_start + n.char_len, "X"});
  auto copy = doc.apply(edits, [](std::string_view s) { return std::string(s); });
  if (copy) require(copy->count <= edits.size());
}

// Any bytes as a ZIP archive: within the caps, and what was read writes back and reads again
// to the same entries.
inline void zip_archive(const std::uint8_t* data, std::size_t size) {
  auto entries = zip::read(text_of(data, size), kSmallZipLimits);
  if (!entries) return;
  require(entries->size() <= kSmallZipLimits.max_entries);
  std::uint64_t total = 0;
  for (const zip::Entry& e : *entries) {
    require(e.data.size() <= kSmallZipLimits.max_entry_size);
    total += e.data.size();
  }
  require(total <= kSmallZipLimits.max_total_size);
  auto again = zip::write(std::span<const zip::Entry>(*entries));
  if (!again) return;  // a name the archive holds twice cannot be written
  auto reread = zip::read(*again, kSmallZipLimits);
  require(reread.has_value() && *reread == *entries);
}

// First byte: the kind (Word, Excel, PowerPoint, by its value mod 3). The rest: part name, part
// text, part name, part text, ... separated by kPieceSeparator; the parts are packed into an
// archive and opened as a package of that kind.
inline void office_package(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const auto kind = static_cast<FileKind>(data[0] % 3);
  const std::vector<std::string_view> pieces = pieces_of(text_of(data + 1, size - 1));
  std::vector<zip::EntryView> entries;
  for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) entries.push_back({pieces[i], pieces[i + 1]});
  auto archive = zip::write(std::span<const zip::EntryView>(entries));
  if (!archive) return;
  auto doc = OfficeDoc::open_zip(kind, *archive, kSmallZipLimits);
  if (doc) require_writable(*doc);
}

// First byte, mod 4: 0 — the rest is a whole compound file, opened as a container and as each
// of the three legacy kinds; 1, 2, 3 — the rest is the streams of a Word, Excel or PowerPoint
// file (separated by kPieceSeparator, named as below in order), packed into a compound file.
inline void legacy_file(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const int mode = data[0] % 4;
  const std::string_view rest = text_of(data + 1, size - 1);
  static const std::vector<std::vector<std::string>> names{
      {}, {"WordDocument", "1Table", "0Table"}, {"Workbook", "Book"},
      {"PowerPoint Document", "Current User", "Pictures"}};
  static const std::string_view exts[] = {"", "doc", "xls", "ppt"};
  static const FileKind kinds[] = {FileKind::Word, FileKind::Word, FileKind::Excel, FileKind::PowerPoint};
  auto open = [](FileKind kind, std::string_view ext, std::string_view bytes) {
    auto doc = OfficeDoc::open_office(kind, ext, bytes);
    if (doc) require_consistent(*doc);
  };
  if (mode == 0) {
    if (auto ole = Ole::open(rest)) {
      for (const Ole::Entry& e : ole->entries()) {
        if (e.type != 2) continue;
        // Whatever the tables claim, a stream is made of the file's own sectors.
        if (auto s = ole->stream(e.name)) require(s->size() <= rest.size());
      }
    }
    open(FileKind::Word, "doc", rest);
    open(FileKind::Excel, "xls", rest);
    open(FileKind::PowerPoint, "ppt", rest);
    return;
  }
  std::vector<testing::CfbEntry> streams;
  const std::vector<std::string_view> pieces = pieces_of(rest);
  for (std::size_t i = 0; i < pieces.size() && i < names[mode].size(); ++i)
    streams.push_back({names[mode][i], std::string(pieces[i])});
  open(kinds[mode], exts[mode], testing::make_cfb(streams).bytes);
}

// Any bytes as a PDF read without the rendering layer: the size check, the text layer and the
// page pictures.
inline void pdf_file(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = text_of(data, size);
  const bool oversized = pdf::oversized_image(bytes).has_value();
  if (auto text = pdf::read_pdf(bytes)) require(utf8::valid(*text) && text->ends_with('\n'));
  // The application never decodes the pictures of a file with an oversized one.
  if (oversized) return;
  (void)pdf::each_page_image(bytes, [](RgbImage img) -> std::expected<void, std::string> {
    require(img.width > 0 && img.height > 0);
    require(std::uint64_t{img.width} * img.height <= pdf::kMaxImagePixels);
    require(img.pixels.size() == std::size_t{img.width} * img.height * 3);
    return {};
  });
}

// Any bytes as an image file: the header's size, the page count, and the first page decoded when
// it is small (a decode may take all of kMaxPixels, too slow to run on every input; the header
// says nothing of the size of later pages, so only their absence is checked).
inline void image_file(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = text_of(data, size);
  const auto probed = image::probe(bytes);
  const std::size_t pages = image::page_count(bytes);
  require(pages >= 1);
  require(!image::decode_page(bytes, pages).has_value());
  if (!probed || std::uint64_t{probed->width} * probed->height > (1u << 20)) return;
  auto img = image::decode_page(bytes, 0);
  if (!img) return;
  require(img->pixels.size() == std::size_t{img->width} * img->height * 3);
  // The size checked before decoding is the size decoded (turned upright, perhaps).
  require((img->width == probed->width && img->height == probed->height) ||
          (img->width == probed->height && img->height == probed->width));
}

// Any text as a mapping file: what was read writes back to the same table, and merged into a
// table it keeps the promises of placeholders.
inline void mapping_file(const std::uint8_t* data, std::size_t size) {
  auto read = Mapping::from_json_text(text_of(data, size));
  if (!read) return;
  require(text_of(data, size).find('\0') == std::string_view::npos);  // JSON text holds no NUL byte
  auto again = Mapping::from_json_text(read->to_json().dump());
  require(again.has_value() && again->entries == read->entries && again->custom == read->custom &&
          again->style == read->style);
  Mapping table;
  table.merge(*read);
  for (Kind kind : {Kind::Person, Kind::Phone, Kind::Org, Kind::Custom}) {
    bool replaced = false;
    for (const CustomReplacement& c : table.custom) replaced |= c.kind == kind;
    const std::string a = table.placeholder(kind, "甲某某-fuzz");
    const std::string b = table.placeholder(kind, "乙某某-fuzz");
    if (replaced) continue;
    if (table.style != Style::Stars) require(a != b);  // stars only count the characters
    if (table.style == Style::Placeholder) {
      const auto it = table.entries.find(a);
      require(it != table.entries.end() && it->second == "甲某某-fuzz");
    }
  }
}

}  // namespace varlo::fuzz
