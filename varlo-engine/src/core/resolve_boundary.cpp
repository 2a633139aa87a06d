// Boundary fixes and address tails: move the edges of organisations and addresses by looking at
// the text around them, after overlap resolution has chosen its spans.
#include <set>

#include "base/regex.h"
#include "core/resolve_detail.h"
#include "base/utf8.h"

namespace varlo {
namespace {

#include "core/resolve_boundary_words.inc"

constexpr U32 kConnectives = U"的是在和与及或说给了把被让从到至往来去于向对为由经将";
constexpr U32 kTailStops = U"，。、；：！？,.;:的是和与及在于由向给为把被";
constexpr U32 kUnitTimeChars = U"年月日时分秒元万亿岁人个次天周米%％:：.，,";
constexpr U32 kListPunct = U"，,。；;";
constexpr U32 kUnitEndings = U"号楼栋幢座区元层室铺房户";
constexpr U32 kChineseNumerals = U"一二三四五六七八九十";

// How far one boundary fix can move an edge in total: start back by at most 3 (tribunal) + 15
// (colon label) + 7 (city and province), end forward by at most 16 (committee) + 4 (tail word).
constexpr std::uint64_t kFixMargin = 32;

const Regex& road_number_re() {
  static const Regex re = Regex::builtin(R"((?:路|街|大街|大道|巷|弄)\s*[0-9]+\s*号)");
  return re;
}
const Regex& committee_re() {
  static const Regex re =
      Regex::builtin(R"(^\p{Han}{2,8}?(?:社区|村)(?:居民委员会|居委会|村民委员会|村委会)?)");
  return re;
}
const Regex& address_tail_re() {
  static const Regex re = Regex::builtin(
      R"(^[ \u{3000}]?(?:[\p{Han}·]{0,16}?)(?:[ \u{3000}]?(?:[A-Za-z]?[0-9]+[A-Za-z]?(?:[-－][0-9A-Za-z]+){0,3}(?:号楼|号院|栋|幢|座|区|单元|层|楼|室|号|铺|房|户)?|[A-Za-z](?:区|座|栋)|[一二三四五六七八九十]{1,2}(?:楼|层)))+)");
  return re;
}
const Regex& admin_only_re() {
  static const Regex re =
      Regex::builtin(R"(^(?:[\p{Han}]{1,7}?(?:省|自治区|市|地区|自治州|州|盟|区|县|旗|街道|镇|乡))+$)");
  return re;
}
const Regex& provincial_body_re() {
  static const Regex re = Regex::builtin(
      R"(^(?:北京|天津|上海|重庆|河北|山西|辽宁|吉林|黑龙江|江苏|浙江|安徽|福建|江西|山东|河南|湖北|湖南|广东|海南|四川|贵州|云南|陕西|甘肃|青海|台湾|内蒙古|广西|西藏|宁夏|新疆)(?:省|市|自治区|壮族自治区|回族自治区|维吾尔自治区)?(?:人民政府|人大常委会|政府|[\p{Han}]{1,10}厅|省委[\p{Han}]{0,4}部)$)");
  return re;
}

// Number of characters of an anchored match of `re` at the start of `window`, 0 for none.
std::size_t anchored_chars(const Regex& re, U32 window) {
  const std::string w = to_utf8(window);
  const auto m = re.find(w);
  if (!m || m->begin() != 0) return 0;
  return utf8::count(w.substr(0, m->end()));
}

bool is_connective(char32_t c) { return has_char(kConnectives, c); }

IntervalIndex index_of(const std::vector<Span>& spans, std::uint64_t margin) {
  std::vector<IntervalIndex::Item> items;
  items.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) items.push_back({spans[i].start, spans[i].end, i});
  return IntervalIndex(std::move(items), margin);
}

struct Fixer {
  std::vector<Span>& spans;
  const CharText& text;
  IntervalIndex index;

  // True when a span other than `self` overlaps [lo, hi) and `blocks` its kind.
  template <class Blocks>
  bool blocked(std::size_t self, std::uint64_t lo, std::uint64_t hi, Blocks blocks) const {
    return index.any(lo, hi, [&](std::size_t j) {
      const Span& o = spans[j];
      return j != self && o.start < hi && o.end > lo && blocks(o.kind);
    });
  }
  static bool hard(Kind k) { return !is_yielding(k); }
  static bool any_kind(Kind) { return true; }

