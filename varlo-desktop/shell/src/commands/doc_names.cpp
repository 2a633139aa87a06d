/*
 * Settles what a copy is called, where it is proposed and whether it may be written. An extension
 * from export_ext or the caller goes into sibling, which builds the suggested folder and name;
 * once the user has chosen, write_copy has the last word on the target. any_case_glob stands apart
 * and only builds a file pattern.
 */
#include "commands/doc_names.h"

#include <array>

#include "base/files.h"
#include "base/utf8.h"

namespace varlo::shell {

namespace fs = std::filesystem;

std::string_view kind_export_ext(FileKind k) {
  static constexpr std::array<std::string_view, 6> kExt = {"docx", "xlsx", "pptx",
                                                          "txt",  "docx", "docx"};
  // The enum value is the index, so kExt must follow the order of FileKind; a value past its end
  // falls back to "txt".
  const auto i = static_cast<std::size_t>(k);
  return i < kExt.size() ? kExt[i] : "txt";
}

std::string export_ext(const fs::path& path, const OfficeDoc& doc) {
  const std::string_view table = kind_export_ext(doc.kind);
  // The path of a converted document still carries the old format's extension, so the table
  // decides.
  if (doc.converted_from) return std::string(table);
  std::string ext = path.extension().string();
  // A size of 1 is a lone dot, as in "name.", and counts as no extension.
  if (ext.size() <= 1 || !utf8::valid(ext)) return std::string(table);
  return ext.substr(1);
}

Sibling sibling(const fs::path& path, std::string_view tag, std::string_view ext) {
  std::string stem = path.stem().string();
  if (stem.empty() || !utf8::valid(stem)) stem = "文件";
  for (std::string_view t : {kTagMasked, kTagRestored, kTagRedacted}) {
    const std::string suffix = "（" + std::string(t) + "）";
    while (stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
  }
  Sibling out;
  // A root alone has no parent folder (its parent_path would be itself).
  if (path.has_relative_path()) out.folder = path.parent_path();
  out.name = stem + "（" + std::string(tag) + "）." + std::string(ext);
  return out;
}

bool is_source(const fs::path& source, const fs::path& target) {
  return files::same_file(source, target);
}

std::expected<void, std::string> write_copy(const fs::path& source, const fs::path& target,
                                            std::string_view bytes) {
  // Repeated here although export_file checks earlier, because the restored and redacted copies
  // have no other check.
  if (is_source(source, target)) return std::unexpected(std::string(kOverwriteSource));
  auto written = files::write_atomic(target, bytes);
  if (!written) return std::unexpected("保存失败：" + written.error());
  return {};
}

// Builds a pattern that matches either case of ASCII letters: "pdf" gives "*.[pP][dD][fF]" and
// "7z" gives "*.7[zZ]". Glob characters are bracketed to stand for themselves, and bytes outside
// ASCII pass through unchanged, which keeps UTF-8 sequences whole.
std::string any_case_glob(std::string_view ext) {
  std::string out = "*.";
  for (char c : ext) {
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (lower != upper) {
      out += '[';
      out += lower;
      out += upper;
      out += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace varlo::shell
