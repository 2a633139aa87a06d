#include "detection/recognisers.h"

#include <cstdio>

#include "recognisers/orgs.h"
#include "recognisers/rules.h"

namespace varlo {

std::vector<Span> recognise(const CharText& text, const Recognisers& r, std::span<const UserRule> user_rules) {
  std::vector<Span> found = rules::detect(text);
  for (std::size_t i = 0; i < user_rules.size(); ++i) {
    if (!rule_findings(user_rules[i], text, found))
      std::fprintf(stderr, "用户规则 %zu 在部分位置超出匹配限制，已跳过这些位置\n", i + 1);
  }
  {
    std::vector<Span> more = r.dict.detect(text);
    found.insert(found.end(), more.begin(), more.end());
  }
  if (r.orgs) {
    std::vector<Span> more = orgs::detect(text, r.gazetteer);
    found.insert(found.end(), more.begin(), more.end());
  }
  return found;
}

}  // namespace varlo
