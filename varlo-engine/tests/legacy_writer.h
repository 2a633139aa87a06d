// legacy_writer.h — builds small compound files, Word streams, BIFF workbooks and PowerPoint
// record streams in memory for the legacy reader tests.
//
// The compound-file layout is fixed so tests can damage it on purpose: FAT sectors come first
// (sector 0 onwards, so the FAT entry of sector n sits at file offset sector_size + 4n), then the
// directory, the mini FAT, the mini stream and the regular streams, each in consecutive sectors.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8.h"

namespace varlo::testing {

// Serialises small Word, Excel and PowerPoint documents into byte strings, building from the
// bottom up. The little-endian helpers feed the record builders, these produce whole streams, and
// `doc_file`, `xls_file` and `ppt_file` hand the streams to `make_cfb`, which lays them out as a
// compound file. Lengths and offsets are computed from the data, so a caller that wants a damaged
// file changes the finished bytes afterwards with `patch32`, at places that `Cfb::fat_entry` and
// `Cfb::dir_entry` work out. Integers wider than a field lose their high bits without notice, so
// callers keep values in range.
inline std::string le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}
inline std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}
inline std::string f64(double v) { return le64(std::bit_cast<std::uint64_t>(v)); }

// UTF-8 text as UTF-16LE bytes.
inline std::string utf16(std::string_view text) {
  std::string out;
  for (char32_t c : utf8::decode(text)) {
    // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits
    // give 0xD83D and lower ten bits 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += le16(0xD800 + (c >> 10)) + le16(0xDC00 + (c & 0x3FF));
    } else {
      out += le16(c);
    }
  }
  return out;
}

// Overwrites four bytes in place, so `at + 4` must not exceed the size: nearer the end the string
// would grow, and past the end `replace` throws.
inline void patch32(std::string& bytes, std::size_t at, std::uint32_t v) {
  bytes.replace(at, 4, le32(v));
}

// --- compound files ---------------------------------------------------------------------------

struct CfbEntry {
  std::string name;  // UTF-8
  std::string data;
  // 2 is a stream. For another type `make_cfb` ignores `data` and writes size 0 and no starting
  // sector.
  std::uint8_t type = 2;
};

struct Cfb {
  std::string bytes;
  std::size_t sector_size = 512;
  std::uint32_t dir_start = 0;
  // Entry i of the input is at `starts[i + 1]`. Its number counts 64-byte mini sectors when the
  // data is shorter than the cutoff, and ordinary sectors otherwise.
  std::vector<std::uint32_t> starts;  // starting (mini) sector of every entry, root first
  // The header fills one sector and the FAT follows at once, so with 512-byte sectors the entry of
  // sector 3 is at 512 + 12 = 524.
  std::size_t fat_entry(std::uint32_t sector) const { return sector_size + 4 * sector; }
  // Index 0 is the root, and input entry i has index i + 1. The + 1 on the sector skips the
  // header: with `dir_start` 1 and 512-byte sectors, index 1 is at 1024 + 128 = 1152.
  std::size_t dir_entry(std::size_t index) const {
    return (dir_start + 1) * sector_size + 128 * index;
  }
};

