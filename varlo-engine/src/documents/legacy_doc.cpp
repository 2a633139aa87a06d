// Word 97-2003: the text of every piece of the piece table, fields reduced to their results,
// then split into paragraphs and tables at the paragraph and cell marks.
#include <algorithm>

#include "base/codepage.h"
#include "documents/legacy.h"
#include "documents/legacy_detail.h"
#include "documents/ole.h"
#include "base/utf8.h"

namespace varlo::legacy {
namespace {

constexpr std::string_view kIncomplete = "文件结构不完整";
constexpr std::string_view kBadPieceTable = "Word 文件的片段表无法识别";

using detail::u16;
using detail::u32;

bool inside(std::string_view s, std::uint64_t at, std::uint64_t len) {
  return at <= s.size() && len <= s.size() - at;
}

// The piece table inside the piece-table container, or an error.
std::expected<std::string_view, std::string> piece_table(std::string_view clx) {
  if (clx.empty()) return std::unexpected(std::string(kBadPieceTable));
  std::size_t pos = 0;
  while (pos < clx.size()) {
    const auto tag = static_cast<unsigned char>(clx[pos]);
    if (tag == 1) {
      if (!inside(clx, pos, 3)) return std::unexpected(std::string(kIncomplete));
      pos += 3 + std::size_t{u16(clx, pos + 1)};
    } else if (tag == 2) {
      if (!inside(clx, pos, 5)) return std::unexpected(std::string(kIncomplete));
      const std::uint32_t len = u32(clx, pos + 1);
      return clx.substr(pos + 5, std::min<std::size_t>(len, clx.size() - pos - 5));
    } else {
      return std::unexpected(std::string(kBadPieceTable));
    }
  }
  return std::unexpected(std::string(kBadPieceTable));
}

// The pieces' texts joined in order.
std::expected<std::string, std::string> join_pieces(std::string_view plc, std::string_view doc) {
  if (plc.size() < 4) return std::unexpected(std::string(kIncomplete));
  const std::size_t n = (plc.size() - 4) / 12;
  std::string text;
  // Pieces of an honest file never share bytes; counting what they claim keeps a table that
  // names the whole stream over and over from multiplying it.
  std::uint64_t claimed = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t cp0 = u32(plc, 4 * i), cp1 = u32(plc, 4 * (i + 1));
    const std::uint64_t count = cp1 > cp0 ? cp1 - cp0 : 0;
    const std::uint32_t fc = u32(plc, 4 * (n + 1) + 8 * i + 2);
    const bool compressed = fc & 0x40000000u;
    const std::uint64_t at = compressed ? (fc & 0x3FFFFFFFu) / 2 : fc;
    const std::uint64_t len = compressed ? count : 2 * count;
    claimed += len;
    if (!inside(doc, at, len) || claimed > doc.size())
      return std::unexpected(std::string(kIncomplete));
    const std::string_view raw = doc.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(len));
    text += compressed ? codepage::text_8bit(raw) : codepage::utf16le(raw);
  }
  return text;
}

// Field codes dropped (their results kept) and Word's control characters turned into the
// paragraph, cell, tab and text characters they stand for.
std::string clean_fields(std::string_view text) {
  enum class Field : std::uint8_t { Code, Result };
  std::vector<Field> stack;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = std::min(utf8::seq_len(static_cast<unsigned char>(text[i])),
                                     text.size() - i);
    const std::string_view ch = text.substr(i, len);
    i += len;
    const unsigned char c = static_cast<unsigned char>(ch[0]);
    if (c == 0x13) { stack.push_back(Field::Code); continue; }
    if (c == 0x14) { if (!stack.empty()) stack.back() = Field::Result; continue; }
    if (c == 0x15) { if (!stack.empty()) stack.pop_back(); continue; }
    if (!stack.empty() && stack.back() == Field::Code) continue;
    if ((c >= 0x01 && c <= 0x05) || c == 0x08 || c == 0x1F) continue;
    if (c == 0x0B || c == 0x0C || c == 0x0E) out += '\r';
    else if (c == 0x1E) out += '-';
    else if (ch == "\u00A0") out += ' ';
    else out += ch;
  }
  return out;
}

