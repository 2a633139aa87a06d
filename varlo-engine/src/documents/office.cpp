// The document object: file kinds, errors and the opening entry points.
#include "documents/office.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include <unistd.h>

#include "base/files.h"
#include "documents/legacy.h"
#include "documents/office_scan.h"
#include "base/utf8.h"

namespace varlo {
namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string extension_of(const std::filesystem::path& path) {
  std::string ext = path.filename().extension().string();
  if (!ext.empty()) ext.erase(0, 1);  // the dot
  if (!utf8::valid(ext)) return {};
  return lower_ascii(std::move(ext));
}

// Why a file could not be read, as the cause the user reads. Only ordinary files are read: a
// FIFO would block the open for ever and a device could feed endless bytes.
std::string read_cause(files::ReadError e, std::uintmax_t max_bytes) {
  switch (e) {
    case files::ReadError::NotFound: return std::strerror(ENOENT);
    case files::ReadError::NotRegular: return "不是普通文件（文件夹、管道或设备）";
    case files::ReadError::TooLarge: return "文件超过 " + std::to_string(max_bytes >> 20) + " MB";
    case files::ReadError::Unreadable: break;
  }
  return std::strerror(EACCES);
}

// Byte offset of the first ill-formed UTF-8 sequence (only called on invalid text).
std::size_t first_invalid(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8::seq_len(static_cast<unsigned char>(s[i]));
    if (i + n > s.size() || !utf8::valid(s.substr(i, n))) return i;
    i += n;
  }
  return s.size();
}

// An encrypted Office file is a compound file whose directory holds a stream named
// "EncryptedPackage". Directory entries are 128 bytes and always start at a multiple of 128 in
// the file (sectors are 512 or 4096 bytes and follow a header of one sector), so the name, its
// length field and the stream type are checked at those offsets without walking the sector
// chains.
bool compound_file_is_encrypted(std::string_view bytes) {
  static const std::string name = [] {
    std::string n;
    for (char c : std::string_view("EncryptedPackage")) n += {c, '\0'};
    return n + std::string(2, '\0');
  }();
  for (std::size_t at = 512; at + 128 <= bytes.size(); at += 128) {
    const std::string_view entry = bytes.substr(at, 128);
    const unsigned name_len = static_cast<unsigned char>(entry[64]) |
                          (static_cast<unsigned char>(entry[65]) << 8);
    if (entry.substr(0, name.size()) == name && name_len == static_cast<unsigned>(name.size()) && entry[66] == 2)
      return true;
  }
  return false;
}

// A legacy Word, Excel or PowerPoint file rebuilt as a package of the same kind, in memory.
std::expected<std::string, std::string> legacy_package(FileKind kind, std::string_view bytes) {
  switch (kind) {
    case FileKind::Excel: {
      const auto sheets = legacy::read_xls(bytes);
      if (!sheets) return std::unexpected(sheets.error());
      return legacy::build_xlsx(*sheets);
    }
    case FileKind::PowerPoint: {
      const auto slides = legacy::read_ppt(bytes);
      if (!slides) return std::unexpected(slides.error());
      return legacy::build_pptx(*slides);
    }
    default: {
      const auto blocks = legacy::read_doc(bytes);
      if (!blocks) return std::unexpected(blocks.error());
      return legacy::build_docx(*blocks);
    }
  }
}

}  // namespace

std::string_view label(FileKind k) {
  switch (k) {
    case FileKind::Word: return "Word";
    case FileKind::Excel: return "Excel";
    case FileKind::PowerPoint: return "PowerPoint";
    case FileKind::Text: return "文本";
    case FileKind::Pdf: return "PDF";
    case FileKind::Image: return "图片";
  }
  return "文本";
}

DocError DocError::other(std::string_view message, std::string cause) {
  return {Code::Other, std::string(message), std::move(cause)};
}

DocError DocError::needs_ocr() {
  return {Code::NeedsOcr, "这是扫描件或图片，需要文字识别，但文字识别模型还没加载好，请稍后再试", {}};
}

DocError DocError::scanned() {
  return {Code::Scanned, "这个 PDF 没有文字层，是扫描件或图片，需要文字识别", {}};
}

DocError DocError::encrypted() {
  return other("文件设置了打开密码，请先在 Office 里取消密码");
}

std::string DocError::display() const { return cause.empty() ? message : message + ": " + cause; }

std::string DocError::debug() const {
  switch (code) {
    case Code::NeedsOcr: return "NeedsOcr";
    case Code::Scanned: return "Scanned";
    case Code::Other: break;
  }
  return display();
}

