// recogniser_cases.h — table-driven checks of what a recogniser step appends: the texts of its
// spans of one kind, in order. Shared by the recogniser tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varlo::test {

using Step = std::function<void(const CharText&, std::vector<Span>&)>;

// The texts of the spans of `kind` that `step` appends for `text`, in order; every span must
// come from the built-in rules.
inline std::vector<std::string> texts_of(const Step& step, Kind kind, std::string_view text) {
  const CharText t(text);
  std::vector<Span> spans;
  step(t, spans);
  std::vector<std::string> out;
  for (const Span& s : spans) {
    EXPECT_EQ(s.source, Source::Rule);
    if (s.kind == kind) out.push_back(t.slice(s.start, s.end));
  }
  return out;
}

struct Case {
  std::string_view text;
  std::vector<std::string> want;
};

inline void check(const Step& step, Kind kind, std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(texts_of(step, kind, c.text), c.want) << c.text;
}

}  // namespace varlo::test
