// Overlap resolution. The stages run in a fixed order, each on the result of the one before;
// the filters, sanity tests and boundary passes they call live in resolve_*.cpp.
#include "core/resolve.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

#include "core/public_bodies.h"
#include "base/regex.h"
#include "core/resolve_detail.h"
#include "base/utf8.h"

namespace varlo {

std::size_t han_count(U32 t) {
  return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), utf8::is_han));
}

std::string to_utf8(U32 t) { return utf8::encode(t); }

std::u32string from_utf8(std::string_view s) {
  const std::vector<char32_t> v = utf8::decode(s);
  return std::u32string(v.begin(), v.end());
}

IntervalIndex::IntervalIndex(std::vector<Item> items, std::uint64_t margin) : items_(std::move(items)) {
  for (Item& it : items_) {
    it.start = it.start > margin ? it.start - margin : 0;
    it.end += margin;
  }
  const auto by_start = [](const Item& a, const Item& b) { return a.start < b.start; };
  // Often built from a list sorted by start, which widening keeps sorted.
  if (!std::is_sorted(items_.begin(), items_.end(), by_start))
    std::stable_sort(items_.begin(), items_.end(), by_start);
  reach_.reserve(items_.size());
  std::uint64_t m = 0;
  for (const Item& it : items_) reach_.push_back(m = std::max(m, it.end));
}

