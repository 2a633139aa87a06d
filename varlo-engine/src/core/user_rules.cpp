/*
 * Compiles and vets user patterns, then runs them over a sample for preview or a prepared text for
 * findings. Preview vets its pattern again on each call, while detection takes an expression
 * already compiled.
 */
#include "core/user_rules.h"

#include "base/utf8.h"

namespace varlo {
namespace {

std::string last_line_trimmed(std::string_view s) {
  // Trimming before the search keeps a trailing line feed from leaving an empty last line.
  s = utf8::trim(s);
  const std::size_t nl = s.rfind('\n');
  if (nl != std::string_view::npos) s = s.substr(nl + 1);
  return std::string(utf8::trim(s));
}

// The range a match reports: the first group when it took part and lies inside the match.
ByteRange reported_range(const RegexMatch& m) {
  if (m.size() > 1) {
    // A group in a lookahead can lie outside the match: `a(?=(b))` on "ab" matches [0, 1) with
    // group [1, 2), so the whole match is reported.
    if (auto g = m.group(1); g && g->begin >= m.begin() && g->end <= m.end()) return *g;
  }
  return ByteRange{m.begin(), m.end()};
}

}  // namespace

std::expected<Regex, std::string> check_pattern(std::string_view pattern) {
  Regex::Options opts;
  opts.max_compiled_size = kUserRuleSizeLimit;
  opts.user = true;
  auto re = Regex::compile(pattern, opts);
  if (!re) return std::unexpected("写法有误：" + last_line_trimmed(re.error()));
  if (re->find("").has_value()) return std::unexpected("这条规则能匹配空内容，请写得具体一些");
  if (auto m = re->find(kProbeSentence)) {
    // Only the first match is measured, in characters: 14 pass, 15 are refused.
    if (utf8::count(m->str(kProbeSentence)) > kUserRuleProbeMaxChars)
      return std::unexpected("这条规则太宽泛，会把大段普通文字也替换掉");
  }
  return std::move(*re);
}

std::expected<std::vector<std::string>, std::string> test_pattern(std::string_view pattern,
                                                                  std::string_view sample) {
  auto re = check_pattern(pattern);
  if (!re) return std::unexpected(re.error());
  const std::string text = utf8::repair(sample);
  std::vector<std::string> out;
  auto scanner = re->scan(text);
  while (out.size() < kTestPatternMaxMatches) {
    auto m = scanner.next();
    if (!m) break;
    const std::size_t g = re->capture_count() > 0 && m->took_part(1) ? 1 : 0;
    out.emplace_back(m->str(text, g));
  }
  return out;
}

bool rule_findings(const UserRule& rule, const CharText& text, std::vector<Span>& out) {
  auto scanner = rule.re.scan(text.text);
  while (auto m = scanner.next()) {
    const ByteRange r = reported_range(*m);
    if (r.begin == r.end) continue;
    // The scanner counts bytes: after a leading 号 (three bytes), [3, 5) becomes characters [1, 3).
    out.push_back(Span{text.char_at(r.begin), text.char_at(r.end), rule.kind, Source::User});
  }
  // Findings already appended stay in `out` even when this is false.
  return scanner.failed().empty();
}

}  // namespace varlo
