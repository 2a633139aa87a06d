// opencv_bridge.h — private: the RgbImage ⇄ cv::Mat conversions shared by the image modules.
#pragma once

#include <opencv2/core.hpp>

#include "base/rgb_image.h"

namespace varlo {

// A read-only OpenCV view of `image`'s pixels (no copy).
inline cv::Mat view(const RgbImage& image) {
  // OpenCV only reads through this header; the const_cast never leads to a write.
  return cv::Mat(static_cast<int>(image.height), static_cast<int>(image.width), CV_8UC3,
                 const_cast<std::uint8_t*>(image.pixels.data()));
}

// A copy of an 8-bit, 3-channel matrix as an RgbImage.
inline RgbImage from_mat(const cv::Mat& m) {
  RgbImage out;
  out.width = static_cast<std::uint32_t>(m.cols);
  out.height = static_cast<std::uint32_t>(m.rows);
  out.pixels.resize(std::size_t{out.width} * out.height * 3);
  cv::Mat dst(m.rows, m.cols, CV_8UC3, out.pixels.data());
  m.copyTo(dst);
  return out;
}

}  // namespace varlo