namespace {

// Owner map entries: the index of the kept span holding a character. Kept spans are disjoint
// and non-empty, so there are fewer of them than characters (below 2^32 - 1), and 32 bits
// halve the largest allocation of resolution.
using Owner = std::uint32_t;
constexpr Owner kFree = 0xFFFFFFFF;

constexpr U32 kTailStopWords[] = {U"处方", U"处理", U"处置", U"处分", U"处罚", U"处长", U"处于",
                                  U"处在", U"科长", U"科研", U"科技", U"科学", U"科目", U"室内",
                                  U"室外", U"室长", U"股份", U"股东", U"股票", U"股权", U"股长"};
constexpr U32 kTailStopChars = U"的了在是和与及对把被由向给将等也就都又还并但";
constexpr U32 kAddressMarkers[] = {U"省", U"市", U"区", U"县", U"镇", U"乡", U"村",
                                   U"街", U"道", U"路", U"巷", U"弄", U"小区", U"大厦",
                                   U"广场", U"花园", U"公寓", U"社区", U"苑"};
constexpr WordSet kAddressMarkerSet{kAddressMarkers};
constexpr U32 kHouseNumberForbidden = U"元年月日米平岁人个万次天号层楼期届";

const Regex& department_tail_re() {
  static const Regex re = Regex::builtin(R"(^[\p{Han}]{1,8}?(?:处|科|室|股|院区|分院|病区))");
  return re;
}

// False when department_tail_re cannot match at the start of `w`: one to eight Han characters
// (here anything from U+2E80 up) and then a unit word, which begins with one of 处科室股院分病.
bool may_have_department_tail(U32 w) {
  for (std::size_t j = 1; j <= 8 && j < w.size(); ++j) {
    if (w[j - 1] < 0x2E80) return false;
    if (has_char(U"处科室股院分病", w[j])) return true;
  }
  return false;
}

// Unicode Alphabetic or Numeric. The pattern's answer for each BMP character is remembered
// (0 unknown, 1 no, 2 yes): addresses start with the same few thousand characters over and
// over. Racing threads store the same answer, so relaxed order is enough.
bool is_alnum(char32_t c) {
  static const Regex re = Regex::builtin(R"(^[\p{Alphabetic}\p{N}])");
  static std::array<std::atomic<std::uint8_t>, 0x10000> known{};
  if (c < 0x80) return utf8::is_ascii_alnum(c);
  std::atomic<std::uint8_t>* slot = c < known.size() ? &known[c] : nullptr;
  if (slot != nullptr) {
    if (const std::uint8_t k = slot->load(std::memory_order_relaxed); k != 0) return k == 2;
  }
  std::string s;
  utf8::append(s, c);
  const bool yes = re.is_match(s);
  if (slot != nullptr) slot->store(yes ? 2 : 1, std::memory_order_relaxed);
  return yes;
}

constexpr int priority_of(Kind kind, Source source) {
  switch (kind) {
    case Kind::Phone: case Kind::IdNumber: case Kind::BankCard: case Kind::Email:
    case Kind::CreditCode: case Kind::TaxId: case Kind::Invoice: case Kind::Policy:
    case Kind::MedicalNo: case Kind::SocialCard: case Kind::Vin: case Kind::EngineNo:
    case Kind::PropertyCert: case Kind::Permit: case Kind::Postcode: case Kind::LawyerLicense:
    case Kind::BizRegNo:
      return 5;
    case Kind::Landline: case Kind::LicensePlate: case Kind::Passport: case Kind::Ip:
    case Kind::WeChat: case Kind::QQ: case Kind::CaseNo: case Kind::OtherId: case Kind::Url:
    case Kind::DocNo: case Kind::Position: case Kind::Project: case Kind::Product:
    case Kind::Account: case Kind::Custom:
      return 4;
    case Kind::Money: case Kind::Date: case Kind::Age: case Kind::Ethnicity: case Kind::Health:
    case Kind::Brand: case Kind::Domain:
      return 3;
    case Kind::Org:
      return source == Source::Ner ? 1 : 3;
    case Kind::Address:
      return 2;
    case Kind::Person:
      return source == Source::Rule ? 2 : 1;
    case Kind::Number: case Kind::Region:
      return 0;
  }
  return 0;
}

// priority_of for every kind and source, looked up once per candidate and pass.
constexpr std::size_t kSourceCount = 5;
constexpr auto kPriorities = [] {
  std::array<std::uint8_t, kKindCount * kSourceCount> t{};
  for (std::size_t k = 0; k < kKindCount; ++k)
    for (std::size_t so = 0; so < kSourceCount; ++so)
      t[k * kSourceCount + so] = static_cast<std::uint8_t>(priority_of(static_cast<Kind>(k), static_cast<Source>(so)));
  return t;
}();

int span_priority(const Span& s) {
  return kPriorities[static_cast<std::size_t>(s.kind) * kSourceCount + static_cast<std::size_t>(s.source)];
}

// --- stages 1 to 5: repair edges and drop implausible candidates ---------------------------

// Stages 1 to 3 while the working list is copied from the candidates: the party prefix goes,
// entity-model spans are cut at tabs (the pieces after the first tab follow the whole list)
// and every span is trimmed. Kept apart from the plausibility tests, whose text reads would
// otherwise stall each copy step on its own cache misses.
void strip_person_prefix(std::vector<Span>& spans, const CharText& text);

// Words said just before a name and easily read into it: where a place or organisation is
// (隔壁李记牛肉面, 楼下华联超市, and 对面华联超市 read from 面 on) and a party's role (公诉机关
// 北京市…人民检察院).
constexpr U32 kWordsBeforeName[] = {U"隔壁", U"对面", U"旁边", U"楼下", U"楼上", U"附近", U"公诉机关"};
// Verbs of moving someone to a post or on a trip, of hiring a firm again and of handing a paper
// on: the words up to them are the one who acts and what is done (柴总调任集团战略投资部,
// 经部门负责人审批后报人力资源部, 审议利润分配方案和续聘会计师事务所), the organisation comes after them.
constexpr U32 kPostVerbs[] = {U"调任", U"调往", U"调入", U"调至", U"借调", U"派驻",
                              U"入职", U"出差", U"续聘", U"后报"};
// 据中国气象局消息: "according to" before a name.
constexpr U32 kPrepositionsBefore = U"据";
// Verbs of taking or going, and 系 of court records (送克拉玛依市中心医院, 送往…, 跑昆山市…,
// 系盐城市…幼儿园): no name begins with one of them and then a place named within its first six
// characters.
constexpr U32 kGoingVerbs = U"送去到往在系跑寄飞搬";
constexpr U32 kDivisionChars = U"省市县州区";

// The characters a span must begin with for a word above to be found at its start, and the
// first characters of the verbs looked for inside it: nearly every candidate is dismissed by a
// look at these.
struct LeadChars {
  std::bitset<0x10000> first, post_verb;  // bits: the tables stay in the cache
  LeadChars() {
    const auto mark = [](std::bitset<0x10000>& set, U32 chars) {
      for (char32_t c : chars) set[c] = true;
    };
    for (U32 w : kWordsBeforeName) mark(first, w);
    for (U32 w : kPostVerbs) mark(first, w);  // cut in two, the verb's second character leads
    for (U32 w : kPostVerbs) post_verb[w[0]] = true;
    mark(first, kGoingVerbs);
    mark(first, kPrepositionsBefore);
  }
  bool may_begin(U32 t) const {
    return (t.size() >= 2 && (t[1] == U'（' || t[1] == U'(')) || (t[0] < 0x10000 && first[t[0]]);
  }
};

// How many characters at the start of the organisation or address [start, end) are a word
// before its name rather than part of it.
std::size_t words_before_name(const CharText& text, std::uint64_t start, std::uint64_t end) {
  static const LeadChars leads;
  const U32 t = chars_of(text, start, end);
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] >= 0x10000 || !leads.post_verb[t[i]]) continue;
    for (U32 w : kPostVerbs)
      if (t.substr(i).starts_with(w) && t.size() >= i + w.size() + 2) return i + w.size();
  }
  if (!leads.may_begin(t)) return 0;
  // The word may also begin before the span (对|面华联超市, 调|任集团…).
  const auto word_at_start = [&](U32 w) -> std::size_t {
    for (std::size_t k = 0; k < w.size() && k <= start; ++k) {
      const std::size_t in = w.size() - k;  // characters of the word inside the span
      if (t.size() >= in + 3 && t.starts_with(w.substr(k)) && chars_of(text, start - k, start) == w.substr(0, k))
        return in;
    }
    return 0;
  };
  for (U32 w : kWordsBeforeName)
    if (const std::size_t n = word_at_start(w)) return n;
  for (U32 w : kPostVerbs)
    if (const std::size_t n = word_at_start(w)) return n;
  // 马  强（宁夏塞上粮油配送中心）: one character before a bracketed name is the end of the word
  // before it, and the brackets only set the name off.
  if (t.size() >= 7 && utf8::is_han(t[0]) && (t[1] == U'（' || t[1] == U'(') &&
      (t.back() == U'）' || t.back() == U')') && t.find_first_of(U"（()）", 2) == t.size() - 1)
    return 2;
  if (t.size() >= 5 && has_char(kPrepositionsBefore, t[0])) return 1;
  if (t.size() >= 5 && has_char(kGoingVerbs, t[0]) && utf8::is_han(t[1]) &&
      std::any_of(t.begin() + 1, t.begin() + std::min<std::size_t>(t.size() - 2, 7),
                  [](char32_t c) { return has_char(kDivisionChars, c); }))
    return 1;
  return 0;
}

