/*
 * Tests read_doc on small Word 97-2003 files assembled in memory. doc_streams makes the main
 * stream and the table stream, make_cfb wraps them in a compound file, and doc_file covers the
 * cases that need no changes in between. The first tests vary the text and its control marks and
 * compare the resulting blocks. The later ones patch header fields or the piece table at fixed
 * offsets, so they depend on the layout that doc_streams produces.
 */
#include <gtest/gtest.h>

#include "documents/legacy.h"
#include "legacy_writer.h"

using namespace std::string_literals;

namespace varlo::legacy {
namespace {

using testing::doc_file;
using testing::doc_streams;
using testing::DocPiece;
using testing::le16;
using testing::le32;
using testing::make_cfb;
using testing::utf16;

using Rows = std::vector<std::vector<std::string>>;

// Stores the text as a single UTF-16 piece. A read error is recorded without stopping the test,
// and the caller then compares against an empty list.
std::vector<Block> blocks_of(std::string_view text) {
  auto r = read_doc(doc_file({{utf16(text), false}}));
  EXPECT_TRUE(r) << r.error();
  return r.value_or(std::vector<Block>{});
}

TEST(ReadDoc, ParagraphsAndTablesFromMarks) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<Block> want;
  };
  const auto P = Block::paragraph;
  const auto T = Block::table;
  // Byte 7 ends a cell, and another one directly after it ends the row. The literals are split
  // because a hex escape would otherwise swallow following letters such as B or C as further
  // digits.
  for (const Case& c : std::vector<Case>{
           {"paragraphs, empty ones kept", "甲\r\r乙\r", {P("甲"), P(""), P("乙")}},
           {"last text without a mark", "甲\r乙", {P("甲"), P("乙")}},
           {"blank last text dropped", "甲\r \t", {P("甲")}},
           {"two rows of two cells", "A\x07" "B\x07\x07" "C\x07" "D\x07\x07" "后\r",
            {T(Rows{{"A", "B"}, {"C", "D"}}), P("后")}},
           {"two paragraphs in one cell", "A\x07p1\rp2\x07\x07",
            {T(Rows{{"A", "p1\np2"}})}},
           {"cell text loses trailing blanks only", " A \u3000\x07\x07", {T(Rows{{" A"}})}},
           {"paragraph mark in a first cell splits the table", "A\x07\x07x\ry\x07\x07",
            {T(Rows{{"A"}}), P("x"), T(Rows{{"y"}})}},
           {"an unfinished row is kept", "A\x07" "B", {T(Rows{{"A"}}), P("B")}},
       }) {
    EXPECT_EQ(blocks_of(c.text), c.want) << c.what;
  }
}

TEST(ReadDoc, FieldsAndControlCharacters) {
  struct Case {
    const char* what;
    std::string text, want;
  };
  // 0x13 opens a field, 0x14 separates its instruction from its result and 0x15 closes it. Only
  // the result is kept, so a field without a separator leaves nothing. In the nested case x, y and
  // z all belong to results and survive as "xyz".
  for (const Case& c : std::vector<Case>{
           {"hyperlink keeps its display text",
            "见\x13 HYPERLINK \"mailto:a@b.cn\" \x14" "a@b.cn\x15。", "见a@b.cn。"},
           {"field without a result vanishes", "页\x13 PAGE \x15码", "页码"},
           {"nested field inside a result", "\x13 A \x14x\x13 B \x14y\x15z\x15", "xyz"},
           {"stray separator and end", "\x14" "a\x15" "b", "ab"},
           {"non-breaking hyphen and space", "a\x1E" "b\u00A0c", "a-b c"},
           {"dropped controls", "a\x01\x02\x05\x08\x1F" "b\tc", "ab\tc"},
       }) {
    const auto blocks = blocks_of(c.text);
    ASSERT_EQ(blocks.size(), 1u) << c.what;
    EXPECT_EQ(blocks[0].text, c.want) << c.what;
  }
  // Line, page and column breaks end paragraphs.
  EXPECT_EQ(blocks_of("a\x0B" "b\x0C" "c\x0E" "d"),
            (std::vector<Block>{Block::paragraph("a"), Block::paragraph("b"),
                                Block::paragraph("c"), Block::paragraph("d")}));
}

