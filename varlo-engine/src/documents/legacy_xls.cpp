// Excel 95 and 97-2003 workbooks (BIFF5 and BIFF8): the globals substream gives the sheet list,
// the shared strings, the number formats and the cell formats; each worksheet substream gives
// its cells. Everything else (formatting, charts, names, drawing objects) is skipped.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <optional>
#include <set>

#include "base/codepage.h"
#include "documents/legacy.h"
#include "documents/legacy_detail.h"
#include "base/doc_limits.h"
#include "documents/ole.h"

namespace varlo::legacy {
namespace {

using detail::f64;
using detail::u16;
using detail::u32;

enum : std::uint16_t {
  kFormula = 0x0006,
  kEof = 0x000A,
  kFilePass = 0x002F,
  kContinue = 0x003C,
  kCodePage = 0x0042,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kXf = 0x00E0,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kFormula4 = 0x0406,
  kFormat = 0x041E,
  kBof = 0x0809,
};

constexpr std::size_t kMaxRows = 65536;
constexpr std::size_t kMaxCols = 256;
// Cells of all sheets together, empty places before a row's last cell included.
constexpr std::size_t kMaxCellSlots = 4'000'000;
constexpr std::string_view kTooManyCells = "工作簿的单元格过多，超出了能处理的范围";

struct Record {
  std::uint16_t type = 0;
  std::string_view body;
};

// Sequential records from a byte offset; a record cut off by the end of the stream keeps what
// is there.
class Records {
 public:
  Records(std::string_view s, std::size_t pos) : s_(s), pos_(pos) {}
  bool next(Record& r) {
    if (pos_ > s_.size() || s_.size() - pos_ < 4) return false;
    r.type = u16(s_, pos_);
    const std::size_t len = u16(s_, pos_ + 2);
    r.body = s_.substr(pos_ + 4, std::min(len, s_.size() - pos_ - 4));
    pos_ += 4 + r.body.size();
    return true;
  }
  // The bodies of the CONTINUE records that follow.
  std::vector<std::string_view> continuations() {
    std::vector<std::string_view> out;
    for (Record r;;) {
      const std::size_t save = pos_;
      if (!next(r)) break;
      if (r.type != kContinue) {
        pos_ = save;
        break;
      }
      out.push_back(r.body);
    }
    return out;
  }
  std::size_t pos() const { return pos_; }
  void seek(std::size_t p) { pos_ = p; }

 private:
  std::string_view s_;
  std::size_t pos_;
};

// A record body and its continuations read as one byte sequence, except that characters of a
// string split across records restart with a fresh option byte.
class Segments {
 public:
  explicit Segments(std::vector<std::string_view> segs) : segs_(std::move(segs)) {}

  bool byte(unsigned char& b) {
    if (!settle()) return false;
    b = static_cast<unsigned char>(segs_[seg_][off_++]);
    return true;
  }
  bool uint(std::size_t width, std::uint32_t& v) {
    v = 0;
    for (std::size_t i = 0; i < width; ++i) {
      unsigned char b;
      if (!byte(b)) return false;
      v |= std::uint32_t{b} << (8 * i);
    }
    return true;
  }
  bool skip(std::uint64_t n) {
    while (n > 0) {
      if (!settle()) return false;
      const std::size_t take =
          static_cast<std::size_t>(std::min<std::uint64_t>(n, segs_[seg_].size() - off_));
      off_ += take;
      n -= take;
    }
    return true;
  }
  // `count` characters, one or two bytes each as the option bytes say, as UTF-16LE bytes.
  bool chars(std::size_t count, bool high, std::string& utf16) {
    while (count > 0) {
      if (seg_ < segs_.size() && off_ == segs_[seg_].size()) {
        // The characters go on in the next record, which starts with its own option byte.
        ++seg_;
        off_ = 0;
        unsigned char opt;
        if (!byte(opt)) return false;
        high = opt & 1;
      }
      if (!settle()) return false;
      const std::string_view s = segs_[seg_].substr(off_);
      const std::size_t width = high ? 2 : 1;
      const std::size_t take = std::min(count, s.size() / width);
      if (take == 0) return false;  // half a character before the record ends
      for (std::size_t i = 0; i < take; ++i) {
        utf16 += s[i * width];
        utf16 += high ? s[i * width + 1] : '\0';
      }
      off_ += take * width;
      count -= take;
    }
    return true;
  }
  bool empty() { return !settle(); }