// An organisation with a bracket it does not close: the closing bracket right after it is its
// own (李记牛肉面（南门店）); otherwise the name is the one inside the bracket, after a word
// said before it (证明人：葛晓东（原湖南湘江新区管委会办公室主任）).
void settle_open_bracket(Span& s, const CharText& text) {
  const U32 t = chars_of(text, s.start, s.end);
  const std::size_t open = t.find_last_of(U"（(");
  if (open == U32::npos || t.find_first_of(U"）)", open) != U32::npos) return;
  if (s.end < text.size() && (text.chars[s.end] == U'）' || text.chars[s.end] == U')')) {
    ++s.end;
  } else if (t.size() - (open + 1) >= 4 && t.find_first_of(U"（()）") == open) {
    s.start += open + 1;
  }
}

void trim_words_before_name(Span& s, const CharText& text) {
  if (s.kind == Kind::Org && s.source != Source::User) settle_open_bracket(s, text);
  if ((s.kind == Kind::Org || s.kind == Kind::Address) && s.source != Source::User && s.end - s.start > 4)
    while (const std::size_t n = words_before_name(text, s.start, s.end)) {
      s.start += n;
      if (const char32_t c = text.chars[s.start - 1]; c == U'（' || c == U'(') --s.end;  // its bracket
    }
}