TEST(ReadDoc, PieceEncodings) {
  struct Case {
    const char* what;
    std::vector<DocPiece> pieces;
    std::string want;
  };
  // The flag is true for pieces stored as single bytes. Those are read as Windows-1252 unless they
  // begin with a byte order mark, which then decides the encoding. 0x81 has no character in that
  // code page and comes through as U+0081. A lone surrogate turns into U+FFFD without losing the
  // letter after it.
  for (const Case& c : std::vector<Case>{
           {"8-bit pieces are Windows-1252", {{"Caf\xE9 \x80\x81\x9F", true}}, "Café €\u0081Ÿ"},
           {"UTF-8 mark", {{"\xEF\xBB\xBF中文", true}}, "中文"},
           {"UTF-16LE mark", {{"\xFF\xFE" + utf16("中"), true}}, "中"},
           {"UTF-16BE mark", {{"\xFE\xFF\x4E\x2D", true}}, "中"},
           {"unpaired surrogate", {{le16(0xD800) + utf16("a"), false}}, "\uFFFDa"},
           {"surrogate pair", {{utf16("\U0001F600"), false}}, "\U0001F600"},
           {"pieces joined in order", {{utf16("张"), false}, {"ab", true}, {utf16("三"), false}},
            "张ab三"},
       }) {
    const auto r = read_doc(doc_file(c.pieces));
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    ASSERT_EQ(r->size(), 1u) << c.what;
    EXPECT_EQ((*r)[0].text, c.want) << c.what;
  }
}

TEST(ReadDoc, TableStreamChosenByFlag) {
  // With flag bit 0x0200 clear the piece table is taken from 0Table; with it set, from 1Table.
  const auto s = doc_streams({{utf16("零"), false}}, 0x0000);
  const auto r = read_doc(make_cfb({{"WordDocument", s.word}, {"0Table", s.table}}).bytes);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->at(0).text, "零");
  // Property records before the piece table are skipped.
  const auto p = doc_streams({{utf16("前"), false}}, 0x0200, "\x01" + le16(3) + "xyz");
  const auto q = read_doc(make_cfb({{"WordDocument", p.word}, {"1Table", p.table}}).bytes);
  ASSERT_TRUE(q) << q.error();
  EXPECT_EQ(q->at(0).text, "前");
}

