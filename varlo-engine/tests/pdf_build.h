// pdf_build.h — small PDFs built object by object for the PDF reader's tests, and the encoded
// image data (JPEG, CCITT fax) they carry.
#pragma once

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <tiffio.h>
#include <turbojpeg.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "pdf_fixtures.h"

namespace varlo::testing {

// A PDF document under construction: pages with images and text in the standard Helvetica.
class PdfBuilder {
 public:
  PdfBuilder() { pdf_.emptyPDF(); }

  QPDF& qpdf() { return pdf_; }

  // An image XObject: `dict` holds the entries besides /Type, /Subtype, /Width and /Height.
  QPDFObjectHandle image(int width, int height, const std::string& dict, const std::string& data) {
    QPDFObjectHandle s = pdf_.newStream(data);
    QPDFObjectHandle d = QPDFObjectHandle::parse("<< /Type /XObject /Subtype /Image /Width " +
                                                 std::to_string(width) + " /Height " +
                                                 std::to_string(height) + " " + dict + " >>");
    for (const std::string& key : d.getKeys()) s.getDict().replaceKey(key, d.getKey(key));
    return s;
  }

  // A page naming `images` in its resources (resource name → image), with `extra` page entries
  // ("/Rotate 90") and Helvetica `lines` of text.
  QPDFObjectHandle page(const std::map<std::string, QPDFObjectHandle>& images = {},
                        const std::string& extra = "", const std::vector<std::string>& lines = {}) {
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    for (const auto& [name, img] : images) xobjects.replaceKey(name, img);
    QPDFObjectHandle resources = QPDFObjectHandle::parse(
        "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>");
    resources.replaceKey("/XObject", xobjects);
    std::string content = "BT /F1 12 Tf 72 760 Td 14 TL\n";
    for (const std::string& line : lines) content += "(" + line + ") Tj T*\n";
    content += "ET\n";
    QPDFObjectHandle page = pdf_.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 612 792] " + extra + " >>"));
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", pdf_.newStream(content));
    pdf_.addPage(page, false);
    return page;
  }

  // A page showing `codes` and " OK" in a two-byte GB-encoded font that embeds no maps (so text
  // extraction must supply its own).
  QPDFObjectHandle gb_font_page(const std::string& codes) {
    QPDFObjectHandle cid = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong-Light "
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (GB1) /Supplement 2 >> >>"));
    QPDFObjectHandle font = pdf_.makeIndirectObject(QPDFObjectHandle::parse(
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong-Light /Encoding /GBK-EUC-H >>"));
    font.replaceKey("/DescendantFonts", QPDFObjectHandle::newArray({cid}));
    QPDFObjectHandle p = page();
    p.getKey("/Resources").getKey("/Font").replaceKey("/F2", font);
    p.replaceKey("/Contents", pdf_.newStream("BT /F2 12 Tf 72 700 Td (" + codes + " OK) Tj ET"));
    return p;
  }

  std::string bytes() {
    QPDFWriter w(pdf_);
    w.setOutputMemory();
    w.setStaticID(true);
    w.write();
    auto b = w.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
  }

 private:
  QPDF pdf_;
};

inline std::string deflate(const std::string& data) {
  Pl_Buffer out("out");
  Pl_Flate flate("flate", &out, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  auto b = out.getBufferSharedPointer();
  return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// A baseline JPEG of one solid colour: RGB from three values, CMYK (stored as the common
// producers store it, 255 = no ink) from four.
inline std::string jpeg(int width, int height, std::vector<std::uint8_t> colour) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), colour.begin(), colour.end());
  tjhandle tj = tjInitCompress();
  unsigned char* buf = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, pixels.data(), width, 0, height, colour.size() == 4 ? TJPF_CMYK : TJPF_RGB, &buf,
              &size, TJSAMP_444, 95, 0);
  std::string out(reinterpret_cast<const char*>(buf), size);
  tjFree(buf);
  tjDestroy(tj);
  return out;
}

// CCITT-coded rows, as libtiff writes them: `rows` of `columns` pixels, true = black.
// `compression` is COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3 (with end-of-line codes; 2-D
// lines with GROUP3OPT_2DENCODING in `group3_options`) or COMPRESSION_CCITTRLE with `fax_mode`
// deciding alignment and end-of-line codes.
inline std::string fax(const std::vector<std::vector<bool>>& rows, int compression,
                       int fax_mode = -1, std::uint32_t group3_options = 0) {
  TempDir dir;
  const std::string path = (dir.path() / "fax.tif").string();
  const auto columns = static_cast<std::uint32_t>(rows.empty() ? 0 : rows.front().size());
  TIFF* out = TIFFOpen(path.c_str(), "w");
  TIFFSetField(out, TIFFTAG_IMAGEWIDTH, columns);
  TIFFSetField(out, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(rows.size()));
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, static_cast<std::uint32_t>(rows.size()));
  if (fax_mode >= 0) TIFFSetField(out, TIFFTAG_FAXMODE, fax_mode);
  if (compression == COMPRESSION_CCITTFAX3) TIFFSetField(out, TIFFTAG_GROUP3OPTIONS, group3_options);
  std::vector<std::uint8_t> line((columns + 7) / 8);
  for (std::uint32_t y = 0; y < rows.size(); ++y) {
    std::fill(line.begin(), line.end(), 0);
    for (std::uint32_t x = 0; x < columns; ++x) {
      if (rows[y][x]) line[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    }
    TIFFWriteScanline(out, line.data(), y, 0);
  }
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  std::string raw(static_cast<std::size_t>(TIFFRawStripSize(in, 0)), '\0');
  TIFFReadRawStrip(in, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(in);
  return raw;
}

}  // namespace varlo::testing
