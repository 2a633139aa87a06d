// Page images of a scanned PDF: the largest image of every page, decoded to 8-bit RGB.
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <turbojpeg.h>

#include <algorithm>
#include <limits>
#include <memory>

#include "documents/pdf.h"
#include "documents/pdf_detail.h"

namespace varlo::pdf {
namespace {

// The text reader keeps its own constant with this same text, so a change of wording has to be
// made in both places.
constexpr std::string_view kDamagedMessage =
    "PDF 文件结构损坏，请用 PDF 阅读器「另存为」或「打印为 PDF」后再试";
constexpr std::string_view kNothingMessage = "这个 PDF 里既没有文字，也没有可识别的图片";
// A prefix: the reason is appended, either the exception's text or a note that the object is not
// an image stream.
constexpr std::string_view kReadFailed = "读取图片失败：";
constexpr std::string_view kJbig2Message =
    "扫描页是 JBIG2 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试";
constexpr std::string_view kJpxMessage =
    "扫描页是 JPEG 2000 格式，暂不支持。可以用 PDF 阅读器「打印为 PDF」后再试";
constexpr std::string_view kJpegFailed = "扫描页 JPEG 解码失败：";
constexpr std::string_view kFaxFailed = "扫描页（传真压缩）解码失败";

std::string too_large(std::uint64_t w, std::uint64_t h) {
  return "扫描页图片太大（" + std::to_string(w) + "×" + std::to_string(h) + " 像素），暂不支持";
}

// Exactly 10000×10000 still passes. Both factors come from values of at most 32 bits, so the
// 64-bit product cannot wrap around and slip under the limit.
bool within_cap(std::uint64_t w, std::uint64_t h) { return w * h <= kMaxImagePixels; }

// Collects decoded stream data up to a limit and then stops the decoding by throwing, so a
// small image cannot expand into an unbounded buffer or keep the decompressor busy.
class CappedSink : public Pipeline {
 public:
  // Thrown to abandon a decode. It does not derive from std::exception, so handlers for ordinary
  // decoding errors do not catch it; decoded_data catches it by name.
  struct Full {};
  explicit CappedSink(std::size_t limit) : Pipeline("capped", nullptr), limit_(limit) {}
  // Takes what still fits and throws only when at least one byte is left over. With a limit of 10
  // and 8 bytes held, a write of 5 keeps 2 and throws, while a write of 2 fills the sink exactly
  // and counts as complete data.
  void write(unsigned char const* data, size_t len) override {
    const std::size_t room = limit_ - std::min(limit_, out_.size());
    out_.append(reinterpret_cast<const char*>(data), std::min(len, room));
    if (len > room) {
      // Set before the throw, because decoded_data decides by this flag and not by which exception
      // arrived.
      full_ = true;
      throw Full{};
    }
  }
  void finish() override {}
  // Not const, so that the caller can move the collected bytes out instead of copying them.
  std::string& data() { return out_; }
  bool full() const { return full_; }

