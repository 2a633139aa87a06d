/*
 * Checks how copies of an opened document are named and written, how spans are checked against a
 * text, and how dialog globs are built. For a name, export_ext picks the extension from the path
 * and the opened document, and sibling joins folder, cleaned stem, tag and extension. The writing
 * tests call write_copy on real files in a temporary folder, then read the disk again, because the
 * returned error alone does not prove that the source is unharmed. Most tests loop over a table of
 * cases and print the failing input.
 */
#include "commands/doc_names.h"
#include "commands/text_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Only the kind and the conversion source are set. The other fields keep their defaults, so a case
// must not depend on them.
OfficeDoc doc_of(FileKind kind, std::optional<std::string> converted_from) {
  OfficeDoc d;
  d.kind = kind;
  d.converted_from = std::move(converted_from);
  return d;
}

// The name the save dialog proposes for a copy, from the source path and what it opened as.
TEST(DocNames, ProposedNamesFollowTheSourceOrTheConversion) {
  struct Case {
    std::string path;
    FileKind kind;
    std::optional<std::string> converted_from;
    std::string_view tag;
    std::string want;  // folder / name
  };
  for (const Case& c : std::vector<Case>{
           {"/d/合同.doc", FileKind::Word, "doc", kTagMasked, "/d/合同（脱敏）.docx"},
           {"/d/合同.docm", FileKind::Word, std::nullopt, kTagMasked, "/d/合同（脱敏）.docm"},
           {"/d/合同.DOCX", FileKind::Word, std::nullopt, kTagMasked, "/d/合同（脱敏）.DOCX"},
           {"/d/扫描.pdf", FileKind::Pdf, "pdf", kTagMasked, "/d/扫描（脱敏）.docx"},
           {"/d/照片.JPG", FileKind::Image, "jpg", kTagMasked, "/d/照片（脱敏）.docx"},
           {"/d/表.xls", FileKind::Excel, "xls", kTagMasked, "/d/表（脱敏）.xlsx"},
           {"/d/notes.md", FileKind::Text, std::nullopt, kTagMasked, "/d/notes（脱敏）.md"},
           {"/d/合同（脱敏）.docx", FileKind::Word, std::nullopt, kTagMasked, "/d/合同（脱敏）.docx"},
           {"/d/合同（脱敏）.docx", FileKind::Word, std::nullopt, kTagRestored, "/d/合同（还原）.docx"},
           {"合同.txt", FileKind::Text, std::nullopt, kTagMasked, "合同（脱敏）.txt"},
       }) {
    // The extension is worked out first, since sibling takes it ready-made. 扫描.pdf opened as Pdf
    // and converted from "pdf" yields docx, giving 扫描（脱敏）.docx. An unconverted 合同.DOCX keeps its
    // own extension, capitals included.
    const Sibling s = sibling(c.path, c.tag, export_ext(c.path, doc_of(c.kind, c.converted_from)));
    EXPECT_EQ((s.folder / s.name).string(), c.want) << c.path;
  }
}

// The expected names fix one pass over the stem's end: first all （脱敏）, then all （还原）, then all
// （涂黑）, with no return to an earlier tag. So 合同（涂黑）（脱敏） loses both before the new tag is added,
// while 合同（脱敏）（涂黑） loses only （涂黑）, because （脱敏） was not at the end when its turn came.
TEST(DocNames, OnlyTrailingTagsAreStrippedInTheirFixedOrder) {
  struct Case {
    std::string stem;
    std::string_view tag;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"合同（涂黑）（脱敏）", kTagMasked, "合同（脱敏）.pdf"},
           {"合同（脱敏）（还原）", kTagRestored, "合同（脱敏）（还原）.pdf"},
           {"合同（涂黑）（涂黑）（还原）（脱敏）（脱敏）", kTagRedacted, "合同（涂黑）.pdf"},
           {"合同（脱敏）（涂黑）", kTagRedacted, "合同（脱敏）（涂黑）.pdf"},
           {"合同（涂黑）", kTagRedacted, "合同（涂黑）.pdf"},
           {"（脱敏）合同", kTagMasked, "（脱敏）合同（脱敏）.pdf"},  // only at the end
           {"合同(脱敏)", kTagMasked, "合同(脱敏)（脱敏）.pdf"},        // half-width is no tag
       }) {
    EXPECT_EQ(sibling("/d/" + c.stem + ".pdf", c.tag, "pdf").name, c.want) << c.stem;
  }
}

TEST(DocNames, PathsWithoutAUsableStemOrExtension) {
  // Not valid UTF-8: the stem becomes 文件, the extension comes from the kind.
  const fs::path bad = "/d/\xff\xfe.DOCX";
  EXPECT_EQ(sibling(bad, kTagMasked, "docx"), (Sibling{"/d", "文件（脱敏）.docx"}));
  EXPECT_EQ(export_ext("/d/\xff.\xfe", doc_of(FileKind::Word, std::nullopt)), "docx");
  EXPECT_EQ(export_ext("/d/README", doc_of(FileKind::Text, std::nullopt)), "txt");
  // The root path has no file name, so the stem falls back here too, and the expected folder is
  // empty, not "/".
  EXPECT_EQ(sibling("/", kTagMasked, "txt"), (Sibling{"", "文件（脱敏）.txt"}));
}

