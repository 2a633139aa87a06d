// The suffix rule and the built-in organisation list.
#include "recognisers/orgs.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "recognisers/lexicon.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::orgs {
namespace {

#include "recognisers/orgs_gazetteer.inc"
#include "recognisers/orgs_words.inc"

using U32 = std::u32string;
using U32View = std::u32string_view;

std::vector<U32> decode_all(const std::vector<std::string_view>& words) {
  std::vector<U32> out;
  out.reserve(words.size());
  for (std::string_view w : words) {
    const auto cs = utf8::decode(w);
    out.emplace_back(cs.begin(), cs.end());
  }
  return out;
}

// The lists in characters, for the per-candidate steps that work on character positions.
struct Words {
  std::vector<U32> suffixes = decode_all(orgs::suffixes());
  std::vector<U32> lead = decode_all(lead_words());
  std::vector<U32> verbs = decode_all(lexicon::split_bar(kVerbs));
  std::vector<U32> cut = decode_all(lexicon::split_bar(kCutWords));
  std::vector<U32> pairs = decode_all(lexicon::split_bar(kStopPairs));
  std::vector<U32> owner = decode_all(lexicon::split_bar(kOwnerEndings));
  std::vector<U32> shop = decode_all(lexicon::split_bar(kShopSuffixes));
  std::vector<U32> generic_names = decode_all(orgs::generic_names());
  std::vector<U32> generic_stems = decode_all(orgs::generic_stems());
  U32 stop_chars = [] {
    const auto cs = utf8::decode(kStopChars);
    return U32(cs.begin(), cs.end());
  }();
};

const Words& words() {
  static const Words w;
  return w;
}

// Words grouped by their first or last character, each group in list order, so a step that asks
// which words start or end at a place compares only those that can. Every character of the
// lists lies in the first 64K code points.
class CharGroups {
 public:
  enum class By { First, Last };
  CharGroups(By by, std::initializer_list<const std::vector<U32>*> lists) {
    for (const std::vector<U32>* list : lists) {
      for (const U32& w : *list) {
        auto& g = group_of_[by == By::First ? w.front() : w.back()];
        if (g == 0) {
          groups_.emplace_back();
          g = static_cast<std::uint8_t>(groups_.size());
        }
        groups_[g - 1].push_back(&w);
      }
    }
  }
  // The words whose first (last) character is `c`, in list order.
  const std::vector<const U32*>& at(char32_t c) const {
    static const std::vector<const U32*> none;
    const std::uint8_t g = c < group_of_.size() ? group_of_[c] : 0;
    return g == 0 ? none : groups_[g - 1];
  }

