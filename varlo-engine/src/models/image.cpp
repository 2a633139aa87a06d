// Page images on OpenCV. Pixels stay in RGB order everywhere outside this file; OpenCV's own
// order (BGR) only matters where a file is read or written.
#include "models/image.h"
#include "models/opencv_bridge.h"
#include "models/opencv_codecs.h"

#include <tiffio.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <opencv2/imgcodecs.hpp>  // flag values only: the functions are loaded on first use
#include <opencv2/imgproc.hpp>

namespace varlo::image {
namespace {

std::uint32_t be16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) << 8 |
                                    static_cast<std::uint8_t>(b[at + 1]));
}
std::uint32_t be32(std::string_view b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }
std::uint32_t le16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at]) |
                                    static_cast<std::uint8_t>(b[at + 1]) << 8);
}
std::uint32_t le32(std::string_view b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::optional<Size> png_size(std::string_view b) {
  if (b.size() < 24 || !b.starts_with("\x89PNG\r\n\x1a\n") || b.substr(12, 4) != "IHDR") return {};
  return Size{be32(b, 16), be32(b, 20)};
}

bool is_sof(std::uint8_t m) {
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

// The frame size as libjpeg finds it, since that is what is decoded: after the start marker,
// bytes up to an FF are skipped, a run of FFs is one, and FF 00 is stuffed data, not a marker.
// A size read any other way could pass the pixel cap for a frame the decoder never reads. The
// image decoder takes a file for JPEG only when FF follows the start marker (any other file goes
// to its other readers, see webp_size).
std::optional<Size> jpeg_size(std::string_view b) {
  if (b.size() < 4 || b.substr(0, 3) != "\xFF\xD8\xFF") return {};
  auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(b[at]); };
  std::size_t at = 2;
  for (;;) {
    while (at < b.size() && byte(at) != 0xFF) ++at;
    while (at < b.size() && byte(at) == 0xFF) ++at;
    if (at >= b.size()) return {};
    const std::uint8_t marker = byte(at++);
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > b.size()) return {};
    const std::uint32_t length = be16(b, at);
    if (is_sof(marker)) {
      if (at + 7 > b.size()) return {};
      return Size{be16(b, at + 5), be16(b, at + 3)};
    }
    if (marker == 0xD9 || marker == 0xDA || length < 2) return {};
    at += length;
  }
}

std::optional<Size> bmp_size(std::string_view b) {
  if (b.size() < 26 || !b.starts_with("BM")) return {};
  if (le32(b, 14) == 12) return Size{le16(b, 18), le16(b, 20)};
  const auto h = static_cast<std::int32_t>(le32(b, 22));
  const auto w = static_cast<std::int32_t>(le32(b, 18));
  if (w < 0) return {};
  return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -static_cast<std::int64_t>(h) : h)};
}

// The decoder takes a file as WebP only when the library reads the features of its first 32 bytes,
// and otherwise offers the bytes to every other decoder it has, some of which abort the process
// or copy the data to a temporary file. The size is asked of the same call, so a file is WebP
// here exactly when it is WebP to the decoder.
std::optional<Size> webp_size(std::string_view b) {
  constexpr std::size_t kDecoderHeader = 32;
  if (b.size() < kDecoderHeader || !b.starts_with("RIFF") || b.substr(8, 4) != "WEBP") return {};
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(reinterpret_cast<const std::uint8_t*>(b.data()), kDecoderHeader, &features) !=
          VP8_STATUS_OK ||
      features.width <= 0 || features.height <= 0)
    return {};
  return Size{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height)};
}

// A TIFF held in memory, opened through libtiff with its messages kept off standard error.
// The size that matters is the one libtiff reads, not a scan of the first directory: a file
// may hold a tag twice and the decoder keeps its own choice.
struct MemTiff {
  std::string_view bytes;
  std::uint64_t pos = 0;

  static tmsize_t read(thandle_t h, void* buf, tmsize_t size) {
    auto* f = static_cast<MemTiff*>(h);
    if (size <= 0 || f->pos >= f->bytes.size()) return 0;
    const auto n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), f->bytes.size() - f->pos);
    std::memcpy(buf, f->bytes.data() + f->pos, n);
    f->pos += n;
    return static_cast<tmsize_t>(n);
  }
  static tmsize_t write(thandle_t, void*, tmsize_t) { return 0; }
  static toff_t seek(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemTiff*>(h);
    const std::uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
    f->pos = base + off;
    return f->pos;
  }
  static int close(thandle_t) { return 0; }
  static toff_t size(thandle_t h) { return static_cast<MemTiff*>(h)->bytes.size(); }
  static int map(thandle_t, void**, toff_t*) { return 0; }
  static void unmap(thandle_t, void*, toff_t) {}
};

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

Tiff open_tiff(MemTiff& file) {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  Tiff tif(TIFFClientOpenExt("image", "rm", &file, MemTiff::read, MemTiff::write, MemTiff::seek,
                             MemTiff::close, MemTiff::size, MemTiff::map, MemTiff::unmap, options));
  TIFFOpenOptionsFree(options);
  return tif;
}

bool is_tiff(std::string_view b) {
  return b.starts_with(std::string_view("II*\0", 4)) || b.starts_with(std::string_view("MM\0*", 4));
}

std::optional<Size> tiff_dir_size(TIFF* tif) {
  std::uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h) ||
      w == 0 || h == 0)
    return std::nullopt;
  return Size{w, h};
}

