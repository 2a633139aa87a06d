// Aliases: the short names a document gives its parties, trade names, and repeated full names.
#include "recognisers/aliases.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "recognisers/lexicon.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::aliases {
namespace {

#include "recognisers/aliases_words.inc"

// Compares the whole string, so a longer name that merely contains a party word passes.
bool is_party_word(std::string_view s) {
  const auto& w = party_words();
  return std::find(w.begin(), w.end(), s) != w.end();
}

bool pure_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ends_with_any(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [s](std::string_view w) { return s.ends_with(w); });
}

bool contains_any(std::string_view s, std::initializer_list<std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [s](std::string_view w) { return s.find(w) != std::string_view::npos; });
}

// Group 1 is what stands between the cue word and the closing bracket: 1 to 30 characters without
// brackets, full stops, semicolons or line breaks. It may name several parties at once;
// short_names takes it apart.
const Regex& defined_name() {
  static const Regex re = Regex::builtin(
      "[（(]\\s*(?:以下简称|以下称|下称|简称|以下统称|下文简称|下文称|统称|[\\p{Han}]{0,4}简称|"
      "[\\p{Han}]{0,4}都叫|大家叫)\\s*[:：]?\\s*([^（()）。；;\\n]{1,30})[）)]",
      Regex::Prefilter{{"(", "（"}, 0});
  return re;
}

// Group 1 is the quoted term alone, a capital and 1 to 30 more characters. The article stays
// outside it, so (the "Acme") gives Acme.
const Regex& defined_term() {
  static const Regex re = Regex::builtin(
      R"re(\(\s*(?:hereinafter(?:\s+referred\s+to\s+as|\s+called)?\s+)?(?:the\s+)?[“"]([A-Z][A-Za-z0-9&.\- ]{1,30})[”"]\s*\))re",
      Regex::Prefilter{{"("}, 0});
  return re;
}

// The lazy count takes the shortest prefix that ends in a division word, so strip_places removes
// one level per round.
const Regex& region_prefix() {
  static const Regex re =
      Regex::builtin("^[\\p{Han}]{1,6}?(?:省|市|自治区|自治州|地区|区|县|旗|镇|乡)");
  return re;
}

const Regex& bracketed() {
  static const Regex re = Regex::builtin("[（(][^）)]*[）)]");
  return re;
}

// Splits a declared group (甲乙或乙公司) into its short names, without blanks and quotes.
std::vector<std::string> short_names(std::string_view group) {
  // Each of these ends a piece wherever it stands, so 甲乙或乙公司 gives 甲乙 and 乙公司.
  static constexpr std::u32string_view kSeparators = U"或、和及,，";
  static constexpr std::u32string_view kQuotes = U"“”\"「」『』'‘’ ";
  std::vector<std::string> out;
  std::u32string piece;
  // Ends the current piece. Blanks and quotes go from its two ends only; a quote inside stays. An
  // empty piece is pushed too, and the caller's minimum length drops it.
  auto flush = [&] {
    std::string s;
    for (char32_t c : piece) utf8::append(s, c);
    piece.clear();
    auto cs = utf8::decode(utf8::trim(s));
    std::size_t b = 0, e = cs.size();
    while (b < e && kQuotes.find(cs[b]) != std::u32string_view::npos) ++b;
    while (e > b && kQuotes.find(cs[e - 1]) != std::u32string_view::npos) --e;
    out.push_back(utf8::encode(cs, b, e));
  };
  for (char32_t c : utf8::decode(group)) {
    if (kSeparators.find(c) != std::u32string_view::npos)
      flush();
    else
      piece.push_back(c);
  }
  // No separator follows the last piece, so it is ended here.
  flush();
  return out;
}

// Gives the first person or organisation in span order, not the nearest, that ends at most
// `max_gap` characters before `m`. The pointer leads into `spans`; null means none.
const Span* party_before(const std::vector<Span>& spans, std::uint64_t m, std::uint64_t max_gap) {
  for (const Span& s : spans) {
    if (s.kind != Kind::Person && s.kind != Kind::Org) continue;
    // The order of the tests matters: the positions are unsigned, and m - s.end would wrap for a
    // span ending after m.
    if (s.end <= m && m - s.end <= max_gap) return &s;
  }
  return nullptr;
}

using AliasMap = std::map<std::string, Kind>;