 private:
  std::vector<std::vector<const U32*>> groups_;
  std::vector<std::uint8_t> group_of_ = std::vector<std::uint8_t>(1 << 16, 0);
};

const CharGroups& lead_by_first() {
  static const CharGroups g(CharGroups::By::First, {&words().lead});
  return g;
}

bool one_of(char32_t c, U32View set) { return set.find(c) != U32View::npos; }

bool contains_any(U32View text, std::initializer_list<U32View> words) {
  return std::any_of(words.begin(), words.end(),
                     [text](U32View w) { return text.find(w) != U32View::npos; });
}

// The first entry of `list` that `text` ends with.
const U32* first_ending(U32View text, const std::vector<U32>& list, std::size_t min_len = 0) {
  for (const U32& w : list)
    if (w.size() >= min_len && text.ends_with(w)) return &w;
  return nullptr;
}

// first_ending() over the suffixes, asked for every candidate and for every prefix of some: only
// the suffixes that end in the text's last character are compared, in list order.
const U32* first_suffix_ending(U32View text, std::size_t min_len = 0) {
  static const CharGroups by_last(CharGroups::By::Last, {&words().suffixes});
  if (text.empty()) return nullptr;
  for (const U32* s : by_last.at(text.back()))
    if (s->size() >= min_len && text.ends_with(*s)) return s;
  return nullptr;
}

bool equals_any(U32View text, const std::vector<U32>& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::string utf8_of(U32View s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

std::string name_class() {
  return "[\\p{Han}A-Za-z0-9（）()·--[" + std::string(kStopChars) + "]]";
}
std::string suffix_group() { return "(?:" + std::string(kSuffixes) + ")"; }

// Characters that can never be part of a match (a subset of what the name class leaves out).
bool breaks_names(char32_t c) {
  if (c < 0x80) return !utf8::is_ascii_alnum(c) && c != '(' && c != ')';
  // The stop characters, by code point (all of them in the first 64K).
  static const std::vector<bool> stop = [] {
    std::vector<bool> v(1 << 16, false);
    for (char32_t s : words().stop_chars) v[s] = true;
    return v;
  }();
  return utf8::is_space(c) || (c < stop.size() && stop[c]);
}

// Whether `c` is in the pattern's name class. Decided by the class itself, once per code point
// below 64K (the table fills as characters are met; a race only writes the same answer twice),
// with the common cases answered directly: ASCII, and the unified ideographs, which are all of
// the Han script.
bool name_char(char32_t c) {
  if (c < 0x80) return utf8::is_ascii_alnum(c) || c == '(' || c == ')';
  static const Regex re = Regex::builtin(name_class());
  if (c >= 0x10000) return re.full_match(utf8::encode(c));
  static const std::vector<bool> stop = [] {
    std::vector<bool> v(1 << 16, false);
    for (char32_t s : words().stop_chars) v[s] = true;
    return v;
  }();
  if (c >= 0x4E00 && c <= 0x9FEF) return !stop[c];
  static std::array<std::atomic<std::uint8_t>, 1 << 16> known{};  // 0: not yet, 1: no, 2: yes
  std::uint8_t v = known[c].load(std::memory_order_relaxed);
  if (v == 0) {
    v = re.full_match(utf8::encode(c)) ? 2 : 1;
    known[c].store(v, std::memory_order_relaxed);
  }
  return v == 2;
}

// The first suffix in list order (the pattern's order of alternatives) that begins at `i`.
const U32* suffix_at(const std::vector<char32_t>& c, std::size_t i) {
  static const CharGroups by_first(CharGroups::By::First, {&words().suffixes});
  if (i >= c.size()) return nullptr;
  const U32View rest(c.data() + i, c.size() - i);
  for (const U32* s : by_first.at(c[i]))
    if (rest.starts_with(*s)) return s;
  return nullptr;
}

// The organisation pattern is matched in two halves, each at one start position: the lazy head
// with its suffix, and one further run that ends in a suffix. The repetition is driven from
// the caller: nothing follows it in the pattern, so the greedy repeat is simply "take another
// run while one fits". Both halves take the first suffix in list order that fits, as the
// pattern's alternation does.
//
// The head at character `p`: 2 to 24 name characters, as few as will do, and a suffix. The end
// of the match, if any.
std::optional<std::size_t> head_end(const std::vector<char32_t>& c, std::size_t p) {
  for (std::size_t k = 1; k <= 24 && p + k <= c.size() && name_char(c[p + k - 1]); ++k) {
    if (k < 2) continue;
    if (const U32* s = suffix_at(c, p + k)) return p + k + s->size();
  }
  return std::nullopt;
}

// A further run at character `e`: up to 12 name characters, as many as will do, and a suffix.
std::optional<std::size_t> run_end(const std::vector<char32_t>& c, std::size_t e) {
  std::size_t m = 0;
  while (m < 12 && e + m < c.size() && name_char(c[e + m])) ++m;
  for (std::size_t k = m + 1; k-- > 0;)
    if (const U32* s = suffix_at(c, e + k)) return e + k + s->size();
  return std::nullopt;
}

// Most characters begin no suffix, and of those that do most are not followed by a second
// character that fits: by code point, bit k is set when some suffix begins with that character
// followed by one whose code point is k modulo 8 (all bits for a one-character suffix).
const std::vector<std::uint8_t>& suffix_first_bits() {
  static const std::vector<std::uint8_t> v = [] {
    std::vector<std::uint8_t> bits(1 << 16, 0);
    for (const U32& w : words().suffixes) bits[w[0]] |= w.size() == 1 ? 0xFF : 1u << (w[1] & 7);
    return bits;
  }();
  return v;
}

// Positions where some suffix begins, overlapping ones included, in ascending order, out of the
// positions that passed suffix_first_bits() (`passed`, ascending).
std::vector<std::size_t> suffix_starts(const std::vector<char32_t>& c, const std::vector<std::size_t>& passed) {
  static const CharGroups by_first(CharGroups::By::First, {&words().suffixes});
  std::vector<std::size_t> out;
  const U32View all(c.data(), c.size());
  for (const std::size_t i : passed) {
    for (const U32* s : by_first.at(c[i])) {
      if (all.substr(i).starts_with(*s)) {
        out.push_back(i);
        break;
      }
    }
  }
  return out;
}

// Whether some character of `closing` stands at `min_pos` or later with a character before it
// that is no unified ideograph: a cheap test before a pattern whose match needs a digit (or a
// blank) right before its closing character, as neither is ever an ideograph.
bool digit_may_close(U32View n, std::size_t min_pos, U32View closing) {
  for (std::size_t i = std::max<std::size_t>(min_pos, 1); i < n.size(); ++i)
    if (one_of(n[i], closing) && (n[i - 1] < 0x4E00 || n[i - 1] > 0x9FFF)) return true;
  return false;
}

const Regex& house_number() {
  static const Regex re = Regex::builtin("\\d+(?:号楼|号院|号|楼|层|室|栋|幢|单元)");
  return re;
}

const Regex& enumerator() {
  static const Regex re = Regex::builtin("^[（(][一二三四五六七八九十\\d]{1,3}[）)]");
  return re;
}

const Regex& year() {
  static const Regex re = Regex::builtin("\\d{4}\\s?年");
  return re;
}

const Regex& counted() {
  static const Regex re = Regex::builtin("\\d+\\s?[家个所座]");
  return re;
}

// One match of the organisation pattern, characters [s, e) of the text, trimmed at the front
// (and sometimes at the end) and then tested. The suffix found on the raw match and the
// character after the raw match stay in force even when the ends move. A candidate may emit a
// first organisation that it splits off before its own name.
class Candidate {
 public:
  Candidate(const CharText& text, std::size_t s, std::size_t e, std::vector<Span>& out)
      : c_(text.chars), s_(s), e_(e), out_(out) {}

  void run();

 private:
  U32View name() const { return U32View(c_.data() + s_, e_ - s_); }
  U32View from(std::size_t pos, std::size_t end) const { return U32View(c_.data() + pos, end - pos); }
  std::optional<char32_t> at(std::size_t i) const {
    return i < c_.size() ? std::optional<char32_t>(c_[i]) : std::nullopt;
  }
  bool place_at(std::size_t pos) const;
  void emit(std::size_t s, std::size_t e) { out_.push_back({s, e, Kind::Org, Source::Rule}); }

  bool next_char_refuses() const;
  void close_bracket();
  void take_partnership();
  void skip_house_number();
  void skip_lead_words();
  void split_joined();
  void skip_cut_words();
  void split_at_and();
  void skip_leading_marks();
  bool title_refuses() const;
  void clean_front();
  bool final_refuses() const;

  const std::vector<char32_t>& c_;
  std::size_t s_, e_;
  std::vector<Span>& out_;
  U32View suffix_;
  std::size_t n_ = 0;
  std::optional<char32_t> f_;
};

// Whether the name from `pos` on begins with a province or a city name: the lists by their
// first character, compared over the characters.
bool Candidate::place_at(std::size_t pos) const {
  struct Places {
    std::vector<U32> words;
    CharGroups by_first;
    bool any_empty = false;
    Places()
        : words([] {
            std::vector<U32> w = decode_all(lexicon::provinces());
            for (U32& city : decode_all(lexicon::cities())) w.push_back(std::move(city));
            return w;
          }()),
          by_first(CharGroups::By::First, {}) {
      std::erase_if(words, [this](const U32& w) { return w.empty() && (any_empty = true); });
      by_first = CharGroups(CharGroups::By::First, {&words});
    }
  };
  static const Places places;
  if (places.any_empty) return true;
  if (pos >= e_) return false;
  const U32View rest = from(pos, e_);
  for (const U32* w : places.by_first.at(c_[pos]))
    if (rest.starts_with(*w)) return true;
  return false;
}

void Candidate::run() {
  const U32* suffix = first_suffix_ending(name());
  if (!suffix) return;
  suffix_ = *suffix;
  n_ = suffix_.size();
  f_ = at(e_);
  if (next_char_refuses()) return;
  close_bracket();
  take_partnership();
  skip_house_number();
  // 代理人, 联系人, 收款人 ... keep their 人; it does not start the name.
  if (s_ > 0 && c_[s_] == U'人' && one_of(c_[s_ - 1], U"请告诉理表任系件货款保护")) ++s_;
  skip_lead_words();
  split_joined();
  skip_cut_words();
  split_at_and();
  skip_leading_marks();
  if (s_ >= e_) return;
  if (title_refuses()) return;
  clean_front();
  if (final_refuses()) return;
  emit(s_, e_);
}

// The suffix is really the start of a longer word (部长, 公司员工) or of a street name.
bool Candidate::next_char_refuses() const {
  if (!f_) return false;
  if (n_ == 1 && one_of(*f_, U"长员任分属件位品门下里外内署")) return true;
  if (one_of(*f_, U"路街道巷弄镇乡村区县")) return true;
  if (suffix_ == U"证券" && *f_ == U'交') return true;
  if (suffix_ == U"银行" && (*f_ == U'卡' || *f_ == U'账')) return true;
  // 部份: 部分 as it is also written.
  if (suffix_ == U"部" && *f_ == U'份') return true;
  // 局限, 局面; 分行数, 总行号: the words for limits and for lines of text.
  if (suffix_ == U"局" && one_of(*f_, U"限面势域")) return true;
  if (suffix_.back() == U'行' && one_of(*f_, lexicon::kLineWordsAfterHang)) return true;
  return false;
}

void Candidate::close_bracket() {
  const U32View n = name();
  const auto opens = std::count_if(n.begin(), n.end(), [](char32_t c) { return c == U'(' || c == U'（'; });
  const auto closes = std::count_if(n.begin(), n.end(), [](char32_t c) { return c == U')' || c == U'）'; });
  if (opens > closes && f_ && (*f_ == U')' || *f_ == U'）')) ++e_;
}

void Candidate::take_partnership() {
  static constexpr U32View kForms[] = {U"（普通合伙）", U"（特殊普通合伙）", U"（有限合伙）",
                                       U"(普通合伙)",   U"(特殊普通合伙)",   U"(有限合伙)"};
  const U32View rest = from(e_, c_.size());
  for (U32View form : kForms) {
    if (rest.starts_with(form)) {
      e_ += form.size();
      return;
    }
  }
}

// An address with a house number runs into the name: keep what follows the last number.
void Candidate::skip_house_number() {
  // A house number ends in a digit right before 号, 楼, 层, 室, 栋, 幢 or 单元.
  if (!digit_may_close(name(), 1, U"号楼层室栋幢单")) return;
  const std::string n = utf8_of(name());
  std::optional<std::size_t> last_end;
  for (auto sc = house_number().scan(n); auto m = sc.next();) last_end = m->end();
  if (!last_end) return;
  const std::size_t chars_before = utf8::count(std::string_view(n).substr(0, *last_end));
  if ((e_ - s_) - chars_before >= n_ + 2) s_ += chars_before;
}

void Candidate::skip_lead_words() {
  for (bool again = true; again && s_ < e_;) {
    again = false;
    for (const U32* lead_word : lead_by_first().at(c_[s_])) {
      const U32& lead = *lead_word;
      const U32View n = name();
      if (!n.starts_with(lead) || n.size() - lead.size() < n_ + 2) continue;
      if (lead == U"有" && n.starts_with(U"有限")) continue;
      if ((lead == U"同" || lead == U"和" || lead == U"都") && (s_ == 0 || !utf8::is_han(c_[s_ - 1])))
        continue;
      s_ += lead.size();
      again = true;
      break;
    }
  }
}

// Two organisations joined into one match: cut after the first when a verb follows it.
void Candidate::split_joined() {
  const Words& w = words();
  for (std::size_t u = 3; s_ + u < e_; ++u) {
    if (!first_suffix_ending(from(s_, s_ + u), 2)) continue;
    const U32View rest = from(s_ + u, e_);
    if (std::any_of(w.verbs.begin(), w.verbs.end(),
                    [rest](const U32& v) { return rest.find(v) != U32View::npos; }))
      e_ = s_ + u;
    return;
  }
}

// A name starts after the last cut word or verb inside it (前往甲乙公司, 担任甲乙公司).
// The name starts after the furthest end of a cut word or verb anywhere in it (a one-character
// word at the very start does not count).
void Candidate::skip_cut_words() {
  static const CharGroups by_first(CharGroups::By::First, {&words().cut, &words().verbs});
  for (;;) {
    const U32View n = name();
    std::size_t p = 0;
    for (std::size_t i = 0; i < n.size(); ++i) {
      for (const U32* word : by_first.at(n[i])) {
        if ((word->size() == 1 && i == 0) || !n.substr(i).starts_with(*word)) continue;
        p = std::max(p, i + word->size());
      }
    }
    if (p == 0 || p == n.size()) return;
    s_ += p;
  }
}

void Candidate::split_at_and() {
  if (e_ - s_ < 4) return;
  const U32View n = name();
  for (std::size_t r = n.size() - 3; r >= 1; --r) {
    if (n[r] != U'和') continue;
    if (r >= 3 && first_suffix_ending(n.substr(0, r))) {
      emit(s_, s_ + r);
      s_ += r + 1;
    } else if (one_of(n[r + 1], U"市省县区国中") && n[r + 2] != U'场') {
      s_ += r + 1;
    }
    return;
  }
}

void Candidate::skip_leading_marks() {
  while (s_ < e_ && one_of(c_[s_], U"）)、")) ++s_;
  if (s_ >= e_ || (c_[s_] != U'（' && c_[s_] != U'(')) return;  // the enumerator's opening
  const std::string n = utf8_of(name());
  if (auto m = enumerator().find(n)) s_ += utf8::count(std::string_view(n).substr(0, m->end()));
}

// Inside 《》 a law title or a document about an organisation is no organisation.
bool Candidate::title_refuses() const {
  if (s_ == 0 || c_[s_ - 1] != U'《' || !f_ || *f_ == U'》') return false;
  return name().starts_with(U"中华人民共和国") || from(e_, c_.size()).starts_with(U"关于");
}

void Candidate::clean_front() {
  if (s_ == 0 || e_ - s_ < 5) return;
  if ((c_[s_] == U'地' || c_[s_] == U'致') && place_at(s_ + 1)) {
    ++s_;
    if (e_ - s_ <= 4) return;
  }
  const char32_t before = c_[s_ - 1];
  if (!one_of(before, words().stop_chars)) return;
  const U32 pair{before, c_[s_]};
  const bool pair_word = equals_any(pair, words().pairs);
  if ((pair_word || (place_at(s_ + 1) && !place_at(s_))) && e_ - s_ - 1 >= n_ + 2) ++s_;
}

bool Candidate::final_refuses() const {
  const Words& w = words();
  const U32View n = name();
  const U32View stem = n.substr(0, n.size() > n_ ? n.size() - n_ : 0);
  const char32_t before_last = n.size() >= 2 ? n[n.size() - 2] : U'\0';
  // Both patterns need a digit or a blank right before their closing character.
  auto may_match = [n](std::size_t min_pos, U32View closing) { return digit_may_close(n, min_pos, closing); };

  if (const U32* owner = first_ending(n, w.owner); owner && n.size() - owner->size() <= 4) return true;
  if (suffix_ == U"中心" && at(e_) == U'组') return true;
  if (n.starts_with(U"民法院") || n.starts_with(U"民政府") || n.starts_with(U"民检察院") ||
      n.ends_with(U"上市公司"))
    return true;
  if (may_match(4, U"年") && year().is_match(utf8_of(n))) return true;
  if (suffix_ == U"局" && one_of(before_last, U"开格布结大全时僵骗饭赌当残终变对")) return true;
  {
    const std::size_t k = n.find_first_not_of(U"一二三四五六七八九十几多数两各0123456789");
    if (k != U32View::npos && n[k] == U'家') return true;
  }
  if (suffix_ == U"部" && one_of(before_last, U"全外内干局细腹胸背头顶底面东西南北中首")) return true;
  // 尾部, 端部, 上部: the other places of a thing (低部 is 底部 mistyped).
  if (suffix_ == U"部" && one_of(before_last, U"尾低端侧根上下前后左右")) return true;
  if (equals_any(suffix_, w.shop)) {
    const bool quoted = s_ > 0 && one_of(c_[s_ - 1], U"\"“「『") && at(e_) &&
                        one_of(*at(e_), U"\"”」』");
    const bool placed = stem.find_first_of(U"省市区县镇乡") != U32View::npos;
    if (!quoted && !placed) return true;
  }
  if (!n.empty()) {
    const auto& leads = lead_by_first().at(n[0]);
    if (std::any_of(leads.begin(), leads.end(),
                    [n](const U32* lead) { return lead->size() >= 2 && n.starts_with(*lead); }))
      return true;
  }
  if (stem.size() < 2) return true;
  // 某公司, 某某有限公司 (also after 被告, whose 告 the name still holds here): a name already hidden.
  {
    U32View hidden = stem;
    if (hidden.front() == U'告' && s_ > 0 && (c_[s_ - 1] == U'被' || c_[s_ - 1] == U'原')) hidden.remove_prefix(1);
    if (hidden.find_first_not_of(U'某') == U32View::npos) return true;
  }
  if (equals_any(n, w.generic_names)) return true;
  if (stem.back() == U'之') return true;
  if (contains_any(n, {U"以上", U"以下", U"有关", U"相关", U"所属", U"各级"})) return true;
  if (may_match(1, U"家个所座") && counted().is_match(utf8_of(n))) return true;
  return equals_any(stem, w.generic_stems);
}

std::vector<std::string_view> parse_gazetteer() {
  std::vector<std::string_view> names;
  std::string_view rest = kGazetteer;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
    if (line.starts_with('#')) continue;
    for (std::string_view piece : lexicon::split_bar(line))
      if (const std::string_view name = utf8::trim(piece); !name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

const std::vector<std::string_view>& suffixes() {
  static const auto v = lexicon::split_bar(kSuffixes);
  return v;
}
const std::vector<std::string_view>& lead_words() {
  static const auto v = lexicon::split_bar(kLeadWords);
  return v;
}
const std::vector<std::string_view>& generic_names() {
  static const auto v = lexicon::split_bar(kGenericNames);
  return v;
}
const std::vector<std::string_view>& generic_stems() {
  static const auto v = lexicon::split_bar(kGenericStems);
  return v;
}

const std::string& pattern() {
  static const std::string p = name_class() + "{2,24}?" + suffix_group() + "(?:" + name_class() +
                                "{0,12}" + suffix_group() + ")*";
  return p;
}

namespace {

// A match starts 2 to 24 characters before a suffix, on a run of name characters. Rather than
// trying the pattern at every position of the text, only the start positions that can reach
// the next suffix are tried; the first that matches is the leftmost match. The two halves of
// the pattern are matched by hand over the characters (a regular-expression engine tries the
// hundred-odd suffixes one by one at every place), as character ranges.
std::vector<std::pair<std::size_t, std::size_t>> pattern_ranges(const CharText& text,
                                                                 const std::vector<std::size_t>& passed) {
  const auto& c = text.chars;
  const std::vector<std::size_t> starts = suffix_starts(c, passed);
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t pos = 0;
  for (auto next = starts.begin();;) {
    next = std::lower_bound(next, starts.end(), pos + 2);
    if (next == starts.end()) break;
    const std::size_t q = *next;
    std::size_t p = std::max(pos, q >= 24 ? q - 24 : 0);
    for (std::size_t i = q; i > p; --i) {
      if (breaks_names(c[i - 1])) {
        p = i;
        break;
      }
    }
    bool matched = false;
    for (; p + 2 <= q && !matched; ++p) {
      const auto head = head_end(c, p);
      if (!head) continue;
      std::size_t end = *head;
      for (auto more = run_end(c, end); more && *more > end; more = run_end(c, end)) end = *more;
      out.emplace_back(p, end);
      pos = end;
      matched = true;
    }
    if (!matched) pos = q - 1;
  }
  return out;
}

}  // namespace

namespace {

// The positions where a suffix or a listed name may begin, each kind asked for in ascending
// order, found in one pass over the characters: the first character's table entry holds the
// suffix filter in its low byte and the list's in its high byte (see suffix_first_bits() and
// GazetteerIndex), each tested against a few bits of the next character.
struct Passed {
  std::vector<std::size_t> suffix, listed;
};
Passed passing_positions(const std::vector<char32_t>& c, bool suffix, bool listed);

std::vector<Span> suffix_rule_at(const CharText& text, const std::vector<std::size_t>& passed) {
  std::vector<Span> out;
  for (const auto& [s, e] : pattern_ranges(text, passed)) Candidate(text, s, e, out).run();
  return out;
}

std::vector<Span> gazetteer_spans_at(const CharText& text, const std::vector<std::size_t>& passed);

}  // namespace

std::vector<ByteRange> pattern_matches(const CharText& text) {
  std::vector<ByteRange> out;
  for (const auto& [s, e] : pattern_ranges(text, passing_positions(text.chars, true, false).suffix))
    out.push_back({text.byte_of(s), text.byte_of(e)});
  return out;
}

std::vector<Span> suffix_rule(const CharText& text) {
  return suffix_rule_at(text, passing_positions(text.chars, true, false).suffix);
}

const Gazetteer& gazetteer() {
  static const Gazetteer g = [] {
    std::vector<std::string_view> names = parse_gazetteer();
    Matcher matcher(names, Matcher::Case::FoldAscii);
    return Gazetteer{std::move(names), std::move(matcher)};
  }();
  return g;
}

namespace {

char32_t fold_ascii(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// The list again, for the search over characters: the names (ASCII case folded) grouped by
// their first two characters, longest first and then in list order, so the first name of a
// group that fits at a position is the one the matcher reports there (the longest; of equal
// names the first listed). Every name has at least two characters, all in the first 64K code
// points. A position where no name can begin costs one table look-up (of the first character
// and a few bits of the second), one that passes a probe of a small hash table of the pairs.
class GazetteerIndex {
 public:
  struct Entry {
    U32 word;            // folded
    bool latin;          // begins with an ASCII letter or digit
  };
  GazetteerIndex() {
    const std::vector<std::string_view> names = parse_gazetteer();
    for (std::string_view name : names) {
      U32 w;
      for (char32_t c : utf8::decode(name)) w.push_back(fold_ascii(c));
      const auto bit = static_cast<std::uint8_t>(1u << (w[1] & 7));
      first_[w[0]] |= bit;
      if (w[0] >= 'a' && w[0] <= 'z') first_[w[0] - 32] |= bit;
      std::uint16_t& g = slot(key(w[0], w[1]));
      if (g == 0) {
        groups_.emplace_back();
        g = static_cast<std::uint16_t>(groups_.size());
      }
      groups_[g - 1].push_back({std::move(w), utf8::is_ascii_alnum(static_cast<unsigned char>(name[0]))});
    }
    for (auto& group : groups_)
      std::stable_sort(group.begin(), group.end(),
                       [](const Entry& a, const Entry& b) { return a.word.size() > b.word.size(); });
  }
  // By code point below 64K: bit k is set when some name begins with that character (either
  // case) followed by a character whose code point is k modulo 8 (case does not change that).
  const std::uint8_t* first() const { return first_.data(); }
  // The names that begin with the (folded) characters `c0` `c1`, or null.
  const std::vector<Entry>* at(char32_t c0, char32_t c1) const {
    if (c1 >= 0x10000) return nullptr;
    const std::uint32_t k = key(c0, c1);
    for (std::size_t i = hash(k);; i = (i + 1) & kMask) {
      if (keys_[i] == k) return &groups_[group_[i] - 1];
      if (keys_[i] == 0) return nullptr;
    }
  }

 private:
  static constexpr std::size_t kBits = 12;
  static constexpr std::size_t kMask = (std::size_t{1} << kBits) - 1;
  static std::uint32_t key(char32_t c0, char32_t c1) { return static_cast<std::uint32_t>(c0 << 16 | c1); }
  static std::size_t hash(std::uint32_t k) { return (k * 0x9E3779B1u) >> (32 - kBits); }
  std::uint16_t& slot(std::uint32_t k) {
    std::size_t i = hash(k);
    while (keys_[i] != 0 && keys_[i] != k) i = (i + 1) & kMask;
    keys_[i] = k;
    return group_[i];
  }

  std::vector<std::vector<Entry>> groups_;
  std::vector<std::uint8_t> first_ = std::vector<std::uint8_t>(1 << 16, 0);
  std::vector<std::uint32_t> keys_ = std::vector<std::uint32_t>(kMask + 1, 0);  // 0: empty
  std::vector<std::uint16_t> group_ = std::vector<std::uint16_t>(kMask + 1, 0);
};

const GazetteerIndex& gazetteer_index() {
  static const GazetteerIndex ix;
  return ix;
}

Passed passing_positions(const std::vector<char32_t>& c, bool suffix, bool listed) {
  static const std::vector<std::uint16_t> table = [] {
    std::vector<std::uint16_t> t(1 << 16, 0);
    const std::uint8_t* sb = suffix_first_bits().data();
    const std::uint8_t* lb = gazetteer_index().first();
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint16_t>(sb[i] | lb[i] << 8);
    return t;
  }();
  const std::uint32_t want = (suffix ? 0x0001u : 0u) | (listed ? 0x0100u : 0u);
  Passed out;
  const char32_t* p = c.data();
  const std::uint16_t* t = table.data();
  const std::size_t n = c.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const char32_t ch = p[i];
    if (ch >= 0x10000) continue;
    const std::uint32_t m = (static_cast<std::uint32_t>(t[ch]) >> (p[i + 1] & 7)) & want;
    if (m == 0) continue;
    if (m & 0x0001u) out.suffix.push_back(i);
    if (m & 0x0100u) out.listed.push_back(i);
  }
  // The last character: only a one-character suffix can begin there (every listed name has two
  // or more characters); all its bits are set.
  if (suffix && n > 0 && p[n - 1] < 0x10000 && (t[p[n - 1]] & 0x00FF) == 0x00FF) out.suffix.push_back(n - 1);
  return out;
}

// The matcher's leftmost-longest matches, found over the characters: the longest name that
// starts at each position, skipping past it once taken. Only the positions that passed the
// list's filter (`passed`, ascending) can begin a name.
std::vector<Span> gazetteer_spans_at(const CharText& text, const std::vector<std::size_t>& passed) {
  const GazetteerIndex& ix = gazetteer_index();
  const auto& c = text.chars;
  const std::size_t n = c.size();
  std::vector<Span> out;
  std::size_t free_from = 0;
  for (const std::size_t s : passed) {
    if (s < free_from) continue;
    const std::vector<GazetteerIndex::Entry>* group = ix.at(fold_ascii(c[s]), fold_ascii(c[s + 1]));
    if (!group) continue;
    const GazetteerIndex::Entry* hit = nullptr;
    for (const GazetteerIndex::Entry& entry : *group) {
      const U32& w = entry.word;
      if (w.size() > n - s) continue;
      std::size_t k = 2;
      while (k < w.size() && fold_ascii(c[s + k]) == w[k]) ++k;
      if (k == w.size()) {
        hit = &entry;
        break;
      }
    }
    if (!hit) continue;
    const std::size_t e = s + hit->word.size();
    if (!(hit->latin && ((s > 0 && utf8::is_ascii_alnum(c[s - 1])) || (e < n && utf8::is_ascii_alnum(c[e])))))
      out.push_back({s, e, Kind::Org, Source::Dict});
    free_from = e;
  }
  return out;
}

}  // namespace

std::vector<Span> gazetteer_spans(const CharText& text) {
  return gazetteer_spans_at(text, passing_positions(text.chars, false, true).listed);
}

std::vector<Span> detect(const CharText& text, bool use_gazetteer) {
  const Passed passed = passing_positions(text.chars, true, use_gazetteer);
  std::vector<Span> out = suffix_rule_at(text, passed.suffix);
  if (use_gazetteer) {
    std::vector<Span> listed = gazetteer_spans_at(text, passed.listed);
    out.insert(out.end(), listed.begin(), listed.end());
  }
  return out;
}

}  // namespace varlo::orgs
