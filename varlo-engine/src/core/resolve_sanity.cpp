// Organisation and person-name sanity tests: tell a genuine name from a word that only looks
// like one.
#include <bitset>
#include <string>
#include <unordered_set>

#include "core/public_bodies.h"
#include "core/resolve_detail.h"
#include "base/utf8.h"

namespace varlo {
namespace {

#include "core/resolve_sanity_words.inc"

constexpr U32 kFillers = U"经有接系因由在向对给被让将与和及把从据如若";
constexpr U32 kGrassrootsPrefixes[] = {U"街道", U"镇", U"乡", U"社区", U"村"};
constexpr U32 kDeptNumerals = U"一二三四五六七八九十";

char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

std::u32string lower_ascii(U32 t) {
  std::u32string out(t);
  for (char32_t& c : out) c = ascii_lower(c);
  return out;
}

// Generic names and public bodies together: the whole-text test of org_shape_ok runs up to
// fifteen times per organisation candidate, so it gets a hash set.
const std::unordered_set<std::u32string>& generic_or_public() {
  static const std::unordered_set<std::u32string> set = [] {
    std::unordered_set<std::u32string> s;
    for (U32 w : kGenericOrgNames) s.emplace(w);
    for (std::string_view w : public_bodies()) s.insert(from_utf8(w));
    return s;
  }();
  return set;
}

// The first and last characters of the entries of generic_or_public() (characters beyond the
// BMP always pass): a text that begins or ends otherwise needs no hash lookup.
struct NameEdges {
  std::bitset<0x10000> first, last;
  static bool has(const std::bitset<0x10000>& set, char32_t c) { return c >= 0x10000 || set.test(c); }
  bool may_be_name(char32_t head, char32_t tail) const { return has(first, head) && has(last, tail); }
};
const NameEdges& generic_or_public_edges() {
  static const NameEdges edges = [] {
    NameEdges e;
    for (const std::u32string& w : generic_or_public()) {
      if (w.empty()) continue;
      if (w.front() < 0x10000) e.first.set(w.front());
      if (w.back() < 0x10000) e.last.set(w.back());
    }
    return e;
  }();
  return edges;
}

// Length of the longest entry of generic_or_public().
std::size_t generic_or_public_longest() {
  static const std::size_t longest = [] {
    std::size_t n = 0;
    for (const std::u32string& w : generic_or_public()) n = std::max(n, w.size());
    return n;
  }();
  return longest;
}

constexpr std::size_t longest(std::span<const U32> words) {
  std::size_t n = 0;
  for (U32 w : words) n = std::max(n, w.size());
  return n;
}

// No department name is longer than its longest stem and longest suffix together.
constexpr std::size_t kLongestDepartment = longest(kDepartmentStems) + longest(kDepartmentSuffixes);
constexpr WordSet kDepartmentStemSet{kDepartmentStems};
constexpr std::size_t kLongestGenericName = longest(kGenericOrgNames);
constexpr std::size_t kLongestGenericRole = longest(kGenericRoles);

bool is_stem_and_suffix(U32 rest) {
  if (rest.empty() || rest.size() > kLongestDepartment || !kDepartmentStemSet.may_begin(rest[0])) return false;
  for (U32 stem : kDepartmentStems) {
    if (!rest.starts_with(stem)) continue;
    if (equals_any(rest.substr(stem.size()), kDepartmentSuffixes)) return true;
  }
  return false;
}

}  // namespace

bool is_generic_org_name(U32 t) { return t.size() <= kLongestGenericName && equals_any(t, kGenericOrgNames); }

bool english_non_name(U32 t, Source source) {
  std::vector<U32> words;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_blank_char(t[i])) ++i;
    const std::size_t from = i;
    while (i < t.size() && !is_blank_char(t[i])) ++i;
    if (i > from) words.push_back(t.substr(from, i - from));
  }
  if (words.empty()) return true;
  for (U32 w : words) {
    std::size_t a = 0, b = w.size();
    while (a < b && !utf8::is_ascii_letter(w[a])) ++a;
    while (b > a && !utf8::is_ascii_letter(w[b - 1])) --b;
    if (equals_any(lower_ascii(w.substr(a, b - a)), kNonNameEnglish)) return true;
  }
  if (source != Source::Ner) return false;
  const bool any_capital = std::any_of(t.begin(), t.end(), [](char32_t c) { return c >= 'A' && c <= 'Z'; });
  if (!any_capital) return true;
  return t.size() <= 4 && std::all_of(t.begin(), t.end(), [](char32_t c) { return c >= 'A' && c <= 'Z'; });
}

bool internal_department(U32 t) {
  U32 rest = t;
  for (int round = 0; round < 2; ++round) {
    const auto it = std::find_if(std::begin(kOwnerPrefixes), std::end(kOwnerPrefixes),
                                 [rest](U32 p) { return rest.starts_with(p) && p.size() < rest.size(); });
    if (it == std::end(kOwnerPrefixes)) break;
    rest.remove_prefix(it->size());
  }
  if (!rest.ends_with(U'部')) return is_stem_and_suffix(rest);
  // Numerals before the final 部 go (销售二部 is 销售部); the rest is copied only when short
  // enough to be a department at all.
  std::size_t n = rest.size() - 1;
  while (n > 0 && has_char(kDeptNumerals, rest[n - 1])) --n;
  if (n + 1 > kLongestDepartment) return false;
  char32_t cut[kLongestDepartment];
  std::copy_n(rest.begin(), n, cut);
  cut[n] = U'部';
  return is_stem_and_suffix(U32(cut, n + 1));
}