// Answers false for a candidate to drop unseen.
bool repair(Span& s, const CharText& text, std::vector<Span>& pieces) {
  const auto trim = [&text](Span& s) {
    while (s.start < s.end && is_blank_char(text.chars[s.start])) ++s.start;
    while (s.end > s.start && is_blank_char(text.chars[s.end - 1])) --s.end;
  };
  {
    // Out-of-range candidates would read past the text; the recognisers never produce them.
    if (s.end > text.size() || s.start > s.end) return false;
    if (s.kind == Kind::Org && s.start > 0 && s.end - s.start > 3 && text.chars[s.start] == U'告' &&
        (text.chars[s.start - 1] == U'被' || text.chars[s.start - 1] == U'原'))
      ++s.start;
    trim_words_before_name(s, text);
    if (s.source == Source::Ner) {
      const U32 t = chars_of(text, s.start, s.end);
      if (const std::size_t tab = t.find(U'\t'); tab != U32::npos) {
        const std::uint64_t old_end = s.end;
        s.end = s.start + tab;
        std::uint64_t from_at = s.end + 1;
        while (from_at <= old_end) {
          const std::size_t next = t.find(U'\t', from_at - s.start);
          const std::uint64_t to = next == U32::npos ? old_end : s.start + next;
          if (to > from_at) {
            Span piece{from_at, to, s.kind, s.source};
            trim(piece);
            pieces.push_back(piece);
          }
          from_at = to + 1;
        }
      }
    }
    trim(s);
  }
  return true;
}

// The candidates come recogniser after recogniser, each list sweeping the text again, so in a
// long text nearly every one reads characters no longer in the cache: fetching those of the
// candidate a few places ahead hides most of that wait.
constexpr std::size_t kCharsAhead = 8;
inline void prefetch_chars(std::span<const Span> spans, std::size_t i, const CharText& text) {
  if (i < spans.size() && spans[i].start < text.size()) __builtin_prefetch(text.chars.data() + spans[i].start);
}

void copy_repaired(std::span<const Span> from, const CharText& text, std::vector<Span>& spans,
                   std::vector<Span>& pieces) {
  for (std::size_t i = 0; i < from.size(); ++i) {
    prefetch_chars(from, i + kCharsAhead, text);
    Span s = from[i];
    if (repair(s, text, pieces)) spans.push_back(s);
  }
}

// Stages 1 to 5 on the working list `spans`.
void repair_and_filter(std::vector<Span>& spans, std::vector<Span>& pieces, const CharText& text) {
  spans.insert(spans.end(), pieces.begin(), pieces.end());
  strip_person_prefix(spans, text);
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    prefetch_chars(spans, i + kCharsAhead, text);
    const Span& s = spans[i];
    if (s.start < s.end && plausible(s, text)) spans[w++] = s;
  }
  spans.resize(w);
}

// An organisation that begins inside a rule person (张三星河公司 read as 三星河公司) starts after it.
void strip_person_prefix(std::vector<Span>& spans, const CharText& text) {
  std::vector<IntervalIndex::Item> persons;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (spans[i].kind == Kind::Person && spans[i].source == Source::Rule)
      persons.push_back({spans[i].start, spans[i].end, i});
  if (persons.empty()) return;
  const IntervalIndex index(std::move(persons), 0);
  for (Span& s : spans) {
    if (s.kind != Kind::Org || s.source == Source::User) continue;
    std::size_t first = spans.size();
    index.any(s.start, s.start + 1, [&](std::size_t j) {
      const Span& p = spans[j];
      if (p.start < s.start && s.start < p.end && p.end < s.end) first = std::min(first, j);
      return false;  // visit all: the first in list order wins
    });
    if (first == spans.size()) continue;
    s.start = spans[first].end;
    while (s.start < s.end && (text.chars[s.start] == U'(' || text.chars[s.start] == U'（')) ++s.start;
  }
}