void add_declared_names(const CharText& text, const std::vector<Span>& spans, AliasMap& map) {
  for (auto sc = defined_name().scan(text.text); auto m = sc.next();) {
    // The match counts in bytes and the spans in characters, so the position is converted before
    // they are compared.
    const std::uint64_t at = text.char_at(m->begin());
    const Span* party = nullptr;
    for (const Span& s : spans) {
      // The bracket must follow the name directly or after a single character, such as a blank.
      if ((s.kind == Kind::Person || s.kind == Kind::Org) && (s.end == at || s.end + 1 == at)) {
        party = &s;
        break;
      }
    }
    if (!party) continue;
    for (std::string& name : short_names(m->str(text.text, 1))) {
      const std::size_t n = utf8::count(name);
      // The limits count characters, not bytes. One character would hit far too much ordinary
      // text, and a name opening with 《 is the title of a work or document.
      if (name.starts_with("《") || n < 2 || n > 12 || is_party_word(name)) continue;
      // Assignment, not try_emplace: when a short name is declared twice, the later declaration
      // decides its kind.
      map[std::move(name)] = party->kind;
    }
  }
}

void add_defined_terms(const CharText& text, const std::vector<Span>& spans, AliasMap& map) {
  static const std::vector<std::string_view> roles = lexicon::split_bar(kRoleWords);
  for (auto sc = defined_term().scan(text.text); auto m = sc.next();) {
    const Span* party = party_before(spans, text.char_at(m->begin()), 2);
    if (!party) continue;
    const std::string_view term = utf8::trim(m->str(text.text, 1));
    // A role word used as a defined term says nothing about who is meant, and would mark each of
    // its uses in the text. The comparison is exact, case included.
    if (std::find(roles.begin(), roles.end(), term) != roles.end()) continue;
    map[std::string(term)] = party->kind;
  }
}

// The same names recur throughout a long text, so each distinct one is judged once; an alias
// already in the map keeps its first entry anyway.
void add_found_names(const CharText& text, const std::vector<Span>& spans, AliasMap& map) {
  static const std::vector<std::string_view> estates = lexicon::split_bar(kEstateEndings);
  // The character tests come first: most spans fail them and need no string.
  const auto han_only = [&text](const Span& s) {
    return std::all_of(text.chars.begin() + s.start, text.chars.begin() + s.end, utf8::is_han);
  };
  for (const Span& s : spans) {
    if (s.kind != Kind::Person) continue;
    const std::size_t n = s.end - s.start;
    // 某 stands for a withheld part of a name, so a form like 张某 could mean different people and is
    // not searched for elsewhere.
    if (n < 2 || n > 4 || !han_only(s) ||
        std::find(text.chars.begin() + s.start, text.chars.begin() + s.end, U'某') != text.chars.begin() + s.end)
      continue;
    const std::string t = text.slice(s.start, s.end);
    if (map.contains(t)) continue;
    if (!lexicon::begins_with_non_name(t)) map.try_emplace(t, Kind::Person);
  }
  std::unordered_set<std::string> judged;
  for (const Span& s : spans) {
    if (s.kind != Kind::Org) continue;
    std::string name = text.slice(s.start, s.end);
    if (judged.contains(name)) continue;
    if (auto trade = trade_name(name)) map.try_emplace(std::move(*trade), Kind::Org);
    // Names that gave no trade name are remembered too. The move comes last because trade_name
    // reads `name` through a view.
    judged.insert(std::move(name));
  }
  for (const Span& s : spans) {
    if (s.kind != Kind::Org) continue;
    const std::size_t n = s.end - s.start;
    if (n < 4 || n > 30) continue;
    const bool blank = std::any_of(text.chars.begin() + s.start, text.chars.begin() + s.end, utf8::is_space);
    const std::string t = text.slice(s.start, s.end);
    // A full name with any white space in it is not added.
    if (!blank && !is_party_word(t)) map.try_emplace(t, Kind::Org);
  }
  for (const Span& s : spans) {
    if (s.kind != Kind::Address) continue;
    const std::size_t n = s.end - s.start;
    if (n < 4 || n > 10 || !han_only(s)) continue;
    const std::string t = text.slice(s.start, s.end);
    // Of the addresses, only all-Han ones of 4 to 10 characters with an estate ending become
    // aliases; a full street address would hardly recur word for word.
    if (std::any_of(estates.begin(), estates.end(), [&t](std::string_view w) { return t.ends_with(w); }))
      map.try_emplace(t, Kind::Address);
  }
}

