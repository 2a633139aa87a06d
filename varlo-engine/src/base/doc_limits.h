// doc_limits.h — the size limits every document reader keeps, and the messages a document past
// them reads as. Shared by the office module and the legacy readers it converts through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace varlo::office {

// The flat text of any document is refused beyond this many bytes, with `kTextTooLong`, before
// it is built any further: detection and the page need memory several times the text's size.
inline constexpr std::size_t kMaxTextBytes = std::size_t{32} << 20;
inline constexpr std::string_view kTextTooLong =
    "文档的文字超过 32 MB，超出了能处理的范围，可能已损坏或是恶意构造的文件";
// Files are read whole; anything larger is refused before it is read.
inline constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{512} << 20;
// What a document that cannot be handled within memory reads as: the general damaged-file
// message, never an ended process.
inline constexpr std::string_view kDamaged = "文件已损坏或内容异常，无法处理";

}  // namespace varlo::office