 private:
  std::size_t limit_;
  std::string out_;
  bool full_ = false;
};

// The bytes as stored, with the stream's filters still applied. For a stream whose only filter is
// an image codec, that is the codec's own input.
std::string raw_data(QPDFObjectHandle stream) {
  const auto buf = stream.getRawStreamData();
  return std::string(reinterpret_cast<const char*>(buf->getBuffer()), buf->getSize());
}

// The stream's content with the filters the reader knows undone (lossless ones only). None when
// decoding fails. Past `limit` bytes the decoding stops: with `keep_first` the first `limit`
// bytes are the result, otherwise it counts as a failure.
std::optional<std::string> decoded_data(QPDFObjectHandle stream, std::size_t limit, bool keep_first) {
  CappedSink sink(limit);
  bool filtered = false, ok = false;
  try {
    // The specialized level undoes the general and the other lossless filters but leaves DCTDecode
    // data alone; the last argument suppresses warnings. When this throws, ok stays false.
    ok = stream.pipeStreamData(&sink, &filtered, 0, qpdf_dl_specialized, true);
  } catch (const CappedSink::Full&) {
  } catch (const std::exception&) {
  }
  // Tested before ok, since a stopped decode never sets ok although the bytes collected so far are
  // good.
  if (sink.full()) return keep_first ? std::optional(std::move(sink.data())) : std::nullopt;
  // If no filtering took place although the stream names a filter, the sink holds bytes that are
  // still encoded. They must not pass for decoded data.
  if (!ok || (!filtered && stream.getDict().hasKey("/Filter"))) return std::nullopt;
  return std::move(sink.data());
}

// `stream`'s data with all filters but the last undone: the data that the last filter reads.
std::optional<std::string> data_before_last_filter(QPDF& doc, QPDFObjectHandle stream,
                                                   std::size_t limit) {
  QPDFObjectHandle dict = stream.getDict();
  QPDFObjectHandle filter = dict.getKey("/Filter");
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (!filter.isArray()) return std::nullopt;
  const int n = filter.getArrayNItems();
  QPDFObjectHandle outer = QPDFObjectHandle::newArray();
  QPDFObjectHandle outer_parms = QPDFObjectHandle::newArray();
  for (int i = 0; i + 1 < n; ++i) {
    outer.appendItem(filter.getArrayItem(i));
    // Parameters pair with filters by position, so they are used only when both arrays have the
    // same length. Otherwise each filter gets null, meaning its defaults.
    outer_parms.appendItem(parms.isArray() && parms.getArrayNItems() == n
                               ? parms.getArrayItem(i)
                               : QPDFObjectHandle::newNull());
  }
  QPDFObjectHandle copy = doc.newStream();
  copy.replaceStreamData(raw_data(stream), outer, outer_parms);
  return decoded_data(copy, limit, false);
}

// ---- JPEG ----------------------------------------------------------------------------------

struct TjCloser {
  void operator()(void* h) const { tjDestroy(h); }
};

// Expects a complete JPEG file in `data`. The size comes from the JPEG header and not from the
// image dictionary, because the two can disagree and the output buffer has to match what the
// decoder writes.
std::expected<RgbImage, std::string> decode_jpeg(const std::string& data) {
  std::unique_ptr<void, TjCloser> tj(tjInitDecompress());
  if (!tj) return std::unexpected(std::string(kJpegFailed) + "解码器无法启动");
  // Builds its own string from the handle's error text, so the message outlives the handle that is
  // destroyed on return.
  const auto failure = [&] { return std::unexpected(std::string(kJpegFailed) + tjGetErrorStr2(tj.get())); };
  auto* src = reinterpret_cast<const unsigned char*>(data.data());
  const auto size = static_cast<unsigned long>(data.size());
  int w = 0, h = 0, subsamp = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), src, size, &w, &h, &subsamp, &colorspace) != 0) return failure();
  if (w <= 0 || h <= 0) return std::unexpected(std::string(kJpegFailed) + "图片尺寸无效");
  // Checked between reading the header and allocating, so a tiny file that declares a huge picture
  // costs nothing.
  if (!within_cap(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h))) {
    return std::unexpected(too_large(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)));
  }
  // The library does not convert CMYK or YCCK data to RGB, so these are decoded to four channels
  // and converted below.
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
  std::vector<std::uint8_t> out(pixels * (cmyk ? 4 : 3));
  // A warning (a truncated file, say) still leaves a usable picture; only errors fail.
  if (tjDecompress2(tj.get(), src, size, out.data(), w, 0, h, cmyk ? TJPF_CMYK : TJPF_RGB, 0) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING) {
    return failure();
  }
  RgbImage img{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), {}};
  if (!cmyk) {
    img.pixels = std::move(out);
    return img;
  }
  // CMYK JPEGs are written with inverted ink values (255 = no ink) by the common producers.
  img.pixels.resize(pixels * 3);
  // With inverted inks, each colour is the product of its channel and the black channel: a channel
  // of 200 with k 128 gives 200 * 128 / 255 = 100. A k of 255 leaves the colour unchanged and a k
  // of 0 makes the pixel black.
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned k = out[i * 4 + 3];
    for (int c = 0; c < 3; ++c) img.pixels[i * 3 + c] = static_cast<std::uint8_t>(out[i * 4 + c] * k / 255);
  }
  return img;
}

