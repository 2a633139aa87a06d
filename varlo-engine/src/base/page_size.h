// page_size.h — the size of a PDF page, shared by the PDF layer and the PDF writer.
#pragma once

namespace varlo::office {

// A page size in PDF points.
struct PageSize {
  float width = 0;
  float height = 0;
  bool operator==(const PageSize&) const = default;
};

}  // namespace varlo::office