bool generic_org_core(U32 t) {
  std::size_t a = 0;
  while (a < t.size() && has_char(kFillers, t[a])) ++a;
  const U32 c = t.substr(a);
  if (c.empty()) return false;
  if (internal_department(c) || is_generic_org_name(c)) return true;
  for (U32 p : kGrassrootsPrefixes) {
    if (!c.starts_with(p)) continue;
    if (equals_any(c.substr(p.size()), kGrassrootsOffices)) return true;
    break;
  }
  return c.size() <= kLongestGenericRole && equals_any(c, kGenericRoles);
}

bool college_words_only(U32 t) {
  constexpr U32 kCollege = U"学院";
  if (!t.ends_with(kCollege)) return false;
  U32 rest = t.substr(0, t.size() - kCollege.size());
  while (!rest.empty()) {
    std::size_t best = 0;
    for (U32 w : kCollegeWords)
      if (w.size() > best && rest.starts_with(w)) best = w.size();
    if (best == 0) return false;
    rest.remove_prefix(best);
  }
  return true;
}

bool is_internal_college(U32 t) {
  return college_words_only(t) || (t.size() >= 2 && college_words_only(t.substr(1)));
}

bool is_public_platform(U32 t) {
  const auto same = [t](U32 p) {
    if (p.size() != t.size()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (ascii_lower(p[i]) != ascii_lower(t[i])) return false;
    return true;
  };
  return std::any_of(std::begin(kPublicPlatforms), std::end(kPublicPlatforms), same);
}

bool platform_as_employer(const Span& span, const CharText& text,
                          std::span<const std::uint64_t> person_starts) {
  const std::size_t n = text.size();
  const U32 before = chars_of(text, span.start >= 5 ? span.start - 5 : 0, span.start);
  const U32 after = chars_of(text, span.end, std::min<std::size_t>(n, span.end + 8));
  if (span.end + 1 < n && text.chars[span.end] == U'的' &&
      std::binary_search(person_starts.begin(), person_starts.end(), span.end + 1))
    return true;
  if (ends_with_any(before, kEmploymentBefore)) return true;
  if (starts_with_any(after, kEmploymentAfter)) return true;
  if (after.starts_with(U"当") && starts_with_any(after.substr(1), kEmploymentAfter)) return true;
  if (before.ends_with(U"在") && (contains(after, U"工作") || contains(after, U"上班"))) return true;
  if ((before.ends_with(U"去") || before.ends_with(U"到")) &&
      (after.starts_with(U"当") || after.starts_with(U"做") || after.starts_with(U"干")))
    return true;
  return starts_with_any(after, kRolesAfter);
}

bool org_shape_ok(const Span& span, const CharText& text) {
  const auto& names = generic_or_public();
  // Every text tried below holds the whole span and at least one more character, so a span as
  // long as the longest name already rules every one of them out.
  if (span.end - span.start >= generic_or_public_longest()) return true;
  // Whitespace between the organisation and its tail is skipped, but only this far, so a long
  // blank run after many candidates cannot make the test costly.
  constexpr std::size_t kMaxScan = 64;
  std::u32string tail;
  for (std::size_t i = span.end; i < text.size() && i < span.end + kMaxScan && tail.size() < 3; ++i)
    if (!is_blank_char(text.chars[i])) tail.push_back(text.chars[i]);
  const NameEdges& edges = generic_or_public_edges();
  std::u32string s;
  for (std::size_t k = 0; k <= 2 && k <= span.start; ++k) {
    s.assign(chars_of(text, span.start - k, span.end));
    if (!NameEdges::has(edges.first, s.front())) continue;  // no name begins here
    if (k > 0 && edges.may_be_name(s.front(), s.back()) && names.contains(s)) return false;
    for (char32_t c : tail) {
      s.push_back(c);
      if (edges.may_be_name(s.front(), c) && names.contains(s)) return false;
    }
  }
  return true;
}

bool english_non_name(std::string_view t, Source source) { return english_non_name(from_utf8(t), source); }
bool generic_org_core(std::string_view t) { return generic_org_core(from_utf8(t)); }
bool internal_department(std::string_view t) { return internal_department(from_utf8(t)); }
bool college_words_only(std::string_view t) { return college_words_only(from_utf8(t)); }
bool is_internal_college(std::string_view t) { return is_internal_college(from_utf8(t)); }
bool is_public_platform(std::string_view t) { return is_public_platform(from_utf8(t)); }

ResolveWordLists resolve_word_lists() {
  return {kNonNameEnglish, kGenericOrgNames, kGrassrootsOffices, kGenericRoles,
          kDepartmentStems, kOwnerPrefixes, kCollegeWords, kPublicPlatforms};
}

}  // namespace varlo
