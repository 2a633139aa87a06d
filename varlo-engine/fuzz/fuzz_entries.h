// fuzz_entries.h — what the fuzz targets feed their input to, shared with the replay test so
// seeds and found crashes run as ordinary tests in every build.
//
// Each entry takes arbitrary bytes, must never crash, hang or allocate without bound, and traps
// when an answer breaks its contract (so the fuzzer reports it as a crash).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "detection/engine.h"
#include "core/types.h"
#include "core/user_rules.h"

namespace varlo::fuzz {

inline void require(bool ok) {
  if (!ok) __builtin_trap();
}

inline void require_well_formed(const std::vector<Span>& spans, std::size_t chars) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    require(spans[i].start < spans[i].end && spans[i].end <= chars);
    require(i == 0 || spans[i - 1].start <= spans[i].start);
  }
}

// An engine as a user might have set it up: dictionary words, user rules (one with a context
// group) and whitelist words that overlap ordinary findings.
inline Engine& configured_engine() {
  static Engine* engine = [] {
    auto* e = new Engine;
    e->unsure_threshold = 0.1f;
    e->dict.add("星河科技", Kind::Org);
    e->dict.add("张三", Kind::Person);
    e->dict.add("ab", Kind::Custom);
    e->dict.add("a", Kind::Custom);
    const std::vector<std::pair<std::string, Kind>> rules{
        {R"(工号[:：]?(\d{4,8}))", Kind::OtherId},
        {R"([A-Z]{2}-\d{3,})", Kind::Custom},
        {R"((?<=项目)\p{Han}{2,4})", Kind::Project},
    };
    e->set_custom_rules(rules);
    const std::vector<std::string> whitelist{"北京市", "13800000000", "有限公司", "1"};
    e->set_whitelist(whitelist);
    return e;
  }();
  return *engine;
}

// First byte: bit 0 chooses plain_text; the rest is the text (any bytes).
inline void detect(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const bool plain_text = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  auto spans = configured_engine().detect_with(text, plain_text);
  require(spans.has_value());
  require_well_formed(*spans, CharText(text).size());
}

inline void span_json(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto span = span_from_json_text(text);
  if (span) require(name(span->kind).size() > 0 && name(span->source).size() > 0);
}

// The pattern runs up to the first NUL; what follows is the sample for test_pattern and for the
// rule's findings.
inline void check_pattern(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = all.find('\0');
  const std::string_view pattern = all.substr(0, nul);
  const std::string_view sample = nul == std::string_view::npos ? std::string_view{} : all.substr(nul + 1);
  auto re = varlo::check_pattern(pattern);
  auto tested = test_pattern(pattern, sample);
  require(re.has_value() == tested.has_value());
  if (!re) return;
  require(tested->size() <= kTestPatternMaxMatches);
  const CharText ct(sample);
  std::vector<Span> found;
  if (rule_findings(UserRule{std::move(*re), Kind::Custom}, ct, found)) {
    for (const Span& s : found) require(s.start < s.end && s.end <= ct.size());
  }
}

}  // namespace varlo::fuzz