  U32 t(std::size_t i) const { return chars_of(text, spans[i].start, spans[i].end); }

  void road_number(std::size_t i) {
    Span& s = spans[i];
    if (s.kind != Kind::Org || s.source == Source::User) return;
    // The pattern needs a 号 after an ASCII digit.
    const U32 org = t(i);
    const std::size_t hao = org.rfind(U'号');
    if (hao == U32::npos || std::none_of(org.begin(), org.begin() + hao, utf8::is_ascii_digit)) return;
    if (road_number_re().is_match(to_utf8(org))) s.kind = Kind::Address;
  }

  void suffix_trail(std::size_t i) {
    Span& s = spans[i];
    const U32 org = t(i);
    for (U32 suf : kOrgSuffixes) {
      const std::size_t at = org.rfind(suf);
      if (at == U32::npos) continue;
      const std::size_t trailing = org.size() - (at + suf.size());
      if ((trailing == 1 || trailing == 2) && !ends_with_any(org, kOrgSuffixes) &&
          s.end < text.size() && utf8::is_han(text.chars[s.end]))
        s.end = s.start + at + suf.size();
      return;
    }
  }

  void committee(std::size_t i) {
    Span& s = spans[i];
    if (!ends_with_any(t(i), kGrassrootsEndings)) return;
    const std::uint64_t to = std::min<std::uint64_t>(text.size(), s.end + 16);
    const std::size_t n = anchored_chars(committee_re(), chars_of(text, s.end, to));
    if (n > 0 && !blocked(i, s.end, s.end + n, hard)) s.end += n;
  }

  void tail_word(std::size_t i) {
    Span& s = spans[i];
    const U32 next = chars_of(text, s.end, std::min<std::uint64_t>(text.size(), s.end + 4));
    for (U32 w : kAddressTailWords) {
      if (!next.starts_with(w)) continue;
      if (!blocked(i, s.end, s.end + w.size(), hard)) s.end += w.size();
      return;
    }
  }

  void tribunal(std::size_t i) {
    Span& s = spans[i];
    if (s.start == 0 || !t(i).ends_with(U"法庭")) return;
    std::uint64_t p = s.start;
    while (s.start - p < 3 && p > 0) {
      const char32_t c = text.chars[p - 1];
      if (!utf8::is_han(c) || c == U'院' || is_connective(c)) break;
      --p;
    }
    if (p == s.start || p == 0 || text.chars[p - 1] != U'院') return;
    if (!blocked(i, p, s.start, any_kind)) s.start = p;
  }

  void colon_label(std::size_t i) {
    Span& s = spans[i];
    if (s.start == 0) return;
    std::uint64_t r = s.start;
    while (s.start - r < 15 && r > 0 && utf8::is_han(text.chars[r - 1])) --r;
    if (r == s.start || r <= 2) return;
    const char32_t colon = text.chars[r - 1];
    if (colon != U'：' && colon != U':') return;
    const U32 label = chars_of(text, r >= 6 ? r - 6 : 0, r - 1);
    if (!ends_with_any(label, kColonLabels)) return;
    const auto blocks = [](Kind k) {
      return k != Kind::Address && k != Kind::Org && k != Kind::Number && k != Kind::Region;
    };
    if (!blocked(i, r, s.start, blocks)) s.start = r;
  }

  // The k characters before `s` (k = 3 or 4) form a city name that may be taken in.
  bool city_prefix(std::uint64_t s, std::uint64_t k) const {
    if (k > s) return false;
    const U32 city = chars_of(text, s - k, s);
    if (!(city.back() == U'市' || (k == 3 && city.back() == U'州'))) return false;
    for (char32_t c : city)
      if (!utf8::is_han(c) || is_connective(c)) return false;
    if (s - k == 0) return true;
    const char32_t before = text.chars[s - k - 1];
    return !utf8::is_han(before) || is_connective(before) || before == U'区' || before == U'省';
  }

