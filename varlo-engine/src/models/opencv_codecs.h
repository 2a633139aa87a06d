// opencv_codecs.h — private: OpenCV's image file codecs, loaded the first time a picture is
// read or written.
//
// The codec library brings some hundred further shared libraries with it (raster formats for
// geodata, medical images, databases). Linked with the program, loading them was most of the
// start-up time of every process, most of which never touch an image; loaded on first use they
// cost only the processes that do.
//
// `imdecode` and `imencode` behave as OpenCV's functions of the same names. When the library
// cannot be loaded they throw cv::Exception like any other codec failure, naming the library.
// Thread safety: any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

namespace varlo::codecs {

cv::Mat imdecode(const cv::Mat& bytes, int flags);
bool imencode(const cv::String& ext, const cv::Mat& image, std::vector<std::uint8_t>& out,
              const std::vector<int>& params = {});

}  // namespace varlo::codecs