 private:
  // Moves past exhausted segments; false at the very end.
  bool settle() {
    while (seg_ < segs_.size() && off_ >= segs_[seg_].size()) {
      ++seg_;
      off_ = 0;
    }
    return seg_ < segs_.size();
  }
  std::vector<std::string_view> segs_;
  std::size_t seg_ = 0, off_ = 0;
};

// A BIFF8 string: length (1 or 2 bytes), option byte, optional rich-text and phonetic sizes,
// the characters, then the rich-text runs and phonetic data, which are skipped.
std::optional<std::string> unicode_string(Segments& in, std::size_t len_width) {
  std::uint32_t count, runs = 0, ext = 0;
  unsigned char opt;
  if (!in.uint(len_width, count) || !in.byte(opt)) return std::nullopt;
  if ((opt & 0x08) && !in.uint(2, runs)) return std::nullopt;
  if ((opt & 0x04) && !in.uint(4, ext)) return std::nullopt;
  std::string utf16;
  if (!in.chars(count, opt & 1, utf16)) return std::nullopt;
  in.skip(4ull * runs + ext);  // a cut-off tail loses nothing we keep
  return codepage::utf16le(utf16);
}

struct Workbook {
  bool biff8 = true;
  int code_page = 1252;
  std::vector<std::string> sst;
  std::map<std::uint16_t, bool> custom_formats;  // format index → is a date format
  std::vector<std::uint16_t> xf_formats;         // XF index → format index
  struct SheetRef {
    std::string name;
    std::uint32_t pos = 0;
  };
  std::vector<SheetRef> sheets;
};

// A string of a single record (BIFF8 with possible continuations, BIFF5 in the code page).
std::optional<std::string> record_string(const Workbook& wb, std::vector<std::string_view> segs,
                                         std::size_t len_width) {
  if (wb.biff8) {
    Segments in(std::move(segs));
    return unicode_string(in, len_width);
  }
  const std::string_view b = segs.empty() ? std::string_view() : segs.front();
  if (b.size() < len_width) return std::nullopt;
  const std::size_t len = len_width == 1 ? static_cast<unsigned char>(b[0]) : u16(b, 0);
  return codepage::decode_code_page(b.substr(len_width, len), wb.code_page);
}

// True when a number format shows dates or times: a day, month, year, hour or second code
// outside quoted text, escapes and bracketed colours or conditions.
bool is_date_format(std::string_view f) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c == '"') {
      const std::size_t end = f.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      i = end;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      const std::size_t end = f.find(']', i + 1);
      if (end == std::string_view::npos) return false;
      const std::string_view inner = f.substr(i + 1, end - i - 1);
      // Elapsed hours, minutes and seconds: [h], [mm], [ss].
      if (!inner.empty() && inner.find_first_not_of(inner[0]) == std::string_view::npos &&
          std::string_view("hHmMsS").find(inner[0]) != std::string_view::npos)
        return true;
      i = end;
    } else if (std::string_view("dDmMyYhHsS").find(c) != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

bool is_builtin_date(std::uint16_t fmt) {
  return (fmt >= 14 && fmt <= 22) || (fmt >= 27 && fmt <= 36) || (fmt >= 45 && fmt <= 47) ||
         (fmt >= 50 && fmt <= 58);
}

bool xf_is_date(const Workbook& wb, std::uint16_t xf) {
  if (xf >= wb.xf_formats.size()) return false;
  const std::uint16_t fmt = wb.xf_formats[xf];
  if (const auto it = wb.custom_formats.find(fmt); it != wb.custom_formats.end()) return it->second;
  return is_builtin_date(fmt);
}

std::expected<Workbook, std::string> read_globals(std::string_view s) {
  Workbook wb;
  Records recs(s, 0);
  Record r;
  if (!recs.next(r) || r.type != kBof || r.body.size() < 4)
    return std::unexpected("工作簿流的开头不是 BOF 记录");
  const std::uint16_t version = u16(r.body, 0);
  if (version != 0x0600 && version != 0x0500)
    return std::unexpected("不支持的 BIFF 版本（只读 Excel 95 和 97-2003 格式）");
  wb.biff8 = version == 0x0600;
  if (!wb.biff8) wb.code_page = 1252;
  while (recs.next(r) && r.type != kEof) {
    const std::string_view b = r.body;
    switch (r.type) {
      case kFilePass: return std::unexpected("工作簿设置了打开密码，请先在 Excel 里取消密码");
      case kCodePage:
        if (b.size() >= 2) wb.code_page = u16(b, 0);
        break;
      case kBoundSheet: {
        if (b.size() < 7) break;
        auto name = record_string(wb, {b.substr(6)}, 1);
        // Worksheets only: charts and macro modules hold no cells of their own.
        if (static_cast<unsigned char>(b[5]) != 0) break;
        wb.sheets.push_back({name.value_or(""), u32(b, 0)});
        break;
      }
      case kFormat: {
        if (b.size() < 3) break;
        const auto text = record_string(wb, {b.substr(2)}, wb.biff8 ? 2 : 1);
        wb.custom_formats[u16(b, 0)] = text && is_date_format(*text);
        break;
      }
      case kXf:
        if (b.size() >= 4) wb.xf_formats.push_back(u16(b, 2));
        break;
      case kSst: {
        std::vector<std::string_view> segs{b};
        for (const auto c : recs.continuations()) segs.push_back(c);
        Segments in(std::move(segs));
        std::uint32_t total, unique;
        if (!in.uint(4, total) || !in.uint(4, unique)) break;
        wb.sst.reserve(std::min<std::size_t>(unique, s.size() / 3));
        for (std::uint32_t i = 0; i < unique && !in.empty(); ++i) {
          auto str = unicode_string(in, 2);
          if (!str) break;
          wb.sst.push_back(std::move(*str));
        }
        break;
      }
      default: break;
    }
  }
  return wb;
}

std::optional<CellVal> number_cell(const Workbook& wb, std::uint16_t xf, double v) {
  if (!std::isfinite(v)) return CellVal(std::string("Num"));
  if (xf_is_date(wb, xf))
    if (auto d = serial_date_text(v)) return CellVal(std::move(*d));
  return CellVal(v);
}

double rk_value(std::uint32_t rk) {
  double v = (rk & 2) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                      : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32);
  return (rk & 1) ? v / 100 : v;
}

std::string error_name(unsigned char code) {
  switch (code) {
    case 0x00: return "Null";
    case 0x07: return "Div0";
    case 0x0F: return "Value";
    case 0x17: return "Ref";
    case 0x1D: return "Name";
    case 0x24: return "Num";
    case 0x2A: return "NA";
    default: return "GettingData";
  }
}

// What all sheets of a workbook may still hold: places in rows and bytes of cell text. A few
// hundred KB of records can name one long shared string in thousands of cells or put one cell
// at the end of every row; both are refused before they outgrow memory.
struct Budget {
  std::size_t slots = kMaxCellSlots;
  std::size_t text = office::kMaxTextBytes;
  bool spent = false;
};

class SheetBuilder {
 public:
  explicit SheetBuilder(Budget& budget) : budget_(budget) {}
  void put(std::size_t row, std::size_t col, std::optional<CellVal> v) {
    if (!v || row >= kMaxRows || col >= kMaxCols || budget_.spent) return;
    if (const auto* text = std::get_if<std::string>(&*v)) {
      if (text->size() > budget_.text) {
        budget_.spent = true;
        return;
      }
      budget_.text -= text->size();
    }
    cells_[{row, col}] = std::move(*v);
  }
  void put_shared(std::size_t row, std::size_t col, const std::string& text) {
    // Checked before the copy: the string may be long and named by every cell.
    if (text.size() > budget_.text) {
      budget_.spent = true;
      return;
    }
    put(row, col, text);
  }
  // The number of places `rows` will hold: each row up to its last cell.
  std::size_t slots() const {
    std::size_t n = 0;
    for (auto it = cells_.begin(); it != cells_.end();) {
      const auto last = std::prev(cells_.upper_bound({it->first.first, SIZE_MAX}));
      n += last->first.second + 1;
      it = std::next(last);
    }
    return n;
  }
  // Rows anchored at row 1 and column A. Each row is only as long as its own last value, so
  // a sheet with one far corner cell costs one long row, not a whole rectangle.
  std::vector<std::vector<std::optional<CellVal>>> rows() && {
    std::vector<std::vector<std::optional<CellVal>>> out;
    if (cells_.empty()) return out;
    out.resize(cells_.rbegin()->first.first + 1);
    for (auto& [at, v] : cells_) {
      auto& row = out[at.first];
      if (row.size() <= at.second) row.resize(at.second + 1);
      row[at.second] = std::move(v);
    }
    return out;
  }

