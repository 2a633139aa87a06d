// CCITT fax decoding for scanned PDF pages. The fax decoder is libtiff's, fed a TIFF that we
// build in memory around the PDF's fax data, read back one line at a time so that a damaged
// line ends the picture instead of losing it.
#include <tiffio.h>

#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>

#include "documents/pdf.h"
#include "documents/pdf_detail.h"

namespace varlo::pdf::detail {
namespace {

// The in-memory file that libtiff reads through its client procedures.
struct MemFile {
  std::string bytes;
  std::uint64_t pos = 0;
};

tmsize_t mem_read(thandle_t h, void* buf, tmsize_t size) {
  auto* f = static_cast<MemFile*>(h);
  if (size <= 0 || f->pos >= f->bytes.size()) return 0;
  const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->pos);
  std::memcpy(buf, f->bytes.data() + f->pos, n);
  f->pos += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t mem_write(thandle_t, void*, tmsize_t) { return 0; }
toff_t mem_seek(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemFile*>(h);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = f->bytes.size();
  f->pos = base + off;
  return f->pos;
}
int mem_close(thandle_t) { return 0; }
toff_t mem_size(thandle_t h) { return static_cast<MemFile*>(h)->bytes.size(); }
int mem_map(thandle_t, void**, toff_t*) { return 0; }
void mem_unmap(thandle_t, void*, toff_t) {}

// The decoder's complaints are expected for damaged scans; they must not reach standard error.
// They are counted instead: a line the decoder complained about is a damaged line, even when it
// fills the line up and reports success (Group 3 does that at the end of truncated data).
int count_complaint(TIFF*, void* complaints, const char*, const char*, va_list) {
  ++*static_cast<int*>(complaints);
  return 1;
}

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

enum class Coding { Group4, Group3, Group3NoEol };

// A little-endian TIFF with one strip holding `data`: 1 bit per pixel, 1 = black.
std::string wrap_in_tiff(std::string_view data, const FaxParams& p, Coding coding) {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t value;
  };
  constexpr std::uint16_t kShort = 3, kLong = 4;
  const std::uint16_t compression =
      coding == Coding::Group4 ? COMPRESSION_CCITTFAX4
                               : coding == Coding::Group3 ? COMPRESSION_CCITTFAX3 : COMPRESSION_CCITTRLE;
  std::vector<Entry> entries{
      {TIFFTAG_IMAGEWIDTH, kLong, p.columns},
      {TIFFTAG_IMAGELENGTH, kLong, p.rows},
      {TIFFTAG_BITSPERSAMPLE, kShort, 1},
      {TIFFTAG_COMPRESSION, kShort, compression},
      {TIFFTAG_PHOTOMETRIC, kShort, PHOTOMETRIC_MINISWHITE},
      {TIFFTAG_FILLORDER, kShort, FILLORDER_MSB2LSB},
      {TIFFTAG_STRIPOFFSETS, kLong, 0},  // patched below
      {TIFFTAG_SAMPLESPERPIXEL, kShort, 1},
      {TIFFTAG_ROWSPERSTRIP, kLong, p.rows},
      {TIFFTAG_STRIPBYTECOUNTS, kLong, static_cast<std::uint32_t>(data.size())},
  };
  if (coding == Coding::Group3) entries.push_back({TIFFTAG_GROUP3OPTIONS, kLong, p.k > 0 ? GROUP3OPT_2DENCODING : 0u});
  if (coding == Coding::Group4) entries.push_back({TIFFTAG_GROUP4OPTIONS, kLong, 0});
  const std::uint32_t data_offset = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
  entries[6].value = data_offset;

  std::string out = "II";
  put16(out, 42);
  put32(out, 8);
  put16(out, static_cast<std::uint16_t>(entries.size()));
  for (const Entry& e : entries) {
    put16(out, e.tag);
    put16(out, e.type);
    put32(out, 1);
    if (e.type == kShort) {
      put16(out, static_cast<std::uint16_t>(e.value));
      put16(out, 0);
    } else {
      put32(out, e.value);
    }
  }
  put32(out, 0);  // no further directory
  out.append(data);
  return out;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::vector<std::vector<std::uint8_t>> decode_as(std::string_view data, const FaxParams& p, Coding coding) {
  std::vector<std::vector<std::uint8_t>> rows;
  MemFile file{wrap_in_tiff(data, p, coding), 0};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return rows;
  int complaints = 0;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), count_complaint, &complaints);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), count_complaint, &complaints);
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpenExt("fax", "rm", &file, mem_read, mem_write, mem_seek,
                                                          mem_close, mem_size, mem_map, mem_unmap,
                                                          options.get()));
  if (!tif) return rows;
  // Fax data in PDFs runs its lines together unless told otherwise.
  if (coding == Coding::Group3NoEol) TIFFSetField(tif.get(), TIFFTAG_FAXMODE, FAXMODE_NORTC | FAXMODE_NOEOL);
  const tmsize_t line_bytes = TIFFScanlineSize(tif.get());
  if (line_bytes <= 0) return rows;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(line_bytes));
  for (std::uint32_t y = 0; y < p.rows; ++y) {
    complaints = 0;
    if (TIFFReadScanline(tif.get(), bits.data(), y, 0) < 0 || complaints > 0) break;
    std::vector<std::uint8_t>& row = rows.emplace_back(p.columns);
    for (std::size_t x = 0; x < p.columns; ++x) {
      row[x] = (bits[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return rows;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> decode_fax(std::string_view data, const FaxParams& p) {
  if (p.columns == 0 || p.rows == 0 || data.empty() ||
      data.size() > std::numeric_limits<std::uint32_t>::max() / 2) {
    return {};
  }
  if (p.k < 0) return decode_as(data, p, Coding::Group4);
  auto rows = decode_as(data, p, Coding::Group3);
  // Group 3 data without end-of-line codes is common in PDFs; the EOL-driven decoder finds
  // nothing in it.
  if (rows.empty() && p.k == 0) rows = decode_as(data, p, Coding::Group3NoEol);
  return rows;
}

}  // namespace varlo::pdf::detail
