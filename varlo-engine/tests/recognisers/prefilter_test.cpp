// Built-in patterns that declare a literal prefilter must find exactly what the plain pattern
// finds. The patterns are collected as the recognisers compile them, so a new prefilter is
// checked without being listed here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "../bench/text_corpus.h"
#include "detection/engine.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo {
namespace {

std::string describe(const std::vector<RegexMatch>& all, std::string_view text) {
  std::string out;
  for (const RegexMatch& m : all) {
    for (std::size_t g = 0; g < m.size(); ++g) {
      if (auto r = m.group(g)) out.append(std::to_string(r->begin)).append("-").append(std::to_string(r->end));
      out.push_back(',');
    }
    out.append(m.str(text)).push_back('\n');
  }
  return out;
}

// Random text built from pieces of the pattern itself (its runs of non-ASCII characters, each
// character, ASCII letters and digits) and some common filler, so that matches, near misses and
// literals without a match all turn up often.
std::string text_from_pattern(std::string_view pattern, std::uint64_t seed) {
  std::vector<std::string> tokens = {" ", "\n", "\t", "1", "23", "2023", "123456", "13800138000",
                                     "：", "，", "。", "、", "张", "王伟", "某", "的", "在", "A", "x"};
  std::string run;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::size_t n = utf8::seq_len(static_cast<unsigned char>(pattern[i]));
    const std::string ch(pattern.substr(i, n));
    if (n > 1) {
      run += ch;
      tokens.push_back(ch);
    } else {
      if (!run.empty()) tokens.push_back(std::exchange(run, {}));
      if (std::isalnum(static_cast<unsigned char>(ch[0])) || ch == "-" || ch == ".") tokens.push_back(ch);
    }
    i += n;
  }
  if (!run.empty()) tokens.push_back(run);
  corpus::Lcg r(seed);
  std::string text;
  for (int i = 0; i < 20000; ++i) text += r.pick(tokens);
  return text;
}

// A pattern's own seed: the order patterns are compiled in depends on which of the engine's
// threads reaches a recogniser first and on the tests that ran before, and its text must not.
std::uint64_t seed_of(std::string_view pattern) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (const char c : pattern) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

TEST(Prefilter, EveryPrefilteredBuiltinMatchesLikeThePlainPattern) {
  {
    // One detection of each kind compiles every recogniser's patterns.
    Engine engine;
    const std::string sample = corpus::mixed_text(32 * 1024);
    ASSERT_TRUE(engine.detect_with(sample, true).has_value());
    ASSERT_TRUE(engine.detect_with(sample, false).has_value());
  }
  const std::string mixed = corpus::mixed_text(256 * 1024);
  std::vector<std::string> seen;
  for (const Regex::PrefilteredPattern& p : Regex::prefiltered_builtins()) {
    if (std::find(seen.begin(), seen.end(), p.pattern) != seen.end()) continue;
    seen.push_back(p.pattern);
    Regex::Options opts;
    opts.caseless = p.caseless;
    const Regex plain = *Regex::compile(p.pattern, opts);
    const Regex filtered = Regex::builtin(p.pattern, p.prefilter, p.caseless);
    for (const std::string& text : {mixed, text_from_pattern(p.pattern, seed_of(p.pattern))}) {
      ASSERT_EQ(describe(filtered.find_all(text), text), describe(plain.find_all(text), text))
          << p.pattern;
    }
  }
}

}  // namespace
}  // namespace varlo