  void city_province(std::size_t i) {
    Span& sp = spans[i];
    const std::uint64_t s = sp.start;
    if (s <= 2 || !utf8::is_han(text.chars[s - 1])) return;
    const U32 head = t(i).substr(0, 3);
    if (has_char(head, U'市') || has_char(head, U'省')) return;
    std::uint64_t p;
    if (city_prefix(s, 3)) {
      p = s - 3;
    } else if (city_prefix(s, 4)) {
      p = s - 4;
    } else {
      return;
    }
    const auto plain_han = [this](std::uint64_t at) {
      return utf8::is_han(text.chars[at]) && !is_connective(text.chars[at]);
    };
    if (p >= 3 && text.chars[p - 1] == U'省' && plain_han(p - 3) && plain_han(p - 2) &&
        (p == 3 || !utf8::is_han(text.chars[p - 4]) || is_connective(text.chars[p - 4])))
      p -= 3;
    if (!blocked(i, p, s, any_kind)) sp.start = p;
  }

  void fix(std::size_t i) {
    road_number(i);
    if (spans[i].kind == Kind::Address) {
      tail_word(i);
      return;
    }
    if (spans[i].kind != Kind::Org) return;
    if (spans[i].source != Source::User) suffix_trail(i);
    committee(i);
    tribunal(i);
    colon_label(i);
    city_province(i);
  }
};

// False when address_tail_re cannot match at the start of `w`: a match begins, after at most a
// blank, sixteen Han characters or middle dots and another blank, with a Latin letter, a digit
// or a Chinese numeral. Every character from U+2E80 up counts as Han here, more than the
// pattern's class, so a true answer only means the pattern has to decide.
bool may_have_tail(U32 w) {
  const auto blank = [](char32_t c) { return c == U' ' || c == U'\u3000'; };
  const auto opener = [](char32_t c) { return utf8::is_ascii_alnum(c) || has_char(kChineseNumerals, c); };
  const std::size_t n = w.size();
  std::size_t i = 0;
  if (i < n && blank(w[i])) ++i;
  for (std::size_t han = 0; i < n; ++han, ++i) {
    const char32_t c = w[i];
    if (opener(c) || (blank(c) && i + 1 < n && opener(w[i + 1]))) return true;
    if (han == 16 || (c < 0x2E80 && c != U'·')) return false;
  }
  return false;
}

// One step of an address tail from `e`: the new end, or `e` itself when the tail stops.
std::uint64_t tail_step(const CharText& text, std::uint64_t e, const IntervalIndex& hard) {
  const std::uint64_t to = std::min<std::uint64_t>(text.size(), e + 30);
  const U32 window = chars_of(text, e, to);
  if (!may_have_tail(window)) return e;
  const std::size_t n = anchored_chars(address_tail_re(), window);
  if (n == 0) return e;
  const U32 m = window.substr(0, n);
  const auto first_alnum = std::find_if(m.begin(), m.end(), [](char32_t c) { return utf8::is_ascii_alnum(c); });
  const U32 p = m.substr(0, static_cast<std::size_t>(first_alnum - m.begin()));
  for (char32_t c : p)
    if (has_char(kTailStops, c)) return e;
  const bool numbered_floor = m.size() >= 2 && (m.back() == U'楼' || m.back() == U'层') &&
                              has_char(kChineseNumerals, m[m.size() - 2]);
  if (first_alnum == m.end() && !numbered_floor) return e;
  const std::uint64_t e2 = e + n;
  if (e2 < text.size()) {
    const char32_t c = text.chars[e2];
    if (utf8::is_ascii_digit(c)) return e;
    if (has_char(kUnitTimeChars, c)) {
      const bool listed = han_count(p) > 1 && has_char(kListPunct, c);
      if (!listed && !has_char(kUnitEndings, m.back())) return e;
    }
  }
  if (hard.any(e, e2, [](std::size_t) { return true; })) return e;
  return e2;
}

}  // namespace

// Whether `t` splits into pieces of 1 to 7 non-ASCII characters each followed by a division
// word. That language holds admin_only_re's (Han is never ASCII), so a false answer spares the
// pattern, whose nested repeats backtrack at length on every long address that is no match.
bool may_be_admin_only(U32 t) {
  static constexpr U32 kDivisions[] = {U"省", U"自治区", U"市", U"地区", U"自治州", U"州", U"盟",
                                       U"区", U"县",   U"旗",     U"街道", U"镇",   U"乡"};
  const std::size_t n = t.size();
  if (n == 0) return false;
  std::vector<bool> reach(n + 1, false);
  reach[0] = true;
  for (std::size_t i = 0; i < n; ++i) {
    if (!reach[i]) continue;
    for (std::size_t p = i + 1; p <= i + 7 && p <= n && t[p - 1] >= 0x80; ++p)
      for (U32 d : kDivisions)
        if (t.substr(p).starts_with(d)) reach[p + d.size()] = true;
  }
  return reach[n];
}