// Indices of `spans` in stable order by priority (highest first), then by length (longest
// first): two stable counting passes, by length and then by priority, unless some candidate is
// too long for a table of lengths. Indices rather than a sorted copy: fresh memory is what
// costs most here.
std::vector<std::uint32_t> by_priority_then_length(const std::vector<Span>& spans) {
  constexpr std::uint64_t kMaxCountedLength = 1 << 16;
  const auto n = static_cast<std::uint32_t>(spans.size());
  std::vector<std::uint32_t> order(n);
  std::uint64_t longest = 0;
  for (const Span& s : spans) longest = std::max(longest, s.end - s.start);
  if (longest > kMaxCountedLength) {
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&spans](std::uint32_t x, std::uint32_t y) {
      const Span& a = spans[x];
      const Span& b = spans[y];
      const int pa = span_priority(a), pb = span_priority(b);
      if (pa != pb) return pa > pb;
      return a.end - a.start > b.end - b.start;
    });
    return order;
  }
  // Stable counting pass: `in` reordered by ascending rank(index) < levels.
  const auto counting = [n](const std::uint32_t* in, std::uint32_t* out, std::size_t levels, auto rank) {
    std::vector<std::uint32_t> at(levels + 1, 0);
    for (std::uint32_t k = 0; k < n; ++k) ++at[rank(in[k]) + 1];
    for (std::size_t k = 0; k < levels; ++k) at[k + 1] += at[k];
    for (std::uint32_t k = 0; k < n; ++k) out[at[rank(in[k])]++] = in[k];
  };
  // Short candidates (the usual case): one pass on (priority, length) together, straight from
  // the candidates' own order, so no second index list is needed.
  if (const std::uint64_t lengths = longest + 1; 6 * lengths <= kMaxCountedLength) {
    const auto rank = [&spans, longest, lengths](std::uint32_t i) {
      const Span& s = spans[i];
      return static_cast<std::size_t>(5 - span_priority(s)) * lengths + (longest - (s.end - s.start));
    };
    std::vector<std::uint32_t> at(6 * lengths + 1, 0);
    for (std::uint32_t k = 0; k < n; ++k) ++at[rank(k) + 1];
    for (std::size_t k = 0; k + 1 < at.size(); ++k) at[k + 1] += at[k];
    for (std::uint32_t k = 0; k < n; ++k) order[at[rank(k)]++] = k;
    return order;
  }
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::vector<std::uint32_t> by_length(n);
  counting(order.data(), by_length.data(), longest + 1,
           [&spans, longest](std::uint32_t i) { return longest - (spans[i].end - spans[i].start); });
  counting(by_length.data(), order.data(), 6,
           [&spans](std::uint32_t i) { return static_cast<std::size_t>(5 - span_priority(spans[i])); });
  return order;
}

// --- stages 7 to 9: greedy placement on an owner map --------------------------------------

// Whether an edge between `outside` and `inside`, the kept piece's own character, cuts a word of
// Latin text or code: two ASCII letters, two ASCII digits, or one of them beside an underscore.
bool cuts_latin_word(char32_t outside, char32_t inside) {
  if (!utf8::is_ascii_alnum(inside)) return false;
  return outside == U'_' || (utf8::is_ascii_letter(outside) && utf8::is_ascii_letter(inside)) ||
         (utf8::is_ascii_digit(outside) && utf8::is_ascii_digit(inside));
}

struct Placement {
  const CharText& text;
  std::span<Owner> owner;  // one entry per character, kFree where no kept span owns it
  std::vector<Span> out;

  Placement(const CharText& t, std::span<Owner> map) : text(t), owner(map) {}

  void own(std::uint64_t a, std::uint64_t b, Owner k) {
    std::fill(owner.begin() + static_cast<std::ptrdiff_t>(a), owner.begin() + static_cast<std::ptrdiff_t>(b), k);
  }
  void keep(std::uint64_t a, std::uint64_t b, const Span& like) {
    own(a, b, static_cast<Owner>(out.size()));
    out.push_back({a, b, like.kind, like.source});
  }

  // The single kept span owning characters of `s`, -1 when none, -2 when several.
  std::int64_t sole_owner(const Span& s) const {
    const Owner* o = owner.data();
    std::uint64_t i = s.start;
    while (i < s.end && o[i] == kFree) ++i;
    if (i == s.end) return -1;
    // During placement a kept span owns exactly its own range, so the first owner found holds
    // everything up to its end, and any owned character after that belongs to another.
    const Owner k = o[i];
    for (i = std::max(i + 1, out[k].end); i < s.end; ++i)
      if (o[i] != kFree) return -2;
    return static_cast<std::int64_t>(k);
  }

  bool free_or(std::uint64_t a, std::uint64_t b, Owner k) const {
    for (std::uint64_t i = a; i < b; ++i)
      if (owner[i] != kFree && owner[i] != k) return false;
    return true;
  }

  // Every character of k's range is owned by k during placement, so only the parts of the
  // union outside k need checking.
  void merge(const Span& s, std::int64_t k) {
    Span& kept = out[static_cast<std::size_t>(k)];
    const auto o = static_cast<Owner>(k);
    const std::uint64_t a = std::min(kept.start, s.start), b = std::max(kept.end, s.end);
    if (!free_or(a, kept.start, o) || !free_or(kept.end, b, o)) return;
    own(a, b, o);
    kept.start = a;
    kept.end = b;
  }

