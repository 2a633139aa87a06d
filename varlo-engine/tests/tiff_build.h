// tiff_build.h — small multi-page TIFF files made with libtiff, for the image tests and seeds.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "scratch.h"

namespace varlo::testing {

// A TIFF of `pages` grey pages, page p being 6 + 2p pixels wide and 4 high.
inline std::string multipage_tiff(int pages) {
  TempDir dir;
  const std::string path = (dir.path() / "pages.tif").string();
  TIFF* out = TIFFOpen(path.c_str(), "w");
  for (int p = 0; p < pages; ++p) {
    const std::uint32_t w = 6 + 2 * p, h = 4;
    TIFFSetField(out, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(out, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, h);
    std::vector<std::uint8_t> line(w, static_cast<std::uint8_t>(40 * p));
    for (std::uint32_t y = 0; y < h; ++y) TIFFWriteScanline(out, line.data(), y, 0);
    TIFFWriteDirectory(out);
  }
  TIFFClose(out);
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace varlo::testing
