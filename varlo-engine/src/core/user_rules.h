// user_rules.h — the user's own regular-expression rules: checking, testing and their findings.
//
// Every user pattern passes `check_pattern`, which compiles it (at most 1 MiB compiled) and
// refuses patterns that match the empty text or a long stretch of ordinary prose. The answer is
// the compiled expression, or the short Chinese message the page shows next to the rule.
// User patterns run with tight PCRE2 limits: where a pattern exceeds them, that start position is
// skipped and the scan goes on, so detection never stalls and the pattern's matches elsewhere in
// the text are kept.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "core/types.h"

namespace varlo {

inline constexpr std::size_t kUserRuleSizeLimit = 1'048'576;
inline constexpr std::size_t kUserRuleProbeMaxChars = 14;
inline constexpr std::size_t kTestPatternMaxMatches = 50;
inline constexpr std::string_view kProbeSentence = "这是一段普通的中文句子，包含 abc 和 123。";

// A compiled rule of the engine: its expression and the kind its findings get.
struct UserRule {
  Regex re;
  Kind kind;
};

// The compiled pattern, or one of "写法有误：<compiler message>", "这条规则能匹配空内容，请写得具体一些",
// "这条规则太宽泛，会把大段普通文字也替换掉".
std::expected<Regex, std::string> check_pattern(std::string_view pattern);

// The texts the pattern finds in `sample` (the first group's text where the pattern has a group
// that took part), at most 50, found as detection finds them (failing positions skipped); or
// check_pattern's message.
std::expected<std::vector<std::string>, std::string> test_pattern(std::string_view pattern,
                                                                  std::string_view sample);

// Appends the rule's findings in `text` (the first group's range when it took part and lies in
// the match, else the whole match; empty ranges skipped) with source User. Start positions where
// the pattern exceeded its limits are skipped; the answer is false when there was any, so the
// caller can log it once for the rule and the text.
bool rule_findings(const UserRule& rule, const CharText& text, std::vector<Span>& out);

}  // namespace varlo