  // The maximal unowned runs inside `s`, in order; `all_free` when sole_owner found none.
  template <class F>
  void free_runs(const Span& s, bool all_free, F f) const {
    if (all_free) {
      f(s.start, s.end);
      return;
    }
    std::uint64_t i = s.start;
    while (i < s.end) {
      if (owner[i] != kFree) {
        ++i;
        continue;
      }
      const std::uint64_t a = i;
      while (i < s.end && owner[i] == kFree) ++i;
      f(a, i);
    }
  }

  void place_address(const Span& s, bool all_free) {
    const std::uint64_t slen = s.end - s.start;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> kept;
    free_runs(s, all_free, [&](std::uint64_t a, std::uint64_t b) {
      U32 t = chars_of(text, a, b);
      while (!t.empty() && is_blank_char(t.front())) t.remove_prefix(1);
      while (!t.empty() && is_blank_char(t.back())) t.remove_suffix(1);
      if (t.empty()) return;  // a run of blanks is never an address
      const std::size_t digits = static_cast<std::size_t>(std::count_if(t.begin(), t.end(), utf8::is_ascii_digit));
      const bool looks = kAddressMarkerSet.found_in(t) || (digits > 0 && t.size() > 2);
      const bool bracketed = has_char(t, U'(') || has_char(t, U'《') || has_char(t, U'（') || contains(t, U"会议");
      const std::uint64_t flen = b - a;
      const bool paren_only = (t.front() == U'(' || t.front() == U'（') && digits < 2;
      if ((flen >= 2 && 2 * flen >= slen && !paren_only) ||
          (!bracketed && is_alnum(t.front()) && t.size() >= 2 && looks))
        kept.emplace_back(a, b);
    });
    for (auto [a, b] : kept) keep(a, b, s);
  }

  void place_longest_run(const Span& s, bool all_free) {
    std::uint64_t best_a = 0, best_len = 0;
    free_runs(s, all_free, [&](std::uint64_t a, std::uint64_t b) {
      if (b - a > best_len) {
        best_a = a;
        best_len = b - a;
      }
    });
    if (best_len < 2 || 2 * best_len < s.end - s.start) return;
    // What is left of a rule's finding after a cut in the middle of a Latin word is no finding
    // ("OBJECT ID" left of "OBJECT IDENTIFIER").
    const std::uint64_t best_b = best_a + best_len;
    if (s.source == Source::Rule && ((best_a > s.start && cuts_latin_word(text.chars[best_a - 1], text.chars[best_a])) ||
                                     (best_b < s.end && cuts_latin_word(text.chars[best_b], text.chars[best_b - 1]))))
      return;
    keep(best_a, best_b, s);
  }

  void place(const Span& s) {
    const std::int64_t k = sole_owner(s);
    if (k >= 0 && out[static_cast<std::size_t>(k)].kind == s.kind) {
      merge(s, k);
    } else if (s.kind == Kind::Address && s.source != Source::Unsure) {
      place_address(s, k == -1);
    } else {
      place_longest_run(s, k == -1);
    }
  }

  void department_tails() {
    for (std::size_t k = 0; k < out.size(); ++k) {
      Span& s = out[k];
      if (s.kind != Kind::Org || s.source == Source::User || s.source == Source::Unsure) continue;
      const std::uint64_t to = std::min<std::uint64_t>(text.size(), s.end + 10);
      const U32 window = chars_of(text, s.end, to);
      if (!may_have_department_tail(window)) continue;
      const std::string w = to_utf8(window);
      const auto m = department_tail_re().find(w);
      if (!m || m->begin() != 0) continue;
      const std::size_t n = utf8::count(w.substr(0, m->end()));
      const U32 tail = window.substr(0, n);
      const std::uint64_t after = s.end + n;
      if (after < text.size()) {
        const char32_t pair[2] = {tail.back(), text.chars[after]};
        if (equals_any(U32(pair, 2), kTailStopWords)) continue;
      }
      if (std::any_of(tail.begin(), tail.end(), [](char32_t c) { return has_char(kTailStopChars, c); }))
        continue;
      if (!free_or(s.end, after, kFree)) continue;
      own(s.end, after, static_cast<Owner>(k));
      s.end = after;
    }
  }

