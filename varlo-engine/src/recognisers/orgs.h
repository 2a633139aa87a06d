// orgs.h — organisation names by their suffixes, and the built-in organisation list.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/matcher.h"
#include "base/regex.h"
#include "core/types.h"

namespace varlo::orgs {

// The suffix-rule findings (source Rule) in the order found, then, when `use_gazetteer`, the
// matches of the built-in organisation list (source Dict) in text order.
std::vector<Span> detect(const CharText& text, bool use_gazetteer);

// Names built from a run of name characters that ends in an organisation suffix (公司, 银行,
// 医院, 法院, 局 ...), trimmed at the front and put through the rejection tests: kind Org,
// source Rule, in the order emitted. One pass of the organisation pattern; the rest of the work
// is bounded by the length of each candidate.
std::vector<Span> suffix_rule(const CharText& text);

// The organisation pattern (engine dialect): 2 to 24 name characters taken lazily and a suffix,
// then any number of runs of up to 12 name characters that end in a suffix.
const std::string& pattern();
// The pattern's non-overlapping leftmost-first matches over the whole text, as byte ranges: the
// same as a scan from the start, but only positions within reach of a suffix are tried, so a
// text without suffixes costs one pass over its characters.
std::vector<ByteRange> pattern_matches(const CharText& text);

// The built-in list of well-known organisation names and short names, compiled into one
// leftmost-longest matcher that ignores ASCII case. `names[m.pattern]` is the name of a match.
struct Gazetteer {
  std::vector<std::string_view> names;  // in list order; a name may stand twice
  Matcher matcher;
};
const Gazetteer& gazetteer();

// The list's matches as spans (kind Org, source Dict) in text order. A name that begins with an
// ASCII letter or digit is not reported where an ASCII letter or digit touches either side.
std::vector<Span> gazetteer_spans(const CharText& text);

// The word lists of the suffix rule, in their stored order (exposed for tests).
const std::vector<std::string_view>& suffixes();       // 112
const std::vector<std::string_view>& lead_words();     // 135
const std::vector<std::string_view>& generic_names();  // 47
const std::vector<std::string_view>& generic_stems();  // 150

}  // namespace varlo::orgs