// Works in two passes, because the FAT comes first in the file yet its size depends on everything
// behind it. The first pass packs the short streams and counts sectors; the second assigns sector
// numbers, fills the FAT and appends the contents to `body` in the same order. `shift` is the
// base-2 logarithm of the sector size, and streams of at least `cutoff` bytes get sectors of their
// own.
inline Cfb make_cfb(const std::vector<CfbEntry>& entries, unsigned shift = 9,
                    std::uint32_t cutoff = 4096) {
  constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFatSect = 0xFFFFFFFD;
  const std::size_t ss = std::size_t{1} << shift, per = ss / 4;
  Cfb cfb;
  cfb.sector_size = ss;

  // Mini stream and mini FAT.
  std::string mini;
  std::vector<std::uint32_t> mini_fat;
  std::vector<std::uint32_t> starts(entries.size(), kEnd);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CfbEntry& e = entries[i];
    // Skipped entries keep `kEnd` as their start; the long streams among them receive a real
    // sector later.
    if (e.type != 2 || e.data.size() >= cutoff || e.data.empty()) continue;
    // The division is exact, since `mini` is padded to a multiple of 64 after each stream.
    const std::uint32_t first = static_cast<std::uint32_t>(mini.size() / 64);
    // Rounds up: 100 bytes take two mini sectors, chained as `first + 1`, then `kEnd`.
    const std::size_t n = (e.data.size() + 63) / 64;
    for (std::size_t k = 0; k < n; ++k)
      mini_fat.push_back(k + 1 < n ? first + static_cast<std::uint32_t>(k) + 1 : kEnd);
    mini += e.data;
    // The outer `% 64` keeps a stream that already ends on a boundary from gaining 64 extra bytes;
    // 100 bytes gain 28.
    mini.resize(mini.size() + (64 - mini.size() % 64) % 64, '\0');
    starts[i] = first;
  }

  // Regular chains, each in consecutive sectors, numbered from 0 before the FAT is placed.
  std::vector<std::string> chains;  // directory, mini FAT, mini stream, big streams
  // Rounds up to whole sectors; an empty string stays empty and so takes no sector.
  auto pad = [&](std::string s) {
    s.resize((s.size() + ss - 1) / ss * ss, '\0');
    return s;
  };
  std::string mini_fat_bytes;
  for (auto v : mini_fat) mini_fat_bytes += le32(v);
  std::vector<std::size_t> big;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].type == 2 && entries[i].data.size() >= cutoff) big.push_back(i);

  // One more than the entries, for the root. With 512-byte sectors, three entries fill one sector
  // and a fourth needs a second.
  const std::size_t dir_count = entries.size() + 1;
  const std::size_t dir_sectors = (dir_count * 128 + ss - 1) / ss;
  std::size_t others = dir_sectors + pad(mini_fat_bytes).size() / ss + pad(mini).size() / ss;
  for (auto i : big) others += pad(entries[i].data).size() / ss;
  // The FAT must also describe its own sectors, hence `fat_sectors` on both sides. With 128
  // entries per sector, 127 other sectors fit one FAT sector, while 128 need two.
  std::size_t fat_sectors = 1;
  while (fat_sectors * per < others + fat_sectors) ++fat_sectors;

  std::vector<std::uint32_t> fat(fat_sectors * per, kFree);
  for (std::size_t i = 0; i < fat_sectors; ++i) fat[i] = kFatSect;
  std::string body;  // sectors after the FAT
  std::uint32_t next = static_cast<std::uint32_t>(fat_sectors);
  // Appends the padded data and chains its sectors. `next` and `body` must advance together:
  // sector s lies at `(s - fat_sectors) * ss` in `body`, so adding bytes without moving `next`
  // would misplace all later chains.
  auto place = [&](const std::string& data) -> std::uint32_t {
    if (data.empty()) return kEnd;
    const std::string p = pad(data);
    const std::uint32_t first = next;
    const std::size_t n = p.size() / ss;
    for (std::size_t k = 0; k < n; ++k) fat[first + k] = k + 1 < n ? first + k + 1 : kEnd;
    next += static_cast<std::uint32_t>(n);
    body += p;
    return first;
  };

  // The directory's size is known before its content: reserve its sectors first.
  cfb.dir_start = next;
  for (std::size_t k = 0; k < dir_sectors; ++k)
    fat[next + k] = k + 1 < dir_sectors ? next + k + 1 : kEnd;
  next += static_cast<std::uint32_t>(dir_sectors);
  const std::size_t dir_at = body.size();
  // The zero bytes hold the directory's place, so the streams placed next land at the offsets
  // their sector numbers promise. Slots left over in the last directory sector stay zero.
  body.resize(body.size() + dir_sectors * ss, '\0');
  // The order of the `place` calls fixes the layout that the tests rely on: mini FAT, mini stream,
  // then the long streams in input order.
  const std::uint32_t mini_fat_start = place(mini_fat_bytes);
  const std::uint32_t mini_start = place(mini);
  for (auto i : big) starts[i] = place(entries[i].data);

  // Builds one 128-byte entry: 64 bytes of name, name length, type and colour, three links up to
  // byte 80, zeros up to 116, then start and size.
  auto dir_entry = [&](std::string_view name, std::uint8_t type, std::uint32_t start,
                       std::uint64_t size, std::uint32_t right, std::uint32_t child) {
    // The stored length counts bytes with the terminating zero, so "Root Entry" gives 22. Names
    // must fit 31 UTF-16 units, or the resize to 64 cuts the terminator off.
    std::string e = utf16(name) + le16(0);
    const std::size_t name_len = e.size();
    e.resize(64, '\0');
    e += le16(static_cast<std::uint32_t>(name_len));
    e += static_cast<char>(type);
    e += '\x01';  // black
    e += le32(kFree) + le32(right) + le32(child);
    e.resize(116, '\0');
    e += le32(start) + le64(size);
    return e;
  };
  std::string dir =
      dir_entry("Root Entry", 5, mini.empty() ? kEnd : mini_start, mini.size(), kFree,
                entries.empty() ? kFree : 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Entry i has directory number i + 1, so i + 2 is the one after it. The root's child is 1 and
    // each entry points right to the next, which makes a plain chain in input order, not a tree
    // balanced or sorted by name. All entries hang directly under the root.
    const std::uint32_t right = i + 1 < entries.size() ? static_cast<std::uint32_t>(i + 2) : kFree;
    const std::uint64_t size = entries[i].type == 2 ? entries[i].data.size() : 0;
    dir += dir_entry(entries[i].name, entries[i].type, starts[i], size, right, kFree);
  }
  // Replaces exactly as many bytes as it writes, within the reserved sectors, so nothing behind
  // the directory moves.
  body.replace(dir_at, dir.size(), dir);

  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
  header.resize(24, '\0');
  // A `shift` of 9 writes major version 3, anything else version 4. The final 6 is the mini sector
  // shift, matching the 64 used above.
  header += le16(0x3E) + le16(shift == 9 ? 3 : 4) + le16(0xFFFE) + le16(shift) + le16(6);
  header.resize(44, '\0');
  header += le32(static_cast<std::uint32_t>(fat_sectors)) + le32(cfb.dir_start) + le32(0) +
            le32(cutoff) + le32(mini_fat_bytes.empty() ? kEnd : mini_fat_start) +
            le32(static_cast<std::uint32_t>(pad(mini_fat_bytes).size() / ss)) + le32(kEnd) +
            le32(0);
  // The header has room for 109 FAT sector numbers and no further list is written, so the FAT must
  // not need more. With 512-byte sectors that allows 109 × 128 = 13952 sectors.
  for (std::size_t i = 0; i < 109; ++i)
    header += le32(i < fat_sectors ? static_cast<std::uint32_t>(i) : kFree);
  // The fields end at byte 512, so this adds bytes only for larger sectors.
  header.resize(ss, '\0');

  std::string fat_bytes;
  for (auto v : fat) fat_bytes += le32(v);
  cfb.bytes = header + fat_bytes + body;
  cfb.starts.push_back(mini.empty() ? kEnd : mini_start);
  cfb.starts.insert(cfb.starts.end(), starts.begin(), starts.end());
  return cfb;
}