// For each alias, by character index, its occurrences one after another without overlap, as
// repeated searches from the end of the last occurrence find them; one pass over the text
// serves every alias.
std::vector<std::vector<std::size_t>> occurrences(const std::vector<char32_t>& c,
                                                  const std::vector<std::u32string>& aliases) {
  // The aliases by the low 12 bits of their first character: head[low] is one more than the
  // index of their list in `lists`, 0 for none. Aliases of different first characters sharing
  // those bits fail the comparison below. The table is small enough for the stack: a larger
  // one costs fresh pages on every call.
  constexpr std::uint32_t kMask = 0xFFF;
  // For example, U+4E00 and U+5E00 both give 0xE00 and so share one list.
  std::array<std::uint16_t, kMask + 1> head{};
  std::vector<std::vector<std::size_t>> lists;
  for (std::size_t a = 0; a < aliases.size(); ++a) {
    // An empty alias has no first character to file it under; its result simply stays empty.
    if (aliases[a].empty()) continue;
    std::uint16_t& h = head[aliases[a][0] & kMask];
    if (h == 0) {
      lists.emplace_back();
      // There are at most 4096 lists, one per table slot, so the number fits 16 bits.
      h = static_cast<std::uint16_t>(lists.size());
    }
    lists[h - 1].push_back(a);
  }
  std::vector<std::vector<std::size_t>> out(aliases.size());
  // Kept per alias: an alias never overlaps itself, but different aliases may overlap each other.
  std::vector<std::size_t> free_from(aliases.size(), 0);
  const char32_t* p = c.data();
  const std::size_t n = c.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t h = head[p[i] & kMask];
    if (h == 0) continue;
    for (const std::size_t a : lists[h - 1]) {
      const std::u32string& w = aliases[a];
      // The length test must precede the comparison, which would otherwise read past the text.
      // With 甲甲 in 甲甲甲, the hit at 0 sets free_from to 2, index 1 is skipped, and at 2 too little
      // text is left.
      if (i < free_from[a] || w.size() > n - i || !std::equal(w.begin(), w.end(), p + i)) continue;
      out[a].push_back(i);
      free_from[a] = i + w.size();
    }
  }
  return out;
}

void report(const CharText& text, const AliasMap& map, std::vector<Span>& out) {
  static constexpr std::u32string_view kStreet = U"路街道巷区市县镇乡村";
  const auto& c = text.chars;
  // Filled in map order, so aliases[a] and found[a] belong to the a-th map entry. The loop below
  // relies on this and steps `a` along with the map.
  std::vector<std::u32string> aliases;
  aliases.reserve(map.size());
  for (const auto& entry : map) {
    const auto cs = utf8::decode(entry.first);
    aliases.emplace_back(cs.begin(), cs.end());
  }
  const auto found = occurrences(c, aliases);
  std::size_t a = 0;
  for (const auto& [alias, kind] : map) {
    const bool latin = pure_ascii(alias);
    const std::size_t n = aliases[a].size();
    for (const std::size_t s : found[a]) {
      const std::size_t e = s + n;
      // In 甲乙路 the alias is part of a road's name, not a mention of the party.
      if (e < c.size() && kStreet.find(c[e]) != std::u32string_view::npos) continue;
      // Keeps Acme from being found inside Acme2. Only wholly ASCII aliases are tested, as Chinese
      // text puts no blanks between words.
      if (latin && ((s > 0 && utf8::is_ascii_alnum(c[s - 1])) ||
                    (e < c.size() && utf8::is_ascii_alnum(c[e]))))
        continue;
      if (kind == Kind::Person && lexicon::glued_surname(c, s)) continue;
      out.push_back({s, e, kind, Source::Dict});
    }
    ++a;
  }
}

// Cuts the leading place names off a name: 深圳市甲乙 → 甲乙, 广西壮族自治区 … by the pattern.
std::string strip_places(std::string t) {
  // Repeats until neither rule cuts, so a province followed by a city both go. Each cut shortens
  // the string, which ends the loop.
  for (bool changed = true; changed;) {
    changed = false;
    const auto& rs = regions();
    // The list is sorted longest first, so the first hit is also the longest.
    const auto r = std::find_if(rs.begin(), rs.end(), [&t](std::string_view w) { return t.starts_with(w); });
    if (r != rs.end()) {
      t.erase(0, r->size());
      // At most one division word is cut after a listed name.
      for (std::string_view tail : {"省", "市", "自治区", "地区", "州", "盟"}) {
        if (t.starts_with(tail)) {
          t.erase(0, tail.size());
          break;
        }
      }
      changed = true;
    } else if (auto m = region_prefix().find(t); m && utf8::count(std::string_view(t).substr(m->end())) >= 2) {
      // Reached only when at least two characters remain: 甲乙县丙丁 becomes 丙丁. The cut by listed name
      // above has no such limit; trade_name checks the length afterwards.
      t.erase(0, m->end());
      changed = true;
    }
  }
  return t;
}

