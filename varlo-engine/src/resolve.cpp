#include "resolve.h"

#include <algorithm>

namespace varlo {

// Interim form until the priority classes, plausibility filters and boundary fixes land: drop
// empty candidates, keep the first of candidates with the same range, sort stably by start.
std::vector<Span> resolve(std::vector<Span> spans, const CharText& /*text*/) {
  std::erase_if(spans, [](const Span& s) { return s.start >= s.end; });
  std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  spans.erase(std::unique(spans.begin(), spans.end(),
                          [](const Span& a, const Span& b) { return a.start == b.start && a.end == b.end; }),
              spans.end());
  return spans;
}

}  // namespace varlo