// --- Word -------------------------------------------------------------------------------------

struct DocPiece {
  std::string raw;  // 8-bit bytes, or UTF-16LE bytes
  bool compressed = false;
};

// The "WordDocument" and table streams of a document made of `pieces`; `flags` is the 16-bit
// flags word (0x0200 chooses "1Table"); `clx_prefix` goes before the piece table.
struct DocStreams {
  std::string word, table;
};
// Pieces are stored back to back from `kTextAt`, while the piece table collects n + 1 character
// positions followed by n descriptors of 8 bytes. Two pieces give 12 + 16 = 28 bytes.
inline DocStreams doc_streams(const std::vector<DocPiece>& pieces, std::uint16_t flags = 0x0200,
                              const std::string& clx_prefix = {}) {
  constexpr std::size_t kTextAt = 1024, kClxAt = 16;
  std::string word(kTextAt, '\0');
  word.replace(0, 2, le16(0xA5EC));
  word.replace(10, 2, le16(flags));
  word.replace(32, 2, le16(14));  // csw
  word.replace(62, 2, le16(22));  // cslw
  std::string cps = le32(0), pcds;
  std::uint32_t cp = 0;
  for (const DocPiece& p : pieces) {
    const std::uint32_t at = static_cast<std::uint32_t>(word.size());
    // Positions count characters, not bytes, so UTF-16 pieces advance by half their size.
    cp += static_cast<std::uint32_t>(p.compressed ? p.raw.size() : p.raw.size() / 2);
    cps += le32(cp);
    // For 8-bit text the descriptor holds twice the offset with bit 30 set: a piece at 1024 is
    // written as 0x40000800.
    pcds += le16(0) + le32(p.compressed ? (at * 2) | 0x40000000u : at) + le16(0);
    word += p.raw;
  }
  const std::string plc = cps + pcds;
  const std::string clx = clx_prefix + "\x02" + le32(static_cast<std::uint32_t>(plc.size())) + plc;
  // Skips the two counted arrays, 14 two-byte and 22 four-byte values: 36 + 28 + 88 = 152. The
  // piece table's offset and length therefore go to 418 and 422.
  const std::size_t base = 36 + 2 * 14 + 4 * 22;
  word.replace(base + 266, 4, le32(kClxAt));
  word.replace(base + 270, 4, le32(static_cast<std::uint32_t>(clx.size())));
  return {word, std::string(kClxAt, '\0') + clx};
}

// The stream name must agree with the default `flags` of `doc_streams`, which choose "1Table".
inline std::string doc_file(const std::vector<DocPiece>& pieces) {
  const DocStreams s = doc_streams(pieces);
  return make_cfb({{"WordDocument", s.word}, {"1Table", s.table}}).bytes;
}