 private:
  Budget& budget_;
  std::map<std::pair<std::size_t, std::size_t>, CellVal> cells_;
};

// The cells of the worksheet whose BOF record starts at `pos`.
std::expected<std::vector<std::vector<std::optional<CellVal>>>, std::string> read_sheet(
    const Workbook& wb, std::string_view s, std::uint32_t pos, Budget& budget) {
  Records recs(s, pos);
  Record r;
  if (!recs.next(r) || r.type != kBof) return std::unexpected("工作表数据的位置不对");
  SheetBuilder sheet(budget);
  int depth = 0;  // embedded charts are substreams of their own
  // A formula whose text result follows in a STRING record.
  bool pending = false;
  std::size_t pending_row = 0, pending_col = 0;
  while (!budget.spent && recs.next(r)) {
    if (r.type == kBof) { ++depth; continue; }
    if (r.type == kEof) {
      if (depth-- == 0) break;
      continue;
    }
    if (depth > 0) continue;
    const std::string_view b = r.body;
    if (r.type != kString && b.size() < 6) continue;
    const std::size_t row = b.size() >= 2 ? u16(b, 0) : 0, col = b.size() >= 4 ? u16(b, 2) : 0;
    const std::uint16_t xf = b.size() >= 6 ? u16(b, 4) : 0;
    switch (r.type) {
      case kNumber:
        if (b.size() >= 14) sheet.put(row, col, number_cell(wb, xf, f64(b, 6)));
        break;
      case kRk:
        if (b.size() >= 10) sheet.put(row, col, number_cell(wb, xf, rk_value(u32(b, 6))));
        break;
      case kMulRk:
        for (std::size_t at = 4, c = col; at + 6 <= b.size() - 2; at += 6, ++c)
          sheet.put(row, c, number_cell(wb, u16(b, at), rk_value(u32(b, at + 2))));
        break;
      case kLabelSst:
        if (b.size() >= 10 && u32(b, 6) < wb.sst.size()) sheet.put_shared(row, col, wb.sst[u32(b, 6)]);
        break;
      case kLabel:
      case kRString: {
        std::vector<std::string_view> segs{b.substr(6)};
        for (const auto c : recs.continuations()) segs.push_back(c);
        if (auto text = record_string(wb, std::move(segs), 2)) sheet.put(row, col, std::move(*text));
        break;
      }
      case kBoolErr:
        if (b.size() >= 8) {
          const auto v = static_cast<unsigned char>(b[6]);
          sheet.put(row, col, b[7] ? error_name(v) : std::string(v ? "TRUE" : "FALSE"));
        }
        break;
      case kFormula:
      case kFormula4: {
        if (b.size() < 14) break;
        if (u16(b, 12) != 0xFFFF) {
          sheet.put(row, col, number_cell(wb, xf, f64(b, 6)));
          break;
        }
        const auto type = static_cast<unsigned char>(b[6]);
        const auto v = static_cast<unsigned char>(b[8]);
        if (type == 0) {
          pending = true;
          pending_row = row;
          pending_col = col;
        }
        else if (type == 1) sheet.put(row, col, std::string(v ? "TRUE" : "FALSE"));
        else if (type == 2) sheet.put(row, col, error_name(v));
        break;
      }
      case kString: {
        if (!pending) break;
        std::vector<std::string_view> segs{b};
        for (const auto c : recs.continuations()) segs.push_back(c);
        if (auto text = record_string(wb, std::move(segs), 2))
          sheet.put(pending_row, pending_col, std::move(*text));
        pending = false;
        break;
      }
      default: break;
    }
  }
  // Every row is as long as its last cell: one cell in the last column of every row makes a
  // grid of empty places that a few hundred KB of records can ask for.
  if (budget.spent) return std::unexpected(std::string(office::kTextTooLong));
  const std::size_t slots = sheet.slots();
  if (slots > budget.slots) return std::unexpected(std::string(kTooManyCells));
  budget.slots -= slots;
  return std::move(sheet).rows();
}

// The workbook stream and its globals, or the reader's error text.
std::expected<std::pair<std::string, Workbook>, std::string> open_workbook(std::string_view bytes) {
  const auto ole = Ole::open(bytes);
  if (!ole) return std::unexpected(ole.error());
  auto stream = ole->stream("Workbook");
  // Excel 95 names the stream "Book"; a Workbook stream that is there but damaged says so.
  if (!stream && stream.error().starts_with("文件里缺少")) stream = ole->stream("Book");
  if (!stream && stream.error().starts_with("文件里缺少"))
    return std::unexpected("文件里缺少 Workbook");
  if (!stream) return std::unexpected(stream.error());
  auto wb = read_globals(*stream);
  if (!wb) return std::unexpected(wb.error());
  return std::pair{std::move(*stream), std::move(*wb)};
}

}  // namespace

