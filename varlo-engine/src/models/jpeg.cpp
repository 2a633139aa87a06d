/*
 * Compresses an RGB image to JPEG in memory with TurboJPEG, checking its dimensions first and
 * using a compressor created for that one call.
 */
#include "models/jpeg.h"

#include <turbojpeg.h>

#include <climits>
#include <memory>

namespace varlo::jpeg {
namespace {

struct HandleCloser {
  void operator()(void* h) const { tjDestroy(h); }
};
struct BufferFree {
  void operator()(unsigned char* p) const { tjFree(p); }
};

}  // namespace

std::expected<std::string, std::string> encode(const RgbImage& image, int quality) {
  if (image.width == 0 || image.height == 0) return std::unexpected("JPEG 编码失败：图像为空");
  // The library is told no input length, so a short buffer would be read past its end: 2 × 2
  // pixels need exactly 12 bytes.
  if (image.width > INT_MAX / 3 || image.height > INT_MAX ||
      image.pixels.size() != std::size_t{image.width} * image.height * 3) {
    return std::unexpected("JPEG 编码失败：图像数据与尺寸不符");
  }
  const std::unique_ptr<void, HandleCloser> handle(tjInitCompress());
  if (!handle) return std::unexpected(std::string("JPEG 编码失败：") + tjGetErrorStr2(nullptr));
  // Null makes the library allocate the output itself.
  unsigned char* raw = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(handle.get(), image.pixels.data(), static_cast<int>(image.width),
                             0, static_cast<int>(image.height), TJPF_RGB, &raw, &size,
                             TJSAMP_420, quality, TJFLAG_ACCURATEDCT);
  // Takes ownership before `rc` is checked, so a failed call's buffer is freed too.
  const std::unique_ptr<unsigned char, BufferFree> buffer(raw);
  if (rc != 0) return std::unexpected(std::string("JPEG 编码失败：") + tjGetErrorStr2(handle.get()));
  return std::string(reinterpret_cast<const char*>(buffer.get()), size);
}

}  // namespace varlo::jpeg