// --- BIFF -------------------------------------------------------------------------------------

inline std::string rec(std::uint16_t type, const std::string& body) {
  // The length field has 16 bits, so a body must stay below 65536 bytes; longer data has to be
  // split by the caller.
  return le16(type) + le16(static_cast<std::uint32_t>(body.size())) + body;
}
inline std::string cell_head(std::uint16_t row, std::uint16_t col, std::uint16_t xf) {
  return le16(row) + le16(col) + le16(xf);
}
// A BIFF8 string with a 1- or 2-byte length: UTF-16 unless every character fits one byte.
inline std::string xl_string(std::string_view text, std::size_t len_width) {
  const auto chars = utf8::decode(text);
  bool wide = false;
  // One character above 0xFF widens the whole string: "é" alone stays at one byte, "é张" takes two
  // bytes for each character.
  for (char32_t c : chars) wide |= c > 0xFF;
  std::string out = len_width == 1 ? std::string(1, static_cast<char>(chars.size()))
                                   : le16(static_cast<std::uint32_t>(chars.size()));
  out += wide ? '\x01' : '\x00';
  if (wide) return out + utf16(text);
  for (char32_t c : chars) out += static_cast<char>(c);
  return out;
}

struct XlsSheet {
  std::string name;
  std::string cells;  // the sheet's cell records
  // Goes into the BOUNDSHEET record and picks the substream's BOF kind: 0x20 for type 2, 0x10 for
  // the others.
  std::uint8_t type = 0;
};

// A whole workbook stream: globals (BOF, `globals`, one BOUNDSHEET per sheet, EOF) and one
// substream per sheet. `version` 0x0600 writes BIFF8, 0x0500 BIFF5 (8-bit names).
inline std::string workbook(const std::vector<XlsSheet>& sheets, const std::string& globals,
                            std::uint16_t version = 0x0600) {
  auto bof = [&](std::uint16_t dt) { return rec(0x0809, le16(version) + le16(dt) + std::string(12, '\0')); };
  auto name_of = [&](const std::string& n) {
    return version == 0x0600 ? xl_string(n, 1) : std::string(1, static_cast<char>(n.size())) + n;
  };
  // Each BOUNDSHEET stores the absolute position of its sheet's BOF, so the size of the globals
  // must be known before the first one is written. Six zero bytes stand for the position and
  // flags, whose values do not change the size.
  std::size_t size = bof(5).size() + globals.size() + rec(0x000A, "").size();
  for (const auto& s : sheets) size += rec(0x0085, std::string(6, '\0') + name_of(s.name)).size();
  std::string head = bof(5) + globals, subs;
  for (const auto& s : sheets) {
    // For a lone BIFF8 sheet "A" without extra globals this is 20 (BOF) + 13 (BOUNDSHEET) + 4
    // (EOF) = 37. Later sheets add the substreams written so far.
    const std::uint32_t pos = static_cast<std::uint32_t>(size + subs.size());
    head += rec(0x0085, le32(pos) + '\0' + static_cast<char>(s.type) + name_of(s.name));
    subs += bof(s.type == 2 ? 0x20 : 0x10) + s.cells + rec(0x000A, "");
  }
  return head + rec(0x000A, "") + subs;
}

inline std::string xls_file(const std::string& workbook_stream, std::string_view name = "Workbook") {
  return make_cfb({{std::string(name), workbook_stream}}).bytes;
}

// --- PowerPoint -------------------------------------------------------------------------------

inline std::string ppt_rec(std::uint16_t type, const std::string& body, std::uint16_t instance = 0,
                           std::uint16_t version = 0) {
  // The first word packs `instance` above a 4-bit `version`: instance 1 with version 0xF gives
  // 0x001F. A `version` above 15 would spill into the instance. The length leaves out the 8-byte
  // header.
  return le16(static_cast<std::uint32_t>(instance << 4 | version)) + le16(type) +
         le32(static_cast<std::uint32_t>(body.size())) + body;
}
inline std::string ppt_container(std::uint16_t type, const std::string& children,
                                 std::uint16_t instance = 0) {
  // Version 0xF marks a record whose body is a sequence of further records.
  return ppt_rec(type, children, instance, 0xF);
}
inline std::string ppt_chars(std::string_view text) { return ppt_rec(4000, utf16(text)); }
inline std::string ppt_bytes(const std::string& raw) { return ppt_rec(4008, raw); }

inline std::string ppt_file(const std::string& document_stream) {
  // "Current User" is all zeros, so an offset read from it is 0 and does not lead to any
  // particular record.
  return make_cfb({{"Current User", std::string(20, '\0')}, {"PowerPoint Document", document_stream}})
      .bytes;
}

}  // namespace varlo::testing