std::expected<FileKind, DocError> file_kind_of(const std::filesystem::path& path) {
  static constexpr std::pair<std::string_view, FileKind> kTable[] = {
      {"doc", FileKind::Word},        {"docx", FileKind::Word},        {"docm", FileKind::Word},
      {"xls", FileKind::Excel},       {"xlsx", FileKind::Excel},       {"xlsm", FileKind::Excel},
      {"ppt", FileKind::PowerPoint},  {"pptx", FileKind::PowerPoint},  {"pptm", FileKind::PowerPoint},
      {"txt", FileKind::Text},        {"csv", FileKind::Text},         {"md", FileKind::Text},
      {"pdf", FileKind::Pdf},         {"jpg", FileKind::Image},        {"jpeg", FileKind::Image},
      {"png", FileKind::Image},       {"tif", FileKind::Image},        {"tiff", FileKind::Image},
      {"bmp", FileKind::Image},       {"webp", FileKind::Image},
  };
  const std::string ext = extension_of(path);
  for (const auto& [e, k] : kTable)
    if (e == ext) return k;
  return std::unexpected(DocError::other("不支持的文件类型：." + ext));
}

std::expected<OfficeDoc, DocError> OfficeDoc::open_full(const std::filesystem::path& path,
                                                        const Ocr* ocr_model,
                                                        const ProgressFn& progress) {
  const auto kind = file_kind_of(path);
  if (!kind) return std::unexpected(kind.error());
  // Every size a file declares is checked against what it can hold, but a reader that still
  // runs out of memory must cost this one document, not the whole process.
  try {
    if (*kind == FileKind::Text) {
      auto bytes = files::read_regular(path, office::kMaxTextBytes);
      if (!bytes && bytes.error() == files::ReadError::TooLarge)
        return std::unexpected(DocError::other(office::kTextTooLong));
      if (!bytes)
        return std::unexpected(
            DocError::other("文件不是 UTF-8 文本", read_cause(bytes.error(), office::kMaxTextBytes)));
      if (!utf8::valid(*bytes))
        return std::unexpected(DocError::other("文件不是 UTF-8 文本",
                                   "第 " + std::to_string(first_invalid(*bytes)) +
                                       " 字节起不是有效的 UTF-8"));
      OfficeDoc doc;
      doc.kind = FileKind::Text;
      doc.text = std::move(*bytes);
      return doc;
    }
    auto bytes = files::read_regular(path, office::kMaxFileBytes);
    if (!bytes)
      return std::unexpected(
          DocError::other("打不开 " + path.string(), read_cause(bytes.error(), office::kMaxFileBytes)));
    const std::string ext = extension_of(path);
    switch (*kind) {
      case FileKind::Pdf: return open_pdf(ext, *bytes, ocr_model, progress);
      case FileKind::Image: return office::open_image(ext, *bytes, ocr_model, progress);
      default: return open_office(*kind, ext, *bytes);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(DocError::other(office::kDamaged));
  } catch (const std::length_error&) {
    return std::unexpected(DocError::other(office::kDamaged));
  }
}

std::expected<OfficeDoc, DocError> OfficeDoc::open_with(const std::filesystem::path& path,
                                                        const Ocr* ocr_model) {
  return open_full(path, ocr_model, [](std::size_t, std::size_t) {});
}

std::expected<OfficeDoc, DocError> OfficeDoc::open(const std::filesystem::path& path) {
  return open_with(path, nullptr);
}

std::expected<OfficeDoc, DocError> OfficeDoc::open_office(FileKind kind, std::string_view ext,
                                                          std::string_view bytes) {
  if (bytes.size() > 3 && bytes.starts_with("\xD0\xCF\x11\xE0")) {
    // A password-protected package is stored as a compound file too; the legacy readers would
    // only call it damaged.
    if (compound_file_is_encrypted(bytes)) return std::unexpected(DocError::encrypted());
    const auto package = legacy_package(kind, bytes);
    if (!package) return std::unexpected(DocError::other(package.error()));
    auto doc = open_zip(kind, *package);
    if (doc) doc->converted_from = std::string(ext);
    return doc;
  }
  if (ext == "doc" || ext == "xls" || ext == "ppt")
    return std::unexpected(DocError::other("文件已损坏，或者不是 Office 97-2003 文件"));
  return open_zip(kind, bytes);
}

std::expected<void, std::string> save_copy(const std::filesystem::path& source,
                                           const std::filesystem::path& target,
                                           std::string_view bytes) {
  if (files::same_file(source, target)) return std::unexpected(std::string("不能用副本覆盖原文件"));
  return files::write_atomic(target, bytes);
}

std::expected<void, std::string> save_copy_with_mapping(const std::filesystem::path& source,
                                                        const std::filesystem::path& target,
                                                        std::string_view bytes,
                                                        const std::filesystem::path& mapping_path,
                                                        std::string_view mapping_bytes) {
  if (files::same_file(source, target)) return std::unexpected(std::string("不能用副本覆盖原文件"));
  if (files::same_file(source, mapping_path))
    return std::unexpected(std::string("不能用映射表覆盖原文件"));
  if (files::same_file(target, mapping_path))
    return std::unexpected(std::string("映射表和副本不能是同一个文件"));
  auto copy = files::Staged::write(target, bytes);
  if (!copy) return std::unexpected(copy.error());
  if (auto mapping = files::write_atomic(mapping_path, mapping_bytes); !mapping)
    return std::unexpected(mapping.error());  // `copy` removes its temporary file
  return copy->commit();
}

}  // namespace varlo