std::optional<std::string> serial_date_text(double serial) {
  // 0001-01-01 and 9999-12-31 as serial numbers.
  if (!(serial >= -693593.0 && serial < 2958466.0)) return std::nullopt;
  const double whole = std::floor(serial);
  long long days = static_cast<long long>(whole);
  long long secs = std::llround((serial - whole) * 86400.0);
  if (secs >= 86400) {  // 23:59:59.6 rounds into the next day, not to 24:00
    ++days;
    secs -= 86400;
  }
  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  const long long z = days - 25569 + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2);
  if (y < 1 || y > 9999) return std::nullopt;
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", y, m, d);
  if (secs != 0)
    n += std::snprintf(buf + n, sizeof buf - static_cast<std::size_t>(n), " %02lld:%02lld",
                       secs / 3600, secs / 60 % 60);
  return std::string(buf, static_cast<std::size_t>(n));
}

std::expected<std::vector<Sheet>, std::string> read_xls(std::string_view bytes) {
  const auto book = open_workbook(bytes);
  if (!book) return std::unexpected("Excel 97-2003 文件读取失败：" + book.error());
  const auto& [stream, wb] = *book;
  std::vector<Sheet> sheets;
  // A sheet list that names one worksheet many times would copy its cells once per name; each
  // worksheet is read once, under its first name.
  std::set<std::uint32_t> read;
  Budget budget;
  for (const auto& ref : wb.sheets) {
    if (!read.insert(ref.pos).second) continue;
    auto rows = read_sheet(wb, stream, ref.pos, budget);
    if (!rows && (rows.error() == kTooManyCells || rows.error() == office::kTextTooLong))
      return std::unexpected(rows.error());
    if (!rows) return std::unexpected("工作表 " + ref.name + " 读取失败：" + rows.error());
    sheets.push_back({ref.name, std::move(*rows)});
  }
  return sheets;
}

}  // namespace varlo::legacy