bool is_admin_only(std::string_view t) {
  return may_be_admin_only(from_utf8(t)) && admin_only_re().full_match(t);
}
bool is_provincial_body(std::string_view t) {
  // Every alternative of the pattern ends in 府, 会, 厅 or 部; most organisations end otherwise.
  const bool may = t.ends_with("府") || t.ends_with("会") || t.ends_with("厅") || t.ends_with("部");
  return may && provincial_body_re().full_match(t);
}

void boundary_fixes(std::vector<Span>& spans, const CharText& text) {
  Fixer fixer{spans, text, index_of(spans, kFixMargin)};
  for (std::size_t i = 0; i < spans.size(); ++i) fixer.fix(i);
}

void address_tails(std::vector<Span>& spans, const CharText& text) {
  // Spans of hard kinds neither move nor disappear here (an address never runs over one), so
  // one index of them answers every overlap test exactly.
  std::vector<IntervalIndex::Item> hard_items;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (!is_yielding(spans[i].kind)) hard_items.push_back({spans[i].start, spans[i].end, i});
  const IntervalIndex hard(std::move(hard_items), 0);

  // Live spans by current start, so the spans inside an extended address are found directly.
  // The list arrives sorted by start, so (start, index) pairs in list order are sorted; the
  // few spans whose start moves leave that vector for a small set. Within one extension the
  // spans found are judged each on its own, so visiting the two in turn changes nothing.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_start;
  by_start.reserve(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) by_start.emplace_back(spans[i].start, i);
  std::vector<bool> in_vector(spans.size(), true);
  std::set<std::pair<std::uint64_t, std::size_t>> moved_by_start;
  std::vector<bool> removed(spans.size(), false);

  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (removed[i] || spans[i].kind != Kind::Address) continue;
    std::uint64_t e = spans[i].end;
    for (std::uint64_t next = tail_step(text, e, hard); next != e; next = tail_step(text, e, hard))
      e = next;
    if (e == spans[i].end) continue;
    spans[i].end = e;
    const std::uint64_t s0 = spans[i].start;
    // What becomes of span j (the extended address aside): kept, removed, or cut to start at e.
    enum class Fate { Keep, Remove, Move };
    const auto fate = [&](std::size_t j) {
      const Span& o = spans[j];
      if (j != i && is_yielding(o.kind) && o.end <= e) return Fate::Remove;
      if (j != i && o.kind != Kind::Address && o.start < e && o.end > e) return Fate::Move;
      return Fate::Keep;
    };
    std::vector<std::pair<std::uint64_t, std::size_t>> moved;
    for (auto it = std::lower_bound(by_start.begin(), by_start.end(), std::pair<std::uint64_t, std::size_t>{s0, 0});
         it != by_start.end() && it->first <= e; ++it) {
      const std::size_t j = it->second;
      if (!in_vector[j]) continue;
      const Fate f = fate(j);
      if (f == Fate::Keep) continue;
      in_vector[j] = false;
      if (f == Fate::Remove) {
        removed[j] = true;
      } else {
        spans[j].start = e;
        moved.emplace_back(e, j);
      }
    }
    for (auto it = moved_by_start.lower_bound({s0, 0}); it != moved_by_start.end() && it->first <= e;) {
      const std::size_t j = it->second;
      const Fate f = fate(j);
      if (f == Fate::Keep) {
        ++it;
        continue;
      }
      if (f == Fate::Remove) {
        removed[j] = true;
      } else {
        spans[j].start = e;
        moved.emplace_back(e, j);
      }
      it = moved_by_start.erase(it);
    }
    moved_by_start.insert(moved.begin(), moved.end());
  }
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (!removed[i] && spans[i].start < spans[i].end) spans[w++] = spans[i];
  spans.resize(w);
}

}  // namespace varlo