TEST(ReadDoc, Errors) {
  const std::string incomplete = "文件结构不完整", bad_table = "Word 文件的片段表无法识别";
  const auto good = doc_streams({{utf16("正文"), false}});
  // Comes to 152. The patches below rely on it: the container's offset is stored at base + 266 =
  // 418 and its length at base + 270 = 422.
  const std::size_t base = 36 + 2 * 14 + 4 * 22;
  // Overwrites as many bytes as it inserts, so a patch inside the string leaves later offsets
  // unchanged.
  auto with = [](std::string s, std::size_t at, const std::string& bytes) {
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  auto file = [](const std::string& word, const std::string& table) {
    return make_cfb({{"WordDocument", word}, {"1Table", table}}).bytes;
  };
  // The header places the container at offset 16 of the table stream, so replacement tables need
  // 16 bytes of padding in front.
  const std::string clx_at = std::string(16, '\0');
  struct Case {
    const char* what;
    std::string bytes, error;
  };
  // Each case damages one thing and expects the message of the check that catches it. The cuts sit
  // right at the edges: 10 bytes end just before the flags at offset 10, base + 273 = 425 bytes
  // lack the last byte of the length field, and 1025 bytes leave one byte of the text that begins
  // at 1024. The value 0x0300 keeps the 1Table bit and adds the encryption bit 0x0100.
  for (const Case& c : std::vector<Case>{
           {"not a compound file", "plain text", "不是 Office 97-2003 文件"},
           {"no WordDocument", make_cfb({{"Other", "x"}}).bytes, "文件里缺少 WordDocument"},
           {"wrong identifier", file(with(good.word, 0, le16(0xA5ED)), good.table),
            "不是有效的 Word 97-2003 文件"},
           {"one byte", file("\xEC", good.table), incomplete},
           {"identifier only", file(std::string("\xEC\xA5") + std::string(8, '\0'), good.table),
            incomplete},
           {"encrypted", file(with(good.word, 10, le16(0x0300)), good.table),
            "文件设置了打开密码，请先在 Word 里取消密码"},
           {"table stream missing", make_cfb({{"WordDocument", good.word}, {"0Table", good.table}}).bytes,
            "文件里缺少 1Table"},
           {"header too short for the counts", file(good.word.substr(0, 33), good.table), incomplete},
           {"header too short for the piece table offset", file(good.word.substr(0, base + 273), good.table),
            incomplete},
           {"container outside the table stream", file(with(good.word, base + 266, le32(5000)), good.table),
            incomplete},
           {"empty container", file(with(good.word, base + 270, le32(0)), good.table), bad_table},
           {"unknown record byte", file(good.word, with(good.table, 16, "\x03")), bad_table},
           {"only property records",
            file(with(good.word, base + 270, le32(6)), clx_at + "\x01" + le16(0) + "\x01" + le16(0)),
            bad_table},
           {"property record header cut", file(with(good.word, base + 270, le32(2)), clx_at + "\x01\x05"),
            incomplete},
           {"piece table below 4 bytes", file(with(good.word, base + 270, le32(5)),
                                              clx_at + "\x02" + le32(3) + "\0\0\0"s),
            incomplete},
           {"piece outside the stream", file(good.word.substr(0, 1025), good.table), incomplete},
       }) {
    const auto r = read_doc(c.bytes);
    ASSERT_FALSE(r) << c.what << ": " << (r ? r->size() : 0);
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(ReadDoc, ShortPieceTableIsAnEmptyDocument) {
  // One piece needs two 4-byte positions and an 8-byte descriptor, 16 bytes in all. These 8 bytes
  // therefore describe no piece, which counts as a valid document without blocks rather than an
  // error.
  const std::string clx = std::string(16, '\0') + "\x02" + le32(8) + le32(0) + le32(0);
  auto s = doc_streams({});
  // The same length field as base + 270 in the Errors test. The 16 bytes of padding are not part
  // of the container, so the value is 13.
  s.word.replace(36 + 2 * 14 + 4 * 22 + 270, 4, le32(static_cast<std::uint32_t>(clx.size() - 16)));
  const auto r = read_doc(make_cfb({{"WordDocument", s.word}, {"1Table", clx}}).bytes);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->empty());
}

// Pieces that all claim the whole stream must not multiply it.
TEST(ReadDoc, RepeatedPiecesAreRefused) {
  const std::string text = utf16(std::string(400, 'x'));
  std::vector<DocPiece> pieces(1, {text, false});
  auto s = doc_streams(pieces);
  // 200 descriptors naming the same 800 bytes.
  std::string cps, pcds;
  // 200 pieces need 201 positions, because each piece ends where the next begins: 0, 400, up to
  // 80000.
  for (std::uint32_t i = 0; i <= 200; ++i) cps += le32(400 * i);
  // Every descriptor points to offset 1024, where the text starts. Each piece on its own lies
  // inside the stream, but together they claim 200 * 800 = 160000 bytes, so a range check per
  // piece would not be enough to refuse the file.
  for (int i = 0; i < 200; ++i) pcds += le16(0) + le32(1024) + le16(0);
  const std::string clx = "\x02" + le32(static_cast<std::uint32_t>(cps.size() + pcds.size())) + cps + pcds;
  s.word.replace(36 + 2 * 14 + 4 * 22 + 270, 4, le32(static_cast<std::uint32_t>(clx.size())));
  const auto r = read_doc(make_cfb({{"WordDocument", s.word}, {"1Table", std::string(16, '\0') + clx}}).bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "文件结构不完整");
}

}  // namespace
}  // namespace varlo::legacy