// The source must survive whatever name the user types for the copy.
TEST(DocNames, ACopyNeverReplacesItsSourceUnderAnyName) {
  TempDir dir;
  const fs::path source = dir.path() / "合同.docx";
  write_file(source, "原文");
  fs::create_directory(dir.path() / "sub");
  // The links give the source further names that a comparison of path strings would miss: a
  // symbolic link, a second directory entry for the same file, and a folder alias.
  fs::create_symlink(source, dir.path() / "link.docx");
  fs::create_hard_link(source, dir.path() / "hard.docx");
  fs::create_directory_symlink(dir.path(), dir.path() / "same-dir");
  for (const fs::path& target : {source, dir.path() / "link.docx", dir.path() / "hard.docx",
                                 dir.path() / "sub" / ".." / "合同.docx",
                                 dir.path() / "." / "合同.docx",
                                 dir.path() / "same-dir" / "合同.docx"}) {
    EXPECT_TRUE(is_source(source, target)) << target;
    // The refusal has to come before anything is written. All targets share one source, so the
    // content read back after each attempt must still be the original.
    const auto r = write_copy(source, target, "脱敏后");
    ASSERT_FALSE(r) << target;
    EXPECT_EQ(r.error(), kOverwriteSource);
    EXPECT_EQ(read_file(source), "原文") << target;
  }
  // Another existing file is replaced, not appended to.
  const fs::path other = dir.path() / "sub" / "合同（脱敏）.docx";
  // The old content is longer than the new one on purpose: overwriting without truncation would
  // leave its tail behind and fail the comparison.
  write_file(other, "an older and longer copy");
  ASSERT_TRUE(write_copy(source, other, "脱敏后"));
  EXPECT_EQ(read_file(other), "脱敏后");
  EXPECT_FALSE(is_source(source, other));
}

TEST(DocNames, AFailedWriteLeavesNothingBehind) {
  TempDir dir;
  const fs::path source = dir.path() / "a.txt";
  write_file(source, "原文");
  // A folder in the target's place: the rename fails after the temporary file was written.
  fs::create_directory(dir.path() / "taken（脱敏）.txt");
  // Two different failures: a folder occupies the first target, and the second target's parent
  // folder does not exist.
  for (const fs::path& target : {dir.path() / "taken（脱敏）.txt", dir.path() / "missing" / "x.txt"}) {
    const auto r = write_copy(source, target, "脱敏后");
    ASSERT_FALSE(r) << target;
    EXPECT_TRUE(r.error().starts_with("保存失败：")) << r.error();
  }
  // Listing the whole folder finds a leftover temporary file under whatever name it had. The names
  // are sorted because directory iteration has no defined order.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "taken（脱敏）.txt"}));
  // The occupying folder is checked as well, since a leftover inside it would not show in the
  // listing above.
  EXPECT_TRUE(fs::is_empty(dir.path() / "taken（脱敏）.txt"));
}

TEST(DocNames, SpansMustLieInsideTheText) {
  struct Case {
    std::vector<Span> spans;
    bool ok;
  };
  const std::string text = "张三电话13812345678";  // 15 characters, 25 bytes
  for (const Case& c : std::vector<Case>{
           {{}, true},
           {{{0, 2, Kind::Person, Source::Rule}, {4, 15, Kind::Phone, Source::Rule}}, true},
           {{{15, 15, Kind::Person, Source::User}}, true},  // empty at the end
           {{{0, 16, Kind::Person, Source::Rule}}, false},    // one past the end
           {{{0, 25, Kind::Person, Source::Rule}}, false},    // a byte count is no char count
           {{{0, 2, Kind::Person, Source::Rule}, {3, 2, Kind::Person, Source::Rule}}, false},
       }) {
    // Ends are exclusive, so 15 is a legal end for 15 characters and {15, 15} is a legal empty
    // span. In the last case {3, 2} ends before it starts, and that one bad span fails the list
    // although {0, 2} is fine.
    const auto r = check_spans(text, c.spans);
    EXPECT_EQ(r.has_value(), c.ok) << c.spans.size();
    if (!r) {
      EXPECT_EQ(r.error(), kSpanOutOfRange);
    }
  }
}

// Each letter becomes a bracket pair holding both cases, and a digit stays as it is. The star in
// "7z*" is put in brackets so that it matches a literal star and is no wildcard.
TEST(DocNames, DialogGlobsMatchEitherCase) {
  EXPECT_EQ(any_case_glob("docx"), "*.[dD][oO][cC][xX]");
  EXPECT_EQ(any_case_glob("tiff"), "*.[tT][iI][fF][fF]");
  EXPECT_EQ(any_case_glob("7z*"), "*.7[zZ][*]");
}

}  // namespace
}  // namespace varlo::shell