// ---- raw samples ---------------------------------------------------------------------------

int channels_of(const std::optional<std::string>& cs, std::size_t len, std::uint64_t area, int bits) {
  if (cs && cs->find("RGB") != std::string::npos) return 3;
  if (cs && cs->find("CMYK") != std::string::npos) return 4;
  if (cs && cs->find("Gray") != std::string::npos) return 1;
  // An area of 0 and a bit depth of 0 or less are raised to 1 here and below, which keeps both
  // divisions defined.
  const std::uint64_t per_pixel = static_cast<std::uint64_t>(len) * 8 / std::max<std::uint64_t>(area, 1);
  const auto b = static_cast<std::uint64_t>(std::max(bits, 1));
  return per_pixel >= b ? static_cast<int>(std::min<std::uint64_t>(per_pixel / b, 4)) : 1;
}

// One bit per pixel, highest bit first, a set bit being white. Data that ends early leaves the
// rest of the picture white.
RgbImage from_bits(std::string_view data, std::uint32_t w, std::uint32_t h) {
  RgbImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  // Every row starts on a byte boundary: a width of 10 takes 2 bytes a row, and pixel 9 is the
  // second-highest bit of the second byte.
  const std::size_t row = (std::size_t{w} + 7) / 8;
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = y * row + x / 8;
      const auto byte = at < data.size() ? static_cast<std::uint8_t>(data[at]) : std::uint8_t{0xFF};
      const std::uint8_t v = (byte >> (7 - x % 8)) & 1 ? 255 : 0;
      std::fill_n(img.pixels.begin() + static_cast<std::ptrdiff_t>((y * w + x) * 3), 3, v);
    }
  }
  return img;
}

RgbImage from_bytes(std::string_view data, std::uint32_t w, std::uint32_t h, int channels) {
  RgbImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 3)};
  // Reads past the end yield `missing`, chosen by each caller so that absent samples turn out
  // white: 255 for grey and RGB, 0 (no ink) for CMYK.
  const auto at = [&](std::size_t i, std::uint8_t missing) {
    return i < data.size() ? static_cast<std::uint8_t>(data[i]) : missing;
  };
  const std::size_t pixels = std::size_t{w} * h;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::size_t off = p * static_cast<std::size_t>(channels);
    std::uint8_t* px = img.pixels.data() + p * 3;
    if (channels == 1) {
      px[0] = px[1] = px[2] = at(off, 255);
    } else if (channels == 4) {
      const unsigned k = at(off + 3, 0);
      // Here 0 means no ink, unlike the CMYK values in decode_jpeg. The inks add up and are capped
      // before the subtraction: c 100 with k 50 gives 105, and c 200 with k 100 gives 0 instead of
      // wrapping around.
      for (int c = 0; c < 3; ++c) px[c] = static_cast<std::uint8_t>(255 - std::min(at(off + c, 0) + k, 255u));
    } else {
      for (int c = 0; c < 3; ++c) px[c] = at(off + c, 255);
    }
  }
  return img;
}

// For images whose last filter is not one of the image codecs. Only 1 and 8 bits per sample are
// supported; a missing bit depth counts as 8. Short data is accepted, since both converters fill
// the gap with white.
std::expected<RgbImage, std::string> decode_raw(QPDFObjectHandle stream, const detail::ImageEntry& e) {
  const std::uint64_t area = std::uint64_t{e.width} * e.height;
  // Has to come before the decoding, because the byte limit below is derived from the area; the
  // cap keeps it at 400 million bytes or less.
  if (!within_cap(e.width, e.height)) return std::unexpected(too_large(e.width, e.height));
  // Four bytes a pixel is the most any supported layout reads, and more data would not change
  // the channel estimate (it stops at four).
  std::string data;
  if (auto d = decoded_data(stream, static_cast<std::size_t>(area) * 4, true)) {
    data = std::move(*d);
  } else {
    data = raw_data(stream);
  }
  const int bits = e.bits.value_or(8);
  const int channels = channels_of(e.color_space, data.size(), area, bits);
  if (bits == 1) return from_bits(data, e.width, e.height);
  if (bits == 8) return from_bytes(data, e.width, e.height, channels);
  return std::unexpected("扫描页的像素格式暂不支持（" + std::to_string(bits) + " 位）");
}