  void house_numbers() {
    const std::uint64_t n = text.size();
    for (std::size_t k = 0; k < out.size(); ++k) {
      Span& s = out[k];
      if (s.kind != Kind::Address || s.end >= n) continue;
      std::uint64_t i = s.end;
      for (int sp = 0; sp < 2 && i < n && text.chars[i] == U' '; ++sp) ++i;
      if (i >= n) continue;
      const std::uint64_t digits_at = i;
      while (i < n && utf8::is_ascii_digit(text.chars[i])) ++i;
      const std::uint64_t digits = i - digits_at;
      if (digits < 2 || digits > 5 || owner[digits_at] != kFree) continue;
      if (i < n && (text.chars[i] == U'室' || text.chars[i] == U'号')) ++i;
      if (i < n) {
        const char32_t c = text.chars[i];
        if (utf8::is_ascii_alnum(c) || has_char(kHouseNumberForbidden, c)) continue;
      }
      if (!free_or(s.end, i, static_cast<Owner>(k))) continue;
      s.end = i;
    }
  }
};

// --- stages 10 to 15 -----------------------------------------------------------------------

void sort_by_start(std::vector<Span>& spans) {
  const auto by_start = [](const Span& a, const Span& b) { return a.start < b.start; };
  // Usually sorted already; a stable sort of a sorted list changes nothing.
  if (std::is_sorted(spans.begin(), spans.end(), by_start)) return;
  std::stable_sort(spans.begin(), spans.end(), by_start);
}

std::vector<Span> join_neighbours(std::vector<Span> spans, const CharText& text) {
  // Kept spans are disjoint and non-empty, so their starts differ: an unstable sort orders them
  // the same way and needs no buffer.
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> out;
  out.reserve(spans.size());
  for (const Span& s : spans) {
    if (!out.empty()) {
      Span& last = out.back();
      const bool orgs = last.kind == Kind::Org && s.kind == Kind::Org && s.start == last.end;
      bool addresses = false;
      if (last.kind == Kind::Address && s.kind == Kind::Address && s.start >= last.end) {
        const std::uint64_t gap = s.start - last.end;
        addresses = gap == 0 || (gap == 1 && (text.chars[last.end] == U' ' || text.chars[last.end] == U'\u3000'));
      }
      if (orgs || addresses) {
        last.end = s.end;
        continue;
      }
    }
    out.push_back(s);
  }
  return out;
}

// Drops yielding spans that lie inside a strictly longer span. One sweep in (start, longest
// first) order: a span is inside a longer one exactly when an earlier start reaches at least
// as far, or a span with the same start reaches further.
void drop_contained(std::vector<Span>& spans) {
  std::vector<std::size_t> order(spans.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto before = [&](std::size_t a, std::size_t b) {
    return spans[a].start != spans[b].start ? spans[a].start < spans[b].start : spans[a].end > spans[b].end;
  };
  // The list comes sorted by start, and the boundary fixes rarely disturb that. The sweep reads
  // only starts and ends, so how equal spans are ordered does not matter.
  if (!std::is_sorted(order.begin(), order.end(), before)) std::sort(order.begin(), order.end(), before);
  std::vector<bool> drop(spans.size(), false);
  std::uint64_t reach_before = 0;  // furthest end among spans with a smaller start
  bool any_before = false;
  for (std::size_t g = 0; g < order.size();) {
    const std::uint64_t start = spans[order[g]].start;
    const std::uint64_t group_end = spans[order[g]].end;  // longest of this start
    std::size_t h = g;
    for (; h < order.size() && spans[order[h]].start == start; ++h) {
      const Span& s = spans[order[h]];
      const bool inside = (any_before && reach_before >= s.end) || group_end > s.end;
      if (inside && is_yielding(s.kind)) drop[order[h]] = true;
    }
    reach_before = any_before ? std::max(reach_before, group_end) : group_end;
    any_before = true;
    g = h;
  }
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i)
    if (!drop[i]) spans[w++] = spans[i];
  spans.resize(w);
}

