#include "rules.h"

#include "en.h"
#include "ids.h"
#include "names.h"
#include "quantities.h"

namespace varlo::rules {

std::vector<Span> detect(const CharText& text) {
  std::vector<Span> spans;
  ids::detect(text, spans);
  names::detect(text, spans);
  en::detect(text, spans);
  quantities::detect(text, spans);
  return spans;
}

}  // namespace varlo::rules