// ---- fax -----------------------------------------------------------------------------------

std::optional<long long> int_entry(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isInteger()) return std::nullopt;
  return v.getIntValue();
}

std::expected<RgbImage, std::string> decode_ccitt(QPDFObjectHandle stream, const detail::ImageEntry& e) {
  detail::FaxParams p;
  p.rows = static_cast<std::uint16_t>(e.height);
  bool black_is_1 = false;
  QPDFObjectHandle parms = stream.getDict().getKey("/DecodeParms");
  if (parms.isDictionary()) {
    // Only the sign of /K matters to the fax decoder, so clamping to -1..1 loses nothing and keeps
    // the narrowing to int from changing the sign.
    p.k = static_cast<int>(std::clamp<long long>(int_entry(parms, "/K").value_or(0), -1, 1));
    if (auto c = int_entry(parms, "/Columns")) p.columns = static_cast<std::uint16_t>(*c);
    if (auto r = int_entry(parms, "/Rows")) p.rows = static_cast<std::uint16_t>(*r);
    QPDFObjectHandle b = parms.getKey("/BlackIs1");
    if (b.isBool()) black_is_1 = b.getBoolValue();
  }
  // Checked after the parameters are read, because they can replace both dimensions.
  if (!within_cap(p.columns, p.rows)) return std::unexpected(too_large(p.columns, p.rows));
  const auto rows = detail::decode_fax(raw_data(stream), p);
  if (rows.empty()) return std::unexpected(std::string(kFaxFailed));
  // The height is the number of lines actually decoded. A scan damaged halfway therefore gives a
  // shorter picture, not a failure; only a result without any line is an error.
  RgbImage img{p.columns, static_cast<std::uint32_t>(rows.size()), {}};
  img.pixels.assign(std::size_t{img.width} * img.height * 3, 255);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    const std::size_t n = std::min<std::size_t>(rows[y].size(), img.width);
    for (std::size_t x = 0; x < n; ++x) {
      std::fill_n(img.pixels.begin() + static_cast<std::ptrdiff_t>((y * img.width + x) * 3), 3, rows[y][x]);
    }
  }
  // decode_fax returns 255 for white in all cases, so the opposite polarity is applied here to the
  // finished picture.
  if (black_is_1) {
    for (std::uint8_t& v : img.pixels) v = static_cast<std::uint8_t>(255 - v);
  }
  return img;
}

// The page's own /Rotate as clockwise degrees (0 when missing, not an integer or not a multiple
// of 90); inherited values are not looked at.
int page_rotation(QPDFObjectHandle page) {
  QPDFObjectHandle r = page.getKey("/Rotate");
  if (!r.isInteger()) return 0;
  // The remainder of a negative number is negative in C++, hence the added 360: -90 becomes 270,
  // and 450 becomes 90. A value such as 45 passes through as 45, and rotate then leaves the
  // picture as it is.
  const long long v = ((r.getIntValue() % 360) + 360) % 360;
  return static_cast<int>(v);
}

}  // namespace