std::optional<Size> tiff_size(std::string_view b) {
  if (b.size() < 8 || !is_tiff(b)) return {};
  MemTiff file{b};
  const Tiff tif = open_tiff(file);
  if (!tif) return {};
  return tiff_dir_size(tif.get());
}

bool well_formed(const RgbImage& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == std::size_t{image.width} * image.height * 3;
}

}  // namespace

std::expected<Size, std::string> probe(std::string_view bytes) {
  for (auto reader : {png_size, jpeg_size, tiff_size, bmp_size, webp_size})
    if (auto s = reader(bytes)) return *s;
  return std::unexpected("unknown image format");
}

std::expected<RgbImage, std::string> decode(std::string_view bytes) {
  const auto size = probe(bytes);
  if (!size) return std::unexpected(size.error());
  const std::uint64_t pixels = std::uint64_t{size->width} * size->height;
  if (pixels == 0) return std::unexpected("empty image");
  if (pixels > kMaxPixels)
    return std::unexpected("image of " + std::to_string(size->width) + " × " +
                           std::to_string(size->height) + " pixels is too large");
  cv::Mat decoded;
  try {
    const cv::Mat raw(1, static_cast<int>(bytes.size()), CV_8UC1,
                      const_cast<char*>(bytes.data()));
    // IMREAD_COLOR turns the orientation tag into upright pixels and any depth into 8 bits.
    decoded = codecs::imdecode(raw, cv::IMREAD_COLOR);
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (decoded.empty() || decoded.type() != CV_8UC3) return std::unexpected("image not decodable");
  cv::cvtColor(decoded, decoded, cv::COLOR_BGR2RGB);
  return from_mat(decoded);
}

std::size_t page_count(std::string_view bytes) {
  if (bytes.size() < 8 || !is_tiff(bytes)) return 1;
  MemTiff file{bytes};
  const Tiff tif = open_tiff(file);
  if (!tif) return 1;
  return std::max<std::size_t>(TIFFNumberOfDirectories(tif.get()), 1);
}

std::expected<RgbImage, std::string> decode_page(std::string_view bytes, std::size_t index) {
  if (index == 0) return decode(bytes);
  // libtiff may still find a directory past the end of the chain that counting stopped at: the
  // pages are the ones page_count gives, and no other.
  if (index >= page_count(bytes)) return std::unexpected("no page " + std::to_string(index + 1));
  MemTiff file{bytes};
  const Tiff tif = is_tiff(bytes) ? open_tiff(file) : nullptr;
  if (!tif || index > 0xFFFF || !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index)))
    return std::unexpected("no page " + std::to_string(index + 1));
  const auto size = tiff_dir_size(tif.get());
  if (!size) return std::unexpected("empty image");
  if (std::uint64_t{size->width} * size->height > kMaxPixels)
    return std::unexpected("image of " + std::to_string(size->width) + " × " +
                           std::to_string(size->height) + " pixels is too large");
  std::vector<std::uint32_t> raster(std::size_t{size->width} * size->height);
  if (!TIFFReadRGBAImageOriented(tif.get(), size->width, size->height, raster.data(),
                                 ORIENTATION_TOPLEFT, 0))
    return std::unexpected("image not decodable");
  RgbImage out{size->width, size->height, std::vector<std::uint8_t>(raster.size() * 3)};
  for (std::size_t i = 0; i < raster.size(); ++i) {
    out.pixels[3 * i] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
    out.pixels[3 * i + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
    out.pixels[3 * i + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
  }
  return out;
}

RgbImage resize(const RgbImage& image, std::uint32_t width, std::uint32_t height) {
  if (!well_formed(image) || width == 0 || height == 0) return {};
  if (width == image.width && height == image.height) return image;
  cv::Mat out;
  cv::resize(view(image), out, cv::Size(static_cast<int>(width), static_cast<int>(height)), 0, 0,
             cv::INTER_LINEAR);
  return from_mat(out);
}

std::expected<std::string, std::string> encode_png(const RgbImage& image) {
  if (!well_formed(image)) return std::unexpected("empty image or wrong pixel count");
  std::vector<std::uint8_t> out;
  try {
    cv::Mat bgr;
    cv::cvtColor(view(image), bgr, cv::COLOR_RGB2BGR);
    if (!codecs::imencode(".png", bgr, out)) return std::unexpected("PNG encoding failed");
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return std::string(out.begin(), out.end());
}

std::expected<Packed, std::string> Packed::pack(const RgbImage& image) {
  if (!well_formed(image)) return std::unexpected("empty image or wrong pixel count");
  std::vector<std::uint8_t> out;
  try {
    // Stored as it is (the channel order does not matter to a round trip) and at the fastest
    // level: scans are mostly white and compress well even so.
    if (!codecs::imencode(".png", view(image), out, {cv::IMWRITE_PNG_COMPRESSION, 1}))
      return std::unexpected("PNG encoding failed");
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  Packed p;
  p.data_.assign(out.begin(), out.end());
  p.width_ = image.width;
  p.height_ = image.height;
  return p;
}

std::expected<RgbImage, std::string> Packed::unpack() const {
  cv::Mat decoded;
  try {
    const cv::Mat raw(1, static_cast<int>(data_.size()), CV_8UC1, const_cast<char*>(data_.data()));
    decoded = codecs::imdecode(raw, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (decoded.empty() || decoded.type() != CV_8UC3) return std::unexpected("stored page unreadable");
  return from_mat(decoded);
}

}  // namespace varlo::image