void drop_public_orgs(std::vector<Span>& spans, const CharText& text) {
  std::vector<std::uint64_t> person_starts;
  for (const Span& s : spans)
    if (s.kind == Kind::Person) person_starts.push_back(s.start);
  std::sort(person_starts.begin(), person_starts.end());
  std::erase_if(spans, [&](const Span& s) {
    if (s.kind != Kind::Org) return false;
    const U32 t = chars_of(text, s.start, s.end);
    const bool platform = is_public_platform(t);
    if (platform && platform_as_employer(s, text, person_starts)) return false;
    const std::string u = to_utf8(t);
    if (is_public_body(u) || is_internal_college(t) || is_provincial_body(u)) return true;
    return platform;
  });
}

// Stages 6 to 15 on the repaired, plausible candidates.
std::vector<Span> place_and_fix(const std::vector<Span>& spans, const CharText& text) {
  // A fresh owner map per call costs its pages and their filling every time. Each thread keeps
  // one for texts up to kKeptChars characters, handed back all free: placement owns characters
  // only inside the kept spans, so freeing their ranges is enough. A call that did not finish
  // leaves it marked dirty, and the next one refills it. The cap bounds what every worker
  // thread of the application holds between documents (4 MB of map).
  constexpr std::size_t kKeptChars = std::size_t{1} << 20;
  thread_local std::vector<Owner> kept_map;
  thread_local bool kept_dirty = false;
  std::vector<Owner> fresh;
  std::span<Owner> map;
  const bool reuse = text.size() <= kKeptChars;
  if (reuse) {
    if (kept_dirty) std::fill(kept_map.begin(), kept_map.end(), kFree);
    if (kept_map.size() < text.size()) kept_map.resize(text.size(), kFree);
    kept_dirty = true;
    map = std::span<Owner>(kept_map.data(), text.size());
  } else {
    fresh.assign(text.size(), kFree);
    map = fresh;
  }
  Placement placement(text, map);
  // At most one kept span per candidate and character, and untouched capacity costs nothing:
  // one reservation spares the copies of a doubling vector.
  placement.out.reserve(std::min(spans.size(), text.size()));
  // Priority order visits the candidates, and the owner map under them, all over the text:
  // fetching the ones a few steps ahead hides most of the wait on memory.
  const std::vector<std::uint32_t> order = by_priority_then_length(spans);
  constexpr std::size_t kSpanAhead = 16, kOwnerAhead = 8;
  for (std::size_t j = 0; j < order.size(); ++j) {
    if (j + kSpanAhead < order.size()) __builtin_prefetch(&spans[order[j + kSpanAhead]]);
    if (j + kOwnerAhead < order.size()) {
      const std::uint64_t at = spans[order[j + kOwnerAhead]].start;
      if (at < placement.owner.size()) __builtin_prefetch(placement.owner.data() + at);
    }
    placement.place(spans[order[j]]);
  }
  placement.department_tails();
  placement.house_numbers();
  if (reuse) {
    for (const Span& s : placement.out)
      std::fill(map.begin() + static_cast<std::ptrdiff_t>(s.start), map.begin() + static_cast<std::ptrdiff_t>(s.end), kFree);
    kept_dirty = false;
  }

  std::vector<Span> out = join_neighbours(std::move(placement.out), text);
  boundary_fixes(out, text);
  drop_contained(out);
  sort_by_start(out);
  address_tails(out, text);
  drop_public_orgs(out, text);
  // Moving a cut span's start to the end of an address can, in rare nestings, put it after a
  // span that follows it; the answer is always sorted by start.
  sort_by_start(out);
  return out;
}

}  // namespace

std::vector<Span> resolve_joined(std::span<const Span> a, std::span<const Span> b, const CharText& text) {
  std::vector<Span> spans, pieces;
  spans.reserve(a.size() + b.size());
  copy_repaired(a, text, spans, pieces);
  copy_repaired(b, text, spans, pieces);
  repair_and_filter(spans, pieces, text);
  return place_and_fix(spans, text);
}

std::vector<Span> resolve(std::vector<Span> spans, const CharText& text) {
  // The candidates are this call's own: repaired in place.
  std::vector<Span> pieces;
  std::size_t w = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    prefetch_chars(spans, i + kCharsAhead, text);
    Span s = spans[i];
    if (repair(s, text, pieces)) spans[w++] = s;
  }
  spans.resize(w);
  repair_and_filter(spans, pieces, text);
  return place_and_fix(spans, text);
}

}  // namespace varlo