namespace detail {

namespace {

// Accepts 1 up to the largest 32-bit value. The range is tested on the wide integer before
// narrowing, so an oversized entry is rejected and not cut down to a plausible small number.
std::optional<std::uint32_t> dimension(QPDFObjectHandle dict, const char* key) {
  QPDFObjectHandle v = dict.getKey(key);
  if (!v.isInteger()) return std::nullopt;
  const long long n = v.getIntValue();
  if (n <= 0 || n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

std::optional<std::string> name_of(QPDFObjectHandle v) {
  // Array-style colour spaces begin with their family name: [/ICCBased ...] yields "ICCBased".
  if (v.isArray() && v.getArrayNItems() > 0) v = v.getArrayItem(0);
  if (!v.isName()) return std::nullopt;
  return v.getName().substr(1);
}

// The resources a page uses: its own, or the nearest ancestor's in the page tree.
QPDFObjectHandle resources_of(QPDFObjectHandle page) {
  // The depth limit ends the walk when /Parent links form a loop. The first dictionary found is
  // used alone; it is not merged with those further up.
  for (int depth = 0; depth < 64 && page.isDictionary(); ++depth) {
    QPDFObjectHandle r = page.getKey("/Resources");
    if (r.isDictionary()) return r;
    page = page.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

}  // namespace

// Looks only at the XObjects named directly in the resources; forms are skipped and images inside
// them are not found. Whether the page really draws an image is not checked.
std::vector<ImageEntry> list_images(QPDFObjectHandle page) {
  std::vector<ImageEntry> out;
  QPDFObjectHandle xobjects = resources_of(page).getKey("/XObject");
  if (!xobjects.isDictionary()) return out;
  for (const std::string& key : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(key);
    if (!x.isStream()) continue;
    QPDFObjectHandle dict = x.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) continue;
    const auto w = dimension(dict, "/Width"), h = dimension(dict, "/Height");
    if (!w || !h) continue;
    ImageEntry e;
    e.obj = x.getObjectID();
    e.gen = x.getGeneration();
    e.width = *w;
    e.height = *h;
    e.color_space = name_of(dict.getKey("/ColorSpace"));
    if (QPDFObjectHandle b = dict.getKey("/BitsPerComponent"); b.isInteger()) {
      // Clamped before narrowing to int. Values out of range stay unsupported, because neither -1
      // nor 65536 is a depth that decode_raw accepts.
      e.bits = static_cast<int>(std::clamp<long long>(b.getIntValue(), -1, 1 << 16));
    }
    QPDFObjectHandle f = dict.getKey("/Filter");
    if (f.isName()) {
      e.filters.push_back(f.getName().substr(1));
    } else if (f.isArray()) {
      for (QPDFObjectHandle item : f.getArrayAsVector()) {
        if (item.isName()) e.filters.push_back(item.getName().substr(1));
      }
    }
    out.push_back(std::move(e));
  }
  return out;
}

// Picks the decoder from the last filter. Filters are undone in array order, so the last one is
// the image codec and those before it only wrap its data. Exceptions from qpdf become a message
// here, so one broken image does not end a walk over the pages.
std::expected<RgbImage, std::string> decode_image(QPDF& doc, const ImageEntry& e) {
  QPDFObjectHandle stream;
  try {
    stream = doc.getObjectByID(e.obj, e.gen);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(kReadFailed) + ex.what());
  }
  if (!stream.isStream()) {
    return std::unexpected(std::string(kReadFailed) + "对象 " + std::to_string(e.obj) + " " +
                           std::to_string(e.gen) + " 不是图片数据流");
  }
  try {
    const std::string last = e.filters.empty() ? std::string() : e.filters.back();
    if (last == "CCITTFaxDecode") return decode_ccitt(stream, e);
    if (last == "JBIG2Decode") return std::unexpected(std::string(kJbig2Message));
    if (last == "JPXDecode") return std::unexpected(std::string(kJpxMessage));
    if (last == "DCTDecode") {
      // Also bounds the limit computed below, which grows with the area.
      if (!within_cap(e.width, e.height)) return std::unexpected(too_large(e.width, e.height));
      std::optional<std::string> data;
      // JPEG data is never larger than a few bytes a pixel; the cap stops nested bombs.
      const std::size_t limit = static_cast<std::size_t>(std::uint64_t{e.width} * e.height * 4) + (1 << 16);
      // With a single filter `data` stays empty, and the stored bytes are used as the JPEG file.
      if (e.filters.size() > 1) data = data_before_last_filter(doc, stream, limit);
      return decode_jpeg(data ? *data : raw_data(stream));
    }
    return decode_raw(stream, e);
  } catch (const std::exception& ex) {
    return std::unexpected(std::string(kReadFailed) + ex.what());
  }
}

// Moves every pixel to its new place in a second buffer, so both pictures are in memory until it
// returns. Angles that need no work return the input without a copy of its pixels.
RgbImage rotate(RgbImage img, int degrees) {
  if (degrees != 90 && degrees != 180 && degrees != 270) return img;
  const std::size_t w = img.width, h = img.height;
  // Quarter turns swap width and height; a half turn keeps them.
  RgbImage out{degrees == 180 ? img.width : img.height, degrees == 180 ? img.height : img.width,
               std::vector<std::uint8_t>(img.pixels.size())};
  for (std::size_t y = 0; y < h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      std::size_t nx = 0, ny = 0;
      if (degrees == 90) {
        // For a picture 3 wide and 2 high, the top left pixel (0,0) goes to (1,0), the top right
        // corner of the 2×3 result. At 270 degrees it goes to (0,2), the bottom left corner.
        nx = h - 1 - y, ny = x;
      } else if (degrees == 180) {
        nx = w - 1 - x, ny = h - 1 - y;
      } else {
        nx = y, ny = w - 1 - x;
      }
      std::copy_n(img.pixels.begin() + static_cast<std::ptrdiff_t>((y * w + x) * 3), 3,
                  out.pixels.begin() + static_cast<std::ptrdiff_t>((ny * out.width + nx) * 3));
    }
  }
  return out;
}

}  // namespace detail

// One bad page does not stop the walk: unlistable pages and undecodable images are passed over,
// and a decoding error is reported only if no page gave a picture. An error from `take` ends it at
// once, even after earlier pictures were accepted.
std::expected<std::size_t, std::string> each_page_image(std::string_view bytes, const PageImageFn& take) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  std::vector<QPDFObjectHandle> pages;
  try {
    // The document reads from `bytes` while the pages are walked, so the caller's buffer has to
    // stay valid until this function returns. A file that refuses the empty password ends in the
    // same message as a damaged one.
    doc.processMemoryFile("document.pdf", bytes.data(), bytes.size(), "");
    pages = doc.getAllPages();
  } catch (const std::exception&) {
    return std::unexpected(std::string(kDamagedMessage));
  }
  if (pages.size() > kMaxPages) return std::unexpected(too_many_pages(pages.size()));
  std::size_t taken = 0;
  std::optional<std::string> last_error;
  for (QPDFObjectHandle& page : pages) {
    std::vector<detail::ImageEntry> images;
    try {
      images = detail::list_images(page);
    } catch (const std::exception&) {
      continue;  // a listing error counts as no image
    }
    if (images.empty()) continue;
    // The largest picture is the scan; on equal areas the later one wins.
    const detail::ImageEntry* best = &images.front();
    for (const detail::ImageEntry& e : images) {
      if (std::uint64_t{e.width} * e.height >= std::uint64_t{best->width} * best->height) best = &e;
    }
    auto img = detail::decode_image(doc, *best);
    if (!img) {
      last_error = std::move(img.error());
      continue;
    }
    // An unreadable rotation leaves 0, so the picture is still delivered, unturned.
    int rotation = 0;
    try {
      rotation = page_rotation(page);
    } catch (const std::exception&) {
    }
    if (auto ok = take(detail::rotate(std::move(*img), rotation)); !ok) return std::unexpected(ok.error());
    // Counted only after `take` has accepted the picture.
    ++taken;
  }
  if (taken > 0) return taken;
  return std::unexpected(last_error ? *last_error : std::string(kNothingMessage));
}

