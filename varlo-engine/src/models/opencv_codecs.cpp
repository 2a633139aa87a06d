/*
 * Forwards image decoding and encoding to a shared library that is opened at the first call, its
 * two functions being looked up by mangled name. Both wrappers go through one function-local
 * static, so threads arriving together wait for a single load. The outcome is kept, a failure
 * included: later calls throw the same stored cause and do not try to load again.
 */
#include "models/opencv_codecs.h"

#include <dlfcn.h>

#include <string>

namespace varlo::codecs {
namespace {

using Decode = cv::Mat (*)(const cv::_InputArray&, int);
using Encode = bool (*)(const cv::String&, const cv::_InputArray&, std::vector<uchar>&,
                        const std::vector<int>&);

// A null pointer marks a function as unusable; `error` holds the cause for the exception text.
struct Library {
  Decode decode = nullptr;
  Encode encode = nullptr;
  std::string error;
};

const Library& library() {
  static const Library lib = [] {
    Library l;
    // Kept loaded for the life of the process.
    void* handle = dlopen(VARLO_OPENCV_IMGCODECS, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // dlerror may return null, hence the library name as a fallback.
      const char* why = dlerror();
      l.error = why ? why : VARLO_OPENCV_IMGCODECS;
      return l;
    }
    // The C++ names of cv::imdecode(InputArray, int) and of cv::imencode(const String&,
    // InputArray, std::vector<uchar>&, const std::vector<int>&).
    l.decode = reinterpret_cast<Decode>(dlsym(handle, "_ZN2cv8imdecodeERKNS_11_InputArrayEi"));
    l.encode = reinterpret_cast<Encode>(dlsym(
        handle,
        "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
        "InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE"));
    // With just one function missing, the other still works, because each wrapper tests its own
    // pointer.
    if (!l.decode || !l.encode) l.error = std::string(VARLO_OPENCV_IMGCODECS) + ": codec functions missing";
    return l;
  }();
  return lib;
}

[[noreturn]] void unavailable(const char* func) {
  throw cv::Exception(cv::Error::StsError, "image codecs unavailable: " + library().error, func,
                      __FILE__, __LINE__);
}

}  // namespace

cv::Mat imdecode(const cv::Mat& bytes, int flags) {
  const Library& l = library();
  if (!l.decode) unavailable("imdecode");
  return l.decode(bytes, flags);
}

bool imencode(const cv::String& ext, const cv::Mat& image, std::vector<std::uint8_t>& out,
              const std::vector<int>& params) {
  const Library& l = library();
  if (!l.encode) unavailable("imencode");
  return l.encode(ext, image, out, params);
}

}  // namespace varlo::codecs