std::string trim_end(std::string s) {
  const auto chars = utf8::decode(s);
  std::size_t keep = chars.size();
  while (keep > 0 && utf8::is_space(chars[keep - 1])) --keep;
  return keep == chars.size() ? s : utf8::encode(chars, 0, keep);
}

// Paragraphs and tables from the cleaned text: 0x07 closes a cell (and, right after a cell,
// the row); 0x0D ends a paragraph, or a paragraph inside a cell once the row has a cell.
std::vector<Block> build_blocks(std::string_view text) {
  std::vector<Block> blocks;
  std::string buf;
  std::vector<std::string> row;
  std::vector<std::vector<std::string>> table;
  bool closed_cell = false;
  auto flush_table = [&] {
    if (!table.empty()) blocks.push_back(Block::table(std::move(table)));
    table.clear();
  };
  for (const char ch : text) {
    if (ch == '\x07') {
      if (closed_cell && buf.empty()) {
        table.push_back(std::move(row));
        row.clear();
        closed_cell = false;
      } else {
        row.push_back(trim_end(std::move(buf)));
        buf.clear();
        closed_cell = true;
      }
    } else if (ch == '\r') {
      closed_cell = false;
      if (!row.empty()) {
        buf += '\n';
        continue;
      }
      flush_table();
      blocks.push_back(Block::paragraph(std::move(buf)));
      buf.clear();
    } else {
      buf += ch;
      closed_cell = false;
    }
  }
  if (!row.empty()) table.push_back(std::move(row));
  flush_table();
  if (!utf8::is_blank(buf)) blocks.push_back(Block::paragraph(std::move(buf)));
  return blocks;
}

}  // namespace

std::expected<std::vector<Block>, std::string> read_doc(std::string_view bytes) {
  const auto ole = Ole::open(bytes);
  if (!ole) return std::unexpected(ole.error());
  const auto doc = ole->stream("WordDocument");
  if (!doc) return std::unexpected(doc.error());
  const std::string_view wd = *doc;
  if (wd.size() < 2) return std::unexpected(std::string(kIncomplete));
  if (u16(wd, 0) != 0xA5EC) return std::unexpected("不是有效的 Word 97-2003 文件");
  if (wd.size() < 12) return std::unexpected(std::string(kIncomplete));
  const auto flags = static_cast<unsigned char>(wd[11]);
  if (flags & 0x01) return std::unexpected("文件设置了打开密码，请先在 Word 里取消密码");
  const auto table = ole->stream(flags & 0x02 ? "1Table" : "0Table");
  if (!table) return std::unexpected(table.error());

  if (wd.size() <= 33) return std::unexpected(std::string(kIncomplete));
  const std::size_t csw = u16(wd, 32);
  if (36 + 2 * csw > wd.size()) return std::unexpected(std::string(kIncomplete));
  const std::size_t cslw = u16(wd, 34 + 2 * csw);
  const std::size_t base = 36 + 2 * csw + 4 * cslw;
  if (base + 274 > wd.size()) return std::unexpected(std::string(kIncomplete));
  const std::uint32_t fc_clx = u32(wd, base + 266), lcb_clx = u32(wd, base + 270);
  if (!inside(*table, fc_clx, lcb_clx)) return std::unexpected(std::string(kIncomplete));

  const auto plc = piece_table(std::string_view(*table).substr(fc_clx, lcb_clx));
  if (!plc) return std::unexpected(plc.error());
  const auto text = join_pieces(*plc, wd);
  if (!text) return std::unexpected(text.error());
  return build_blocks(clean_fields(*text));
}

}  // namespace varlo::legacy