// Holds all decoded pictures at once; each_page_image is the choice when memory matters. On an
// error the pictures collected so far are dropped.
std::expected<std::vector<RgbImage>, std::string> page_images(std::string_view bytes) {
  std::vector<RgbImage> out;
  auto taken = each_page_image(bytes, [&](RgbImage img) -> std::expected<void, std::string> {
    out.push_back(std::move(img));
    return {};
  });
  if (!taken) return std::unexpected(taken.error());
  return out;
}

}  // namespace varlo::pdf

namespace varlo::pdf {
namespace {

// Big-endian read without a bounds check: the caller must make sure that at + 4 bytes exist. The
// casts to unsigned char keep bytes of 0x80 and above from being sign-extended into the higher
// bits.
std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// Segment types whose data begins with the width and height of a bitmap. Page information (48) and
// pattern dictionaries (16) are handled separately by the caller.
bool is_region(unsigned type) {
  switch (type) {
    case 4: case 6: case 7:     // text regions
    case 20: case 22: case 23:  // halftone regions
    case 36: case 38: case 39:  // generic regions
    case 40: case 42: case 43:  // generic refinement regions
      return true;
    default: return false;
  }
}

// The largest bitmap, in pixels, that JBIG2 segments (embedded form: no file header) declare:
// page sizes, region sizes and pattern collections. A decoder allocates and fills each of them,
// so a few bytes declaring a huge region cost minutes before the decoding fails.
std::uint64_t largest_jbig2_bitmap(std::string_view s) {
  std::uint64_t largest = 0;
  std::size_t at = 0;
  // 11 bytes is the shortest possible header: number 4, flags 1, reference count 1, page 1, length
  // 4. Each round moves `at` forward by at least that much, so the walk ends.
  while (at + 11 <= s.size()) {
    const std::uint32_t number = be32(s, at);
    const unsigned char flags = static_cast<unsigned char>(s[at + 4]);
    const unsigned type = flags & 0x3F;
    std::size_t p = at + 5;
    // The top three bits hold the number of referred segments when it is at most 4; the value 7
    // announces the long form with a 29-bit count.
    std::uint64_t referred = static_cast<unsigned char>(s[p]) >> 5;
    if (referred == 7) {
      if (p + 4 > s.size()) break;
      referred = be32(s, p) & 0x1FFFFFFF;
      // The long form is followed by one bit for each referred segment plus one more, rounded up
      // to whole bytes: 7 references take 1 byte, 8 take 2.
      p += 4 + (referred + 8) / 8;
    } else if (referred > 4) {
      break;  // not a valid header: stop reading, the decoder fails on it as well
    } else {
      p += 1;
    }
    // The width of each reference depends on this segment's own number. Segment 3 with two
    // references has a header of 4 + 1 + 1 + 2 + 1 + 4 = 13 bytes.
    const std::uint64_t ref_size = number <= 256 ? 1 : number <= 65536 ? 2 : 4;
    // Bounds the count by the data size before it is multiplied and added to the position.
    if (referred > s.size()) break;
    p += static_cast<std::size_t>(referred * ref_size);
    // The flag bit 0x40 selects a four-byte page number in place of a one-byte one.
    p += (flags & 0x40) ? 4 : 1;
    if (p + 4 > s.size()) break;
    const std::uint32_t length = be32(s, p);
    p += 4;
    const std::string_view data = s.substr(std::min(p, s.size()));
    // Goes by the bytes present, not by the declared length, so a segment that is cut short still
    // has its size counted before the length checks below end the walk.
    if ((type == 48 || is_region(type)) && data.size() >= 8) {
      const std::uint64_t w = be32(data, 0), h = be32(data, 4);
      // A striped page leaves its height open (all ones); its stripes are regions of their own.
      if (!(type == 48 && h == 0xFFFFFFFF)) largest = std::max(largest, w * h);
    } else if (type == 16 && data.size() >= 7) {
      const std::uint64_t pw = static_cast<unsigned char>(data[1]);
      const std::uint64_t ph = static_cast<unsigned char>(data[2]);
      const std::uint64_t gray_max = be32(data, 3);
      // The patterns sit side by side in one bitmap: 8×8 patterns with a highest index of 15 make
      // 16 * 64 = 1024 pixels. The 64-bit index keeps the + 1 from wrapping to 0 at the largest
      // value.
      largest = std::max(largest, (gray_max + 1) * pw * ph);
    }
    if (length == 0xFFFFFFFF) break;  // an immediate region of unknown length ends the walk
    if (length > s.size() - std::min(p, s.size())) break;
    at = p + length;
  }
  return largest;
}

// The stream's data as the JBIG2 decoder receives it: the filters before JBIG2Decode undone,
// at most `limit` bytes (only headers matter here).
std::string jbig2_data(QPDF& doc, QPDFObjectHandle stream, std::size_t filters, std::size_t limit) {
  // With no other filter in front, the stored bytes are already what the JBIG2 decoder reads.
  if (filters <= 1) {
    std::string raw = raw_data(stream);
    if (raw.size() > limit) raw.resize(limit);
    return raw;
  }
  auto data = data_before_last_filter(doc, stream, limit);
  return data ? std::move(*data) : std::string();
}

std::optional<std::string> oversized_on_page(QPDF& doc, QPDFObjectHandle page) {
  constexpr std::size_t kHeaderBytes = 16 << 20;
  for (const detail::ImageEntry& e : detail::list_images(page)) {
    // Applies to every listed image of the page, not just the largest one that each_page_image
    // would pick.
    if (!within_cap(e.width, e.height)) return too_large(e.width, e.height);
    if (e.filters.empty() || e.filters.back() != "JBIG2Decode") continue;
    QPDFObjectHandle stream = doc.getObjectByID(e.obj, e.gen);
    if (!stream.isStream()) continue;
    // The sizes inside the data are independent of the dictionary's, so a small /Width and /Height
    // do not settle the matter.
    std::uint64_t largest = largest_jbig2_bitmap(jbig2_data(doc, stream, e.filters.size(), kHeaderBytes));
    QPDFObjectHandle parms = stream.getDict().getKey("/DecodeParms");
    // In an array the parameters follow the order of the filters, and JBIG2Decode is the last
    // filter here.
    if (parms.isArray() && parms.getArrayNItems() > 0) parms = parms.getArrayItem(parms.getArrayNItems() - 1);
    if (parms.isDictionary()) {
      QPDFObjectHandle globals = parms.getKey("/JBIG2Globals");
      if (globals.isStream()) {
        // The shared segments have the same format and can declare large bitmaps too, so they get
        // the same walk. Data beyond the limit is cut off, not treated as a failure.
        std::optional<std::string> g = decoded_data(globals, kHeaderBytes, true);
        if (g) largest = std::max(largest, largest_jbig2_bitmap(*g));
      }
    }
    // The message counts in units of ten thousand pixels: 250,000,000 pixels are shown as 25000.
    if (largest > kMaxImagePixels)
      return "扫描页图片太大（JBIG2 区域 " + std::to_string(largest / 10'000) + " 万像素），暂不支持";
  }
  return std::nullopt;
}

}  // namespace

std::string too_many_pages(std::size_t n) {
  return "PDF 有 " + std::to_string(n) + " 页，超过 " + std::to_string(kMaxPages) +
         " 页的上限，暂不支持";
}

// An empty result does not mean that the file can be read: a document that fails to open gives one
// as well. Pages are checked in order and the first message found is returned.
std::optional<std::string> oversized_image(std::string_view bytes) {
  QPDF doc;
  doc.setSuppressWarnings(true);
  std::vector<QPDFObjectHandle> pages;
  try {
    doc.processMemoryFile("document.pdf", bytes.data(), bytes.size(), "");
    pages = doc.getAllPages();
  } catch (const std::exception&) {
    return std::nullopt;  // whoever opens the file says what is wrong with it
  }
  for (QPDFObjectHandle& page : pages) {
    try {
      if (auto message = oversized_on_page(doc, page)) return message;
    } catch (const std::exception&) {
      // An image that cannot be listed is not rendered either.
    }
  }
  return std::nullopt;
}

}  // namespace varlo::pdf
