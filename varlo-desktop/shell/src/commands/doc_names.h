// doc_names.h — where the copies of a document go and how they reach the disk: the proposed
// folder and name of a masked, restored or blacked-out copy, its extension, the check that the
// spans sent for a document fit its text, and the one road by which a copy is written (never
// over its source, always through a temporary file renamed into place).
//
// The single-document commands and the batch run share these, so a copy is named and written
// the same way whether the user saves it through a dialog or a batch writes it.
// Thread safety: plain functions without shared state; any thread may call them.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "documents/office.h"
#include "core/types.h"

namespace varlo::shell {

// The tags a copy's name carries between full-width parentheses: "合同（脱敏）.docx".
inline constexpr std::string_view kTagMasked = "脱敏";
inline constexpr std::string_view kTagRestored = "还原";
inline constexpr std::string_view kTagRedacted = "涂黑";

// The refusal of a target that is the source file itself, under whatever name.
inline constexpr std::string_view kOverwriteSource = "不能覆盖原文件，请换一个文件名";

// The extension a copy of a document of kind `k` gets when the document was converted: Word
// "docx", Excel "xlsx", PowerPoint "pptx", Text "txt", Pdf "docx", Image "docx".
std::string_view kind_export_ext(FileKind k);

// The extension of a copy written from `doc`, opened from `path`: the kind's export extension
// for a converted document (legacy Office, PDF, image), else the source's own extension exactly
// as written ("DOCX" stays "DOCX", "docm" stays "docm"); the kind's one again when the path has
// no extension or it is not valid UTF-8.
std::string export_ext(const std::filesystem::path& path, const OfficeDoc& doc);

// A proposed location for a copy.
struct Sibling {
  std::filesystem::path folder;  // the source's folder; empty when the path has none
  std::string name;
  bool operator==(const Sibling&) const = default;
};

// The copy of `path` tagged `tag` with extension `ext`: the source's stem ("文件" when it has
// none or it is not valid UTF-8) with trailing tags stripped — every trailing "（脱敏）", then
// every trailing "（还原）", then every trailing "（涂黑）" — followed by "（tag）." and `ext`.
// So 合同（涂黑）（脱敏） becomes 合同, while 合同（脱敏）（还原） becomes 合同（脱敏）.
Sibling sibling(const std::filesystem::path& path, std::string_view tag, std::string_view ext);

// True when writing to `target` would replace `source`: the same path spelled alike after
// normalisation, or, when both exist, the same file on disk (a symbolic link, a hard link or
// another spelling of it).
bool is_source(const std::filesystem::path& source, const std::filesystem::path& target);

// Writes a copy of `source` to `target`. Refuses with kOverwriteSource when `target` is the
// source (see is_source); otherwise writes to a temporary file in the target's folder and
// renames it over `target`, so a failed write leaves neither a partial file nor the temporary
// one. A failure to write answers "保存失败：" followed by the reason.
std::expected<void, std::string> write_copy(const std::filesystem::path& source,
                                            const std::filesystem::path& target,
                                            std::string_view bytes);


// A glob that matches `ext` after a dot in any mix of cases ("docx" → "*.[dD][oO][cC][xX]"), for
// file-dialog filters on a case-sensitive file system. Characters that are not ASCII letters
// stand for themselves (glob metacharacters are bracketed).
std::string any_case_glob(std::string_view ext);

}  // namespace varlo::shell