// Each round cuts the longest industry word at the end: 甲乙科技 becomes 甲乙. It stops when that cut
// would leave fewer than two characters, without trying a shorter word.
std::string strip_industry(std::string t) {
  const auto& words = industry_words();
  for (;;) {
    std::string_view longest;
    for (std::string_view w : words)
      if (t.ends_with(w) && w.size() > longest.size()) longest = w;
    if (longest.empty() || utf8::count(t) - utf8::count(longest) < 2) return t;
    t.erase(t.size() - longest.size());
  }
}

}  // namespace

const std::vector<std::string_view>& party_words() {
  static const auto v = lexicon::split_bar(kPartyWords);
  return v;
}
const std::vector<std::string_view>& industry_words() {
  static const auto v = lexicon::split_bar(kIndustryWords);
  return v;
}
const std::vector<std::string_view>& company_forms() {
  static const auto v = lexicon::split_bar(kCompanyForms);
  return v;
}

// The source is lines of names separated by blanks; lines starting with # are skipped.
const std::vector<std::string_view>& regions() {
  static const std::vector<std::string_view> v = [] {
    std::vector<std::string_view> names;
    std::string_view rest = kRegionNames;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
      if (line.starts_with('#')) continue;
      while (!line.empty()) {
        const std::size_t sp = line.find(' ');
        // Repeated blanks must not yield an empty name: every string starts with one, so
        // strip_places would never finish.
        if (sp != 0) names.push_back(line.substr(0, sp));
        line = sp == std::string_view::npos ? std::string_view{} : line.substr(sp + 1);
      }
    }
    std::stable_sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
      return utf8::count(a) > utf8::count(b);
    });
    return names;
  }();
  return v;
}

std::optional<std::string> trade_name(std::string_view name) {
  const auto& forms = company_forms();
  // The first form in stored order wins, not the longest, so the order of the list decides how
  // much is cut off.
  const auto form = std::find_if(forms.begin(), forms.end(), [name](std::string_view f) { return name.ends_with(f); });
  if (form == forms.end()) return std::nullopt;

  const auto& rs = regions();
  const bool placed = std::any_of(rs.begin(), rs.end(), [name](std::string_view r) { return name.starts_with(r); }) ||
                      contains_any(name, {"省", "市", "区", "县"});
  // Without a place in the name, only these formal endings are enough evidence of a company.
  if (!placed && !ends_with_any(name, {"有限公司", "有限责任公司", "股份有限公司", "集团"})) return std::nullopt;

  std::string t;
  // `kept` is the byte offset after the last bracketed part, so 甲乙（深圳）科技有限公司 is joined into
  // 甲乙科技有限公司.
  std::size_t kept = 0;
  for (auto sc = bracketed().scan(name); auto m = sc.next();) {
    t.append(name.substr(kept, m->begin() - kept));
    kept = m->end();
  }
  t.append(name.substr(kept));
  // The form was matched before the brackets were cut, so the end is tested again before bytes are
  // erased from it.
  if (t.ends_with(*form)) t.erase(t.size() - form->size());

  // The company form must be gone by now, since strip_industry looks only at the end of the
  // string.
  t = strip_industry(strip_places(std::move(t)));

  const std::size_t n = utf8::count(t);
  // At least four characters must have been cut. 深圳市甲乙科技有限公司 has 11 and leaves 2, which passes; a
  // name of 5 leaving 2 does not.
  if (n < 2 || n > 6 || utf8::count(name) < n + 4) return std::nullopt;
  const auto cs = utf8::decode(t);
  if (!std::all_of(cs.begin(), cs.end(), [](char32_t c) { return utf8::is_han(c) || utf8::is_ascii_alnum(c); }))
    return std::nullopt;
  const auto& ind = industry_words();
  // What is left may itself be a place, a trade or a party word, and would then match ordinary
  // text throughout.
  if (std::find(rs.begin(), rs.end(), t) != rs.end() || std::find(ind.begin(), ind.end(), t) != ind.end() ||
      is_party_word(t))
    return std::nullopt;
  return t;
}

std::vector<Span> detect(const CharText& text, const std::vector<Span>& spans) {
  // Every alias needs a span it came from, so without spans there is nothing to search for.
  if (spans.empty()) return {};
  AliasMap map;
  add_declared_names(text, spans, map);
  add_defined_terms(text, spans, map);
  // Runs last because it only adds missing entries: a kind set by a declaration stays.
  add_found_names(text, spans, map);
  std::vector<Span> out;
  report(text, map, out);
  return out;
}

}  // namespace varlo::aliases
