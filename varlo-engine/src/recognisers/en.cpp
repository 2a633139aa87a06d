// English and romanised-Chinese findings inside mostly Chinese text.
//
// Fifteen independent scans, run in a fixed order; each appends its findings in match order.
// The scans are Latin-script patterns, so a text without any ASCII capital letter cannot hold
// anything they report and is skipped outright (most of what passes through here is Chinese).
#include "recognisers/en.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "recognisers/lexicon.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo::en {
namespace {

#include "recognisers/en_words.inc"

// A capitalised word, optionally joined by a hyphen or apostrophe to a second part.
constexpr std::string_view kName = R"re([A-Z][a-z]+(?:[-'][A-Z]?[a-z]+)?)re";

std::string with_name(std::initializer_list<std::string_view> pieces) {
  std::string out;
  bool name_next = false;
  for (std::string_view p : pieces) {
    if (name_next) out.append(kName);
    out.append(p);
    name_next = true;
  }
  return out;
}

// A word list split once and sorted for lookup; membership is all that is asked of it.
class WordSet {
 public:
  explicit WordSet(std::string_view literal) : words_(lexicon::split_bar(literal)) {
    std::sort(words_.begin(), words_.end());
  }
  bool contains(std::string_view w) const {
    return std::binary_search(words_.begin(), words_.end(), w);
  }

 private:
  std::vector<std::string_view> words_;
};

const WordSet& stop_words() { static const WordSet s(kStopWords); return s; }
const WordSet& given_names() { static const WordSet s(kGivenNames); return s; }
const WordSet& place_words() { static const WordSet s(kPlaceWords); return s; }
const WordSet& pinyin_surnames() { static const WordSet s(kPinyinSurnames); return s; }
const WordSet& pinyin_syllables() { static const WordSet s(kPinyinSyllables); return s; }
const WordSet& lead_words() { static const WordSet s(kLeadWords); return s; }
const WordSet& court_words() { static const WordSet s(kCourtWords); return s; }

// Identifiers after an English label, and "Case No. …" phrases: both begin with a caseless word.
constexpr std::string_view kLabelledId =
    R"re((?i:(passport|id card|identity card|national id|driver'?s licen[cs]e|licen[cs]e|account|acct|iban|swift|policy|invoice|employee id|staff id|member(?:ship)? id|customer id|patient id|medical record|mrn|case|contract|order)[ \t]*(?:no\.?|number|#|id)?[ \t]*[:：#]?[ \t]*)([A-Z0-9][A-Z0-9\-/ ]{4,32}[A-Z0-9]))re";
constexpr std::string_view kAction =
    R"re((?i:\b(?:action|claim|case|appeal|application|arbitration)[ \t]+no\.?[ \t]*)([A-Z0-9][A-Z0-9\-/]{2,24}(?:[ \t]+OF[ \t]+(?:19|20)\d{2})?))re";

// `pattern` anchored where its search begins.
std::string anchored(std::string_view pattern) {
  std::string out = "\\G(?:";
  out.append(pattern);
  out.push_back(')');
  return out;
}

// Every built-in pattern of the recogniser, compiled together on first use.
struct Patterns {
  Regex titled = Regex::builtin(with_name({R"re(\b(?:Mr|Mrs|Ms|Miss|Dr|Prof|Sir|Madam|Mx)\.?[ \t]+((?:)re", R"re([ \t]+)?(?:[A-Z]\.[ \t]+)?)re", R"re())re"}));
  Regex labelled_at = Regex::builtin(anchored(with_name({R"re((?:(?:Full |Legal |Contact |Client |Patient |Employee |Applicant |Customer )?Name|Contact(?: Person)?|Attn|Attention|Signed by|Signature|Prepared by|Approved by|Dear|From|To|CC|Cc|Passenger|Insured|Beneficiary|Plaintiff|Defendant|Tenant|Landlord|Borrower|Lender)[ \t]*[:：,]?[ \t]+()re", R"re((?:[ \t]+(?:[A-Z]\.[ \t]+)?)re", R"re(){1,2}))re"})));
  Regex pinyin = Regex::builtin(R"re(\b([A-Z][a-z]{1,11})[ \t]([A-Z][a-z]{1,11})\b)re");
  Regex chinese_label = Regex::builtin(
      with_name({R"re((?:联系人|负责人|姓名|法定代表人|代表|经理|总监|董事|律师|医生|患者|客户|收件人|申请人|被申请人|原告|被告|甲方代表|乙方代表)[ \t]*[:：]?[ \t]*()re", R"re((?:[ \t]+)re", R"re(){1,2})|()re", R"re((?:[ \t]+)re", R"re(){1,2})[ \t]*(?:先生|女士|博士|教授|律师|总|经理))re"}));
  Regex company = Regex::builtin(R"re(\b(?:[A-Z][A-Za-z0-9&'\-]*[ \t]+){0,5}[A-Z][A-Za-z0-9&'\-]*,?[ \t]+(?:Co\.,?[ \t]?Ltd\.?|Company Limited|Corporation|Incorporated|Limited|Pte\.?[ \t]?Ltd\.?|Pty\.?[ \t]?Ltd\.?|Co\.|Ltd\.?|Inc\.?|Corp\.?|LLC|L\.L\.C\.|LLP|PLC|plc|GmbH|AG|S\.A\.|B\.V\.|Holdings|Group|Bank|University|College|Hospital|Law Firm))re");
  Regex court = Regex::builtin(R"re(\b(?:(?:[A-Z][a-z]+[ \t]+){1,4}(?:High|Intermediate|District|Higher|Maritime|Commercial|County|Circuit|Municipal)?[ \t]*(?:People[’']s[ \t]+)?Court(?:[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?)?|(?:Intermediate|Higher|High|Basic)?[ \t]*People[’']s[ \t]+Court[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]*){1,3}(?:City|District|County|Province)?|(?:[A-Z][a-z]+[ \t]+){1,3}Solicitors|Bank[ \t]+of[ \t]+(?:[A-Z][a-z]+[ \t]+){1,6}(?:Sub-branch|Sub-Branch|Branch))\b)re");
  Regex street = Regex::builtin(R"re(\b(?:(?:No\.?|Plot|Lot)[ \t]*)?(?:(?:Flat|Apt\.?|Suite|Unit|Room|Rm\.?)[ \t]*[0-9A-Z]+[,\s]+)?\d{1,6}[A-Z]?,?[ \t]+(?:[A-Z][A-Za-z'\-]*[ \t]+){1,4}(?:Street|St\.?|Road|Rd\.?|Avenue|Ave\.?|Boulevard|Blvd\.?|Lane|Ln\.?|Drive|Dr\.?|Way|Parkway|Pkwy|Court|Ct\.?|Place|Pl\.?|Square|Sq\.?|Terrace|Highway|Hwy)\b(?:[,\s]+(?:(?:Flat|Apt\.?|Suite|Unit|Floor|Fl\.?|Room|Rm\.?|#)[ \t]*[0-9A-Z\-]+))?(?:,[ \t]*[A-Z][A-Za-z '\-]{1,30}){0,4}(?:,?[ \t]*[A-Z]{2}[ \t]+\d{5}(?:-\d{4})?|,?[ \t]*[A-Z]{1,2}\d[A-Z\d]?[ \t]+\d[A-Z]{2}|,?[ \t]*\d{4,6})?)re");
  Regex po_box = Regex::builtin(R"re(\b(?:P\.?[ \t]?O\.?[ \t]?Box|PO Box|Post Office Box)[ \t]+\d+)re");
  Regex phone = Regex::builtin(R"re(\+(?:[1-79]\d{0,2}|8[0-57-9]\d?)[\s\-.]?(?:\(\d{1,4}\)[\s\-.]?)?\d{1,4}(?:[\s\-.]?\d{2,4}){2,4})re");
  Regex us_id = Regex::builtin(R"re(\b\d{3}-\d{2}-\d{4}\b)re");
  Regex labelled_id_at = Regex::builtin(anchored(kLabelledId));
  Regex hk_case = Regex::builtin(R"re(\b(?:HCA|HCMP|HCAL|HCCW|HCB|HCCC|HCMA|CACV|CACC|CAMP|FACV|FACC|DCCJ|DCEC|DCCC|LBTC|HCPI|DCPI)[ \t]?\d{1,6}/(?:19|20)\d{2}\b)re");
  Regex citation = Regex::builtin(R"re(\[(?:19|20)\d{2}\][ \t]?(?:HKCFI|HKCFA|HKCA|HKDC|EWHC|EWCA|UKSC|UKPC|SGHC|SGCA)[ \t]?\d{1,6}(?:[ \t]?\((?:Comm|Ch|QB|KB|TCC|Fam|Admin|Pat|IPEC)\))?)re");
  Regex action_at = Regex::builtin(anchored(kAction));
};

const Patterns& patterns() {
  static const Patterns p;
  return p;
}

// --- Latin runs ---------------------------------------------------------------------------------
//
// No pattern of this file but the Chinese-label one takes a Han character or CJK punctuation, so
// every match lies inside one run of other characters; the patterns also look at most one
// character past their match (\b). The longer patterns search run by run, each run cut one
// character after its end, and skip the runs that cannot hold what every match needs: in mostly
// Chinese text the runs are short and few of them hold a capital letter.
bool outside_runs(char32_t c) {
  return (c >= 0x3001 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF);
}

// outside_runs for the three-byte character at `p`. Leads E4 to E9 (U+4000 to U+9FFF, most Han
// text) are outside but for U+4DC0 to U+4DFF (E4 B7 xx), so they need no decoding.
bool outside_runs3(const unsigned char* p) {
  if (p[0] >= 0xE4 && p[0] <= 0xE9) return p[0] != 0xE4 || p[1] != 0xB7;
  return outside_runs(static_cast<char32_t>((p[0] & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)));
}

// ASCII letter tests at byte offsets of a run's text, false past its end: the hand-written
// name scans step through capitals and small letters with them.
struct AsciiLetters {
  std::string_view s;
  bool up(std::size_t k) const { return k < s.size() && s[k] >= 'A' && s[k] <= 'Z'; }
  bool low(std::size_t k) const { return k < s.size() && s[k] >= 'a' && s[k] <= 'z'; }
  // The offset after the small letters from k on.
  std::size_t lows(std::size_t k) const {
    while (low(k)) ++k;
    return k;
  }
};

struct Run {
  std::size_t begin, end;  // byte offsets
  bool upper = false;      // holds an ASCII capital letter
  bool letter = false;     // holds an ASCII letter
  bool digit = false;      // holds an ASCII digit
  bool wide = false;       // holds a character beyond ASCII
};

// What an ASCII character tells about its run.
enum : std::uint8_t { kUpper = 1, kLetter = 2, kDigit = 4, kWanted = 8 };
constexpr std::array<std::uint8_t, 128> kAsciiFlags = [] {
  std::array<std::uint8_t, 128> t{};
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kUpper | kLetter | kWanted;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kLetter | kWanted;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  t['+'] = t['-'] = kWanted;
  return t;
}();

// Only runs that some scan may keep are listed: every scan needs an ASCII letter, a plus sign or
// a hyphen (runs of bare digits, the most frequent in Chinese text, are left out). The text is
// read byte by byte: only three-byte characters can lie outside the runs, and ASCII, most of
// every run, needs no decoding.
std::vector<Run> latin_runs(const CharText& text) {
  std::vector<Run> runs;
  const auto* s = reinterpret_cast<const unsigned char*>(text.text.data());
  const std::size_t n = text.text.size();
  std::size_t i = 0;
  while (i < n) {
    // Outside: a stretch of Han characters and CJK punctuation.
    while (i < n && s[i] >= 0xE0 && s[i] <= 0xEF && outside_runs3(s + i)) i += 3;
    if (i == n) break;
    const std::size_t begin = i;
    unsigned flags = 0;
    bool wide = false;
    while (i < n) {
      const unsigned char b = s[i];
      if (b < 0x80) {
        flags |= kAsciiFlags[b];
        ++i;
        continue;
      }
      const std::size_t len = utf8::seq_len(b);
      if (len == 3 && outside_runs3(s + i)) break;
      wide = true;
      i += len;
    }
    if (flags & kWanted)
      runs.push_back(Run{begin, i, (flags & kUpper) != 0, (flags & kLetter) != 0, (flags & kDigit) != 0,
                         wide});
  }
  return runs;
}

bool upper(const Run& r, std::string_view) { return r.upper; }

// A few words, any of which `in` looks for in one pass over a text, however many they are.
class AnyOf {
 public:
  enum Mode { kCased, kCaseless, kAfterBlank };
  // kCaseless: the words are lower case and the text is compared without ASCII case.
  // kAfterBlank: only occurrences right after a space or tab count.
  AnyOf(std::initializer_list<std::string_view> words, Mode mode = kCased)
      : words_(words), caseless_(mode == kCaseless), after_blank_(mode == kAfterBlank) {
    for (std::string_view w : words_) {
      const auto c = static_cast<unsigned char>(w[0]);
      first_[c] = true;
      if (caseless_ && c >= 'a' && c <= 'z') first_[c - 'a' + 'A'] = true;
    }
  }
  bool in(std::string_view s) const {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!first_[static_cast<unsigned char>(s[i])]) continue;
      if (after_blank_ && (i == 0 || (s[i - 1] != ' ' && s[i - 1] != '\t'))) continue;
      const std::string_view rest = s.substr(i);
      for (std::string_view w : words_)
        if (caseless_ ? starts_with_caseless(rest, w) : rest.starts_with(w)) return true;
    }
    return false;
  }

 private:
  static bool starts_with_caseless(std::string_view s, std::string_view lower) {
    if (s.size() < lower.size()) return false;
    for (std::size_t k = 0; k < lower.size(); ++k) {
      char c = s[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[k]) return false;
    }
    return true;
  }
  std::vector<std::string_view> words_;
  bool caseless_;
  bool after_blank_;
  bool first_[256] = {};
};

// The matches of `re` (as its Scanner finds them) in the runs that `keep` accepts. Kept runs
// close to each other are searched as one stretch (a run in between may then be searched too,
// which finds only what the plain scan finds there); one search per run would cost more than
// scanning a short gap.
template <class Keep, class Search>
void each_stretch(const CharText& text, const std::vector<Run>& runs, Keep keep, Search search) {
  constexpr std::size_t kJoinGap = 256;
  const std::string_view t = text.text;
  const auto cut_search = [&](std::size_t begin, std::size_t end) {
    std::size_t cut = end;
    if (cut < t.size()) cut = std::min(t.size(), cut + utf8::seq_len(static_cast<unsigned char>(t[cut])));
    search(t.substr(0, cut), begin, end);
  };
  std::size_t begin = 0, end = 0;
  bool open = false;
  for (const Run& r : runs) {
    if (!keep(r, t.substr(r.begin, r.end - r.begin))) continue;
    if (open && r.begin - end <= kJoinGap) {
      end = r.end;
      continue;
    }
    if (open) cut_search(begin, end);
    begin = r.begin;
    end = r.end;
    open = true;
  }
  if (open) cut_search(begin, end);
}

template <class Keep, class F>
void scan_runs(const CharText& text, const std::vector<Run>& runs, const Regex& re, Keep keep,
               F on_match) {
  each_stretch(text, runs, keep, [&](std::string_view subject, std::size_t begin, std::size_t end) {
    for (std::size_t pos = begin; pos < end;) {
      auto m = re.find(subject, pos);
      if (!m || m->begin() >= end || m->empty()) break;
      pos = m->end();
      on_match(*m);
    }
  });
}

// For scans whose matches never leave their run and whose findings all come from runs that
// `keep` accepts: `search(subject, begin, end)` for each such run alone (the text between runs is
// not read), on the text cut one character after the run.
template <class Keep, class Search>
void each_kept_run(const CharText& text, const std::vector<Run>& runs, Keep keep, Search search) {
  const std::string_view t = text.text;
  for (const Run& r : runs) {
    if (!keep(r, t.substr(r.begin, r.end - r.begin))) continue;
    std::size_t cut = r.end;
    if (cut < t.size()) cut = std::min(t.size(), cut + utf8::seq_len(static_cast<unsigned char>(t[cut])));
    search(t.substr(0, cut), r.begin, r.end);
  }
}

// scan_runs for a pattern whose matches begin only where `may_start(subject, i)` holds and that
// each_kept_run may search: `at`, the pattern anchored with \G, is tried at the possible starts in
// turn, and the first start that matches is the leftmost match.
template <class Keep, class Start, class F>
void scan_runs_at(const CharText& text, const std::vector<Run>& runs, const Regex& at, Keep keep,
                  Start may_start, F on_match) {
  each_kept_run(text, runs, keep, [&](std::string_view subject, std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      if (!may_start(subject, i)) continue;
      auto m = at.find(subject, i);
      if (!m || m->empty()) continue;
      on_match(*m);
      i = m->end() - 1;
    }
  });
}

// Where a word list matched with its case may begin a match: where one of `prefixes` (ASCII,
// each beginning with a capital) begins.
class CasedStarts {
 public:
  explicit CasedStarts(std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes) by_first_[p[0] - 'A'].push_back(p);
  }
  bool operator()(std::string_view s, std::size_t i) const {
    const unsigned k = static_cast<unsigned char>(s[i]) - 'A';
    if (k >= 26) return false;
    for (std::string_view p : by_first_[k])
      if (s.substr(i).starts_with(p)) return true;
    return false;
  }

 private:
  std::array<std::vector<std::string_view>, 26> by_first_;
};

// Where a caseless word list may begin a match: at a word that begins with one of `prefixes`
// (lower-case ASCII), compared without ASCII case. Besides the ASCII letters, only U+017F (long
// s) and U+212A (Kelvin sign) fold to ASCII letters; U+0130 and U+0131 (dotted capital and
// dotless small i) are let in too, to be safe. Such a character where a prefix has its letters
// counts as a match, and one of them is a start wherever it stands.
class CaselessStarts {
 public:
  explicit CaselessStarts(std::initializer_list<std::string_view> prefixes) {
    for (std::string_view p : prefixes) by_first_[p[0] - 'a'].push_back(p);
  }
  bool operator()(std::string_view s, std::size_t i) const {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) return folds_to_ascii(s, i);
    const unsigned lower = (c | 0x20) - 'a';
    if (lower >= 26) return false;
    for (std::string_view p : by_first_[lower]) {
      std::size_t k = 1;
      for (; k < p.size() && i + k < s.size(); ++k) {
        auto ch = static_cast<unsigned char>(s[i + k]);
        if (ch >= 0x80) return true;
        if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
        if (ch != static_cast<unsigned char>(p[k])) break;
      }
      if (k == p.size()) return true;
    }
    return false;
  }

 private:
  static bool folds_to_ascii(std::string_view s, std::size_t i) {
    const std::string_view at = s.substr(i, 3);
    return at.starts_with("\u017F") || at.starts_with("\u212A") || at.starts_with("\u0130") ||
           at.starts_with("\u0131");
  }
  std::array<std::vector<std::string_view>, 26> by_first_;
};

void add(const CharText& text, std::vector<Span>& spans, std::size_t begin, std::size_t end,
         Kind kind) {
  const std::uint64_t s = text.char_at(begin);
  const std::uint64_t e = text.char_at(end);
  if (s < e) spans.push_back(Span{s, e, kind, Source::Rule});
}
void add(const CharText& text, std::vector<Span>& spans, ByteRange r, Kind kind) {
  add(text, spans, r.begin, r.end, kind);
}

// One word of a text: a maximal run of characters that are not white space (byte offsets).
struct Word {
  std::size_t begin, end;
};

std::vector<Word> words_of(std::string_view s) {
  std::vector<Word> out;
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < s.size()) {
    const auto byte = static_cast<unsigned char>(s[i]);
    const std::size_t len = std::min(utf8::seq_len(byte), s.size() - i);
    bool space;
    if (byte < 0x80) {
      space = utf8::is_space(byte);
    } else {
      const std::vector<char32_t> c = utf8::decode(s.substr(i, len));
      space = !c.empty() && utf8::is_space(c[0]);
    }
    if (space && start != std::string_view::npos) {
      out.push_back({start, i});
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) out.push_back({start, s.size()});
  return out;
}

std::string_view word_text(std::string_view s, Word w) { return s.substr(w.begin, w.end - w.begin); }

// True when a word of `name`, trailing full stops and commas removed, is a stop word.
bool has_stop_word(std::string_view name) {
  for (Word w : words_of(name)) {
    std::string_view t = word_text(name, w);
    while (!t.empty() && (t.back() == '.' || t.back() == ',')) t.remove_suffix(1);
    if (stop_words().contains(t)) return true;
  }
  return false;
}

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_name_char(char32_t c) {
  return utf8::is_ascii_alnum(c) || c == '\'' || c == '-' || c == '.' || c == '_';
}
bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (is_ascii_upper(c)) c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// 1. A title followed by a name: the name alone is the person.
void titled_names(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto keep = [](const Run& r, std::string_view s) {
    static const AnyOf kTitles{"Mr", "Ms", "Mi", "Ma", "Mx", "Dr", "Prof", "Sir"};
    return r.upper && kTitles.in(s);
  };
  scan_runs(text, runs, patterns().titled, keep,
            [&](const RegexMatch& m) { add(text, spans, *m.group(1), Kind::Person); });
}

// 2. A name after an English label such as "Contact:" or "Dear".
void labelled_names(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  // Every match begins with one of the labels (matched with their case), so with one of these,
  // and holds a capital.
  static const CasedStarts kStarts{"Full ", "Legal ", "Contact", "Client ", "Patient ", "Employee ",
                                   "Applicant ", "Customer ", "Name", "Att", "Sign", "Prepared by",
                                   "Approved by", "Dear", "From", "To", "CC", "Cc", "Passenger",
                                   "Insured", "Beneficiary", "Plaintiff", "Defendant", "Tenant",
                                   "Landlord", "Borrower", "Lender"};
  scan_runs_at(text, runs, patterns().labelled_at, upper, kStarts, [&](const RegexMatch& m) {
    if (has_stop_word(m.str(text.text, 1))) return;
    add(text, spans, *m.group(1), Kind::Person);
  });
}

// 3. A known given name, optionally with a surname, standing apart from other Latin words.
void given_names_step(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto& chars = text.chars;
  const auto on_match = [&](const RegexMatch& m) {
    if (!given_names().contains(m.str(text.text, 1))) return;
    if (m.took_part(2)) {
      const std::string_view surname = m.str(text.text, 2);
      if (stop_words().contains(surname) || place_words().contains(surname)) return;
    }
    const std::size_t b = text.char_at(m.begin());
    const std::size_t e = text.char_at(m.end());
    if (b > 0 && is_name_char(chars[b - 1])) return;
    if (e < chars.size() && is_name_char(chars[e])) return;
    std::size_t i = b;
    while (i > 0 && is_blank(chars[i - 1])) --i;
    if (i > 0 && (chars[i - 1] == ',' || utf8::is_ascii_letter(chars[i - 1]))) return;
    std::size_t j = e;
    while (j < chars.size() && is_blank(chars[j])) ++j;
    if (j < chars.size() && utf8::is_ascii_letter(chars[j])) return;
    add(text, spans, m.begin(), m.end(), Kind::Person);
  };
  // The matches of ([A-Z][a-z]+)(?:[ \t](NAME))? (NAME as in kName), as its scan would find them
  // in each run with a capital, found by hand: every capital followed by a small letter begins
  // one, and each part is greedy with nothing after it that could make it give back a letter.
  each_kept_run(text, runs, upper, [&](std::string_view s, std::size_t begin, std::size_t end) {
    const AsciiLetters letters{s};
    for (std::size_t i = begin; i < end; ++i) {
      if (!letters.up(i) || !letters.low(i + 1)) continue;
      const std::size_t q = letters.lows(i + 1);
      RegexMatch m(3);
      m.set(1, {i, q});
      std::size_t e = q;
      if (q < s.size() && (s[q] == ' ' || s[q] == '\t') && letters.up(q + 1) && letters.low(q + 2)) {
        e = letters.lows(q + 2);
        if (e < s.size() && (s[e] == '-' || s[e] == '\'')) {
          if (letters.up(e + 1) && letters.low(e + 2))
            e = letters.lows(e + 2);
          else if (letters.low(e + 1))
            e = letters.lows(e + 1);
        }
        m.set(2, {q + 1, e});
      }
      m.set(0, {i, e});
      on_match(m);
      i = e - 1;
    }
  });
}

bool pinyin_pair(std::string_view surname, std::string_view given) {
  return pinyin_surnames().contains(surname) && given.size() > 3 && is_pinyin_given(given);
}

// The run of ASCII letters after byte `pos`, once spaces, tabs and commas are skipped.
std::string_view next_latin_word(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == ',')) ++pos;
  std::size_t end = pos;
  while (end < text.size() && utf8::is_ascii_letter(static_cast<unsigned char>(text[end]))) ++end;
  return text.substr(pos, end - pos);
}

// 5. A name after a Chinese label (联系人, 律师 …) or before a Chinese title (先生, 经理 …).
// The name and what joins it to the label or title lie in one Latin run with a capital letter;
// the label (five characters at most) ends where the run begins and the title (two at most)
// begins where it ends. So each such run is searched from five characters before it, on the
// text cut three characters after it, and only when a label's last character ends right before
// it or a title's first character begins right after it.
bool han_at(std::string_view t, std::size_t at, std::u32string_view set) {
  if (at + 3 > t.size() || (static_cast<unsigned char>(t[at]) & 0xF0) != 0xE0) return false;
  const auto c = static_cast<char32_t>((static_cast<unsigned char>(t[at]) & 0x0F) << 12 |
                                       (static_cast<unsigned char>(t[at + 1]) & 0x3F) << 6 |
                                       (static_cast<unsigned char>(t[at + 2]) & 0x3F));
  return utf8::one_of(set, c);
}
void chinese_labelled_names(const CharText& text, const std::vector<Run>& runs,
                            std::vector<Span>& spans) {
  const std::string_view t = text.text;
  const auto continuation = [&](std::size_t i) {
    return (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80;
  };
  std::size_t pos = 0;  // where the previous match ended
  for (const Run& r : runs) {
    if (!r.upper) continue;
    if (!(r.begin >= 3 && han_at(t, r.begin - 3, U"人名表理监事师生者户告")) &&
        !han_at(t, r.end, U"先女博教律总经"))
      continue;
    std::size_t from = r.begin;
    for (int k = 0; k < 5 && from > 0; ++k) {
      --from;
      while (from > 0 && continuation(from)) --from;
    }
    from = std::max(from, pos);
    std::size_t cut = r.end;
    for (int k = 0; k < 3 && cut < t.size(); ++k)
      cut = std::min(t.size(), cut + utf8::seq_len(static_cast<unsigned char>(t[cut])));
    const std::string_view subject = t.substr(0, cut);
    for (std::size_t at = from; at < r.end;) {
      auto m = patterns().chinese_label.find(subject, at);
      if (!m || m->begin() >= r.end || m->empty()) break;
      pos = at = m->end();
      const std::size_t g = m->took_part(1) ? 1 : 2;
      if (has_stop_word(m->str(t, g))) continue;
      add(text, spans, *m->group(g), Kind::Person);
    }
  }
}

// 6. English company names. A leading article or determiner needs a name of at least three
// words after all; "The", "An" and "A" are left out of the span.
void companies(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  static constexpr std::string_view kDeterminers[] = {"The", "Our", "Any", "Your", "This",
                                                      "Each", "Such", "An", "A"};
  const auto keep = [](const Run& r, std::string_view s) {
    // The pattern puts a blank before each of them.
    static const AnyOf kEndings({"Co", "Limited", "Incorporated", "Pte", "Pty", "Ltd", "Inc",
                                "LLC", "L.L.C.", "LLP", "PLC", "plc", "GmbH", "AG", "S.A.",
                                "B.V.", "Holdings", "Group", "Bank", "University", "College",
                                "Hospital", "Law Firm"},
                               AnyOf::kAfterBlank);
    return r.upper && kEndings.in(s);
  };
  scan_runs(text, runs, patterns().company, keep, [&](const RegexMatch& m) {
    const std::string_view match = m.str(text.text);
    const std::vector<Word> words = words_of(match);
    if (words.empty()) return;
    const std::string_view first = word_text(match, words[0]);
    std::size_t begin = m.begin();
    if (std::find(std::begin(kDeterminers), std::end(kDeterminers), first) !=
        std::end(kDeterminers)) {
      if (words.size() < 3) return;
      if (first == "The" || first == "An" || first == "A") {
        const std::size_t after = words[0].end;
        begin += after + utf8::seq_len(static_cast<unsigned char>(match[after]));
      }
    }
    add(text, spans, begin, m.end(), Kind::Org);
  });
}

// 7. Courts, solicitors and bank branches, without generic-only names and leading lead words.
void courts(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  static constexpr std::string_view kWeakStarts[] = {"A", "An", "The", "This", "Such", "Said",
                                                     "Supreme"};
  const auto keep = [](const Run& r, std::string_view s) {
    static const AnyOf kWords{"Court", "Solicitors", "Bank"};
    return r.upper && kWords.in(s);
  };
  scan_runs(text, runs, patterns().court, keep, [&](const RegexMatch& m) {
    const std::string_view match = m.str(text.text);
    const std::vector<Word> words = words_of(match);
    if (words.empty()) return;
    const std::string_view first = word_text(match, words[0]);
    if (std::find(std::begin(kWeakStarts), std::end(kWeakStarts), first) !=
            std::end(kWeakStarts) &&
        words.size() <= 3)
      return;
    if (std::all_of(words.begin(), words.end(),
                    [&](Word w) { return court_words().contains(word_text(match, w)); }))
      return;
    std::size_t k = 0;
    while (words.size() - k >= 3 && lead_words().contains(word_text(match, words[k]))) ++k;
    add(text, spans, m.begin() + words[k].begin, m.begin() + words.back().end, Kind::Org);
  });
}

// 8. Street addresses, without trailing commas and spaces.
void streets(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto keep = [](const Run& r, std::string_view s) {
    // The pattern puts a blank before each of them.
    static const AnyOf kEndings({"St", "Road", "Rd", "Ave", "Boulevard", "Blvd", "Lane", "Ln",
                                "Dr", "Way", "Parkway", "Pkwy", "Court", "Ct", "Pl", "Sq",
                                "Terrace", "Highway", "Hwy"},
                               AnyOf::kAfterBlank);
    return r.upper && kEndings.in(s);
  };
  scan_runs(text, runs, patterns().street, keep, [&](const RegexMatch& m) {
    std::size_t end = m.end();
    while (end > m.begin() && (text.text[end - 1] == ',' || text.text[end - 1] == ' ' ||
                               text.text[end - 1] == '\t'))
      --end;
    add(text, spans, m.begin(), end, Kind::Address);
  });
}

template <class Keep>
void whole_matches(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans,
                   const Regex& re, Keep keep, Kind kind) {
  scan_runs(text, runs, re, keep,
            [&](const RegexMatch& m) { add(text, spans, m.begin(), m.end(), kind); });
}

bool has_ascii_digit(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// 11. "123-45-6789". Every match has its first hyphen three characters after its start, so the
// hyphens of the text are the candidates. Where the eleven characters and their neighbours are
// ASCII the test is made by hand (an ASCII \d is a digit, an ASCII \w a letter, digit or
// underscore); elsewhere the pattern decides.
void us_ids(const CharText& text, std::vector<Span>& spans) {
  constexpr std::size_t kLen = 11;
  constexpr std::size_t kWindow = 64;  // eleven characters of up to four bytes and one after
  const std::string_view t = text.text;
  const auto ascii = [&](std::size_t i) { return static_cast<unsigned char>(t[i]) < 0x80; };
  const auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
  const auto word = [&](std::size_t i) {
    return utf8::is_ascii_alnum(static_cast<unsigned char>(t[i])) || t[i] == '_';
  };
  std::size_t pos = 0;  // where the previous match ended
  for (std::size_t h = t.find('-'); h != t.npos; h = t.find('-', h + 1)) {
    std::size_t s = h;
    int back = 0;
    for (; back < 3 && s > 0; ++back) {
      --s;
      while (s > 0 && (static_cast<unsigned char>(t[s]) & 0xC0) == 0x80) --s;
    }
    if (back < 3 || s < pos) continue;
    std::size_t end = 0;  // of the match at s; 0: none
    bool plain = s + kLen <= t.size();
    for (std::size_t i = s; plain && i < s + kLen; ++i) plain = ascii(i);
    if (plain) {
      if (!(digit(s) && digit(s + 1) && digit(s + 2) && digit(s + 4) && digit(s + 5) &&
            t[s + 6] == '-' && digit(s + 7) && digit(s + 8) && digit(s + 9) && digit(s + 10)))
        continue;
      const bool before_known = s == 0 || ascii(s - 1);
      const bool after_known = s + kLen == t.size() || ascii(s + kLen);
      if (before_known && after_known) {
        if ((s > 0 && word(s - 1)) || (s + kLen < t.size() && word(s + kLen))) continue;
        end = s + kLen;
      }
    }
    if (end == 0) {
      const auto m = match_at(patterns().us_id, t, s, kWindow);
      if (!m) continue;
      end = m->end();
    }
    add(text, spans, s, end, Kind::IdNumber);
    pos = end;
  }
}

// 10. International numbers: between 8 and 15 digits in all.
void phones(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto keep = [](const Run&, std::string_view s) { return s.find('+') != s.npos; };
  scan_runs(text, runs, patterns().phone, keep, [&](const RegexMatch& m) {
    const std::string_view match = m.str(text.text);
    const auto digits = std::count_if(match.begin(), match.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    if (digits >= 8 && digits <= 15) add(text, spans, m.begin(), m.end(), Kind::Phone);
  });
}

// 12. Identifiers after an English label; the label decides the kind.
// The labels of both patterns below are caseless words, so a run without an ASCII letter holds
// none (the only other characters that fold to ASCII letters, U+017F and U+212A, are counted as
// letters too).
// A match whose identifier has no ASCII digit is dropped, and matches never leave their run, so a
// run without an ASCII digit yields nothing either. For "Case No." phrases a run of ASCII alone
// also needs one of the label words in some case; a run with other characters is always
// searched (some of them fold to ASCII letters). Labelled identifiers look for their labels'
// starts in the kept runs instead; both patterns are tried only where a label may begin.
bool may_hold_label(const Run& r, std::string_view s, const AnyOf& words) {
  if (!r.digit || !r.letter) return false;
  return r.wide || words.in(s);
}

void labelled_ids(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto keep = [](const Run& r, std::string_view) { return r.digit && r.letter; };
  // Every match begins with one of the labels, so with one of these.
  static const CaselessStarts kStarts{"passport", "id card", "identity card", "national id", "driver",
                                      "licen", "account", "acct", "iban", "swift", "policy",
                                      "invoice", "employee id", "staff id", "member", "customer id",
                                      "patient id", "medical record", "mrn", "case", "contract",
                                      "order"};
  scan_runs_at(text, runs, patterns().labelled_id_at, keep, kStarts, [&](const RegexMatch& m) {
    if (!has_ascii_digit(m.str(text.text, 2))) return;
    add(text, spans, *m.group(2), labelled_id_kind(m.str(text.text, 1)));
  });
}

// 15. "Case No. …" and the like: the whole phrase, label included.
void action_numbers(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto keep = [](const Run& r, std::string_view s) {
    static const AnyOf kLabels({"action", "claim", "case", "appeal", "application", "arbitration"},
                               AnyOf::kCaseless);
    return may_hold_label(r, s, kLabels);
  };
  // Every match begins with one of the labels, so with one of these.
  static const CaselessStarts kStarts{"action", "claim", "case", "appeal", "application",
                                      "arbitration"};
  scan_runs_at(text, runs, patterns().action_at, keep, kStarts, [&](const RegexMatch& m) {
    if (has_ascii_digit(m.str(text.text, 1))) add(text, spans, m.begin(), m.end(), Kind::CaseNo);
  });
}

}  // namespace

Kind labelled_id_kind(std::string_view label) {
  const std::string l = ascii_lower(label);
  const auto has = [&](std::string_view w) { return l.find(w) != std::string::npos; };
  if (l.size() > 7 && l.starts_with("passport")) return Kind::Passport;
  if (has("id card") || has("identity") || has("national") || has("licen")) return Kind::IdNumber;
  if ((l.size() >= 7 && l.starts_with("account")) || l.starts_with("acct") ||
      l.starts_with("iban") || l.starts_with("swift"))
    return Kind::BankCard;
  if (l.starts_with("policy")) return Kind::Policy;
  if (l.starts_with("invoice")) return Kind::Invoice;
  if (has("patient") || has("medical") || l == "mrn") return Kind::MedicalNo;
  if (l.starts_with("case")) return Kind::CaseNo;
  return Kind::OtherId;
}

bool is_pinyin_given(std::string_view word) {
  const std::string w = ascii_lower(word);
  const std::string_view v = w;
  if (pinyin_syllables().contains(v)) return true;
  for (std::size_t cut = 1; cut < v.size();
       cut += utf8::seq_len(static_cast<unsigned char>(v[cut]))) {
    if ((static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) continue;  // not a boundary
    if (pinyin_syllables().contains(v.substr(0, cut)) && pinyin_syllables().contains(v.substr(cut)))
      return true;
  }
  return false;
}

namespace {

void pinyin_names(const CharText& text, const std::vector<Run>& runs, std::vector<Span>& spans) {
  const auto on_match = [&](const RegexMatch& m) {
    const std::string_view first = m.str(text.text, 1);
    const std::string_view second = m.str(text.text, 2);
    if (!pinyin_pair(second, first) && !pinyin_pair(first, second)) return;
    if (place_words().contains(next_latin_word(text.text, m.end()))) return;
    const std::string_view whole = m.str(text.text);
    if (whole == "Li Ning" || whole == "Hong Kong") return;
    if (m.begin() > 0) {
      const char before = text.text[m.begin() - 1];
      if (utf8::is_ascii_alnum(static_cast<unsigned char>(before)) || before == '_') return;
    }
    add(text, spans, m.begin(), m.end(), Kind::Person);
  };
  // The matches of \b([A-Z][a-z]{1,11})[ \t]([A-Z][a-z]{1,11})\b in each run with a capital,
  // found by hand: a start is a capital after a character that is not a word character, and a
  // run of more than eleven small letters can match no part (the letter after the eleventh is
  // neither a blank nor a word boundary). Where the character before or after is beyond ASCII,
  // the pattern decides whether it is a word character.
  constexpr std::size_t kWindow = 64;  // 25 letters and the characters either side
  each_kept_run(text, runs, upper, [&](std::string_view s, std::size_t begin, std::size_t end) {
    const AsciiLetters letters{s};
    const auto word = [&](std::size_t k) {
      return utf8::is_ascii_alnum(static_cast<unsigned char>(s[k])) || s[k] == '_';
    };
    const auto wide = [&](std::size_t k) { return static_cast<unsigned char>(s[k]) >= 0x80; };
    for (std::size_t i = begin; i < end; ++i) {
      if (!letters.up(i) || !letters.low(i + 1)) continue;
      std::optional<RegexMatch> m;
      if (i > 0 && wide(i - 1)) {
        m = match_at(patterns().pinyin, s, i, kWindow);
      } else {
        if (i > 0 && word(i - 1)) continue;
        const std::size_t j = letters.lows(i + 1);
        if (j - (i + 1) > 11 || j >= s.size() || (s[j] != ' ' && s[j] != '\t')) continue;
        if (!letters.up(j + 1) || !letters.low(j + 2)) continue;
        const std::size_t k = letters.lows(j + 2);
        if (k - (j + 2) > 11) continue;
        if (k < s.size() && wide(k)) {
          m = match_at(patterns().pinyin, s, i, kWindow);
        } else {
          if (k < s.size() && word(k)) continue;
          m.emplace(3);
          m->set(0, {i, k});
          m->set(1, {i, j});
          m->set(2, {j + 1, k});
        }
      }
      if (!m) continue;
      on_match(*m);
      i = m->end() - 1;
    }
  });
}

}  // namespace

void pinyin_names(const CharText& text, std::vector<Span>& spans) {
  pinyin_names(text, latin_runs(text), spans);
}

void detect(const CharText& text, std::vector<Span>& spans) {
  // Every ASCII capital lies in a listed run.
  const std::vector<Run> runs = latin_runs(text);
  if (std::none_of(runs.begin(), runs.end(), [](const Run& r) { return r.upper; })) return;
  const Patterns& p = patterns();
  titled_names(text, runs, spans);
  labelled_names(text, runs, spans);
  given_names_step(text, runs, spans);
  pinyin_names(text, runs, spans);
  chinese_labelled_names(text, runs, spans);
  companies(text, runs, spans);
  courts(text, runs, spans);
  streets(text, runs, spans);
  whole_matches(text, runs, spans, p.po_box,
                [](const Run&, std::string_view s) { return s.find("Box") != s.npos; },
                Kind::Address);
  phones(text, runs, spans);
  us_ids(text, spans);
  labelled_ids(text, runs, spans);
  whole_matches(text, runs, spans, p.hk_case,
                [](const Run& r, std::string_view s) { return r.upper && s.find('/') != s.npos; },
                Kind::CaseNo);
  whole_matches(text, runs, spans, p.citation,
                [](const Run& r, std::string_view s) { return r.upper && s.find('[') != s.npos; },
                Kind::CaseNo);
  action_numbers(text, runs, spans);
}

std::vector<std::string_view> word_list(WordList list) {
  switch (list) {
    case WordList::Stop: return lexicon::split_bar(kStopWords);
    case WordList::Given: return lexicon::split_bar(kGivenNames);
    case WordList::Place: return lexicon::split_bar(kPlaceWords);
    case WordList::PinyinSurnames: return lexicon::split_bar(kPinyinSurnames);
    case WordList::PinyinSyllables: return lexicon::split_bar(kPinyinSyllables);
    case WordList::Lead: return lexicon::split_bar(kLeadWords);
    case WordList::Court: return lexicon::split_bar(kCourtWords);
  }
  return {};
}

}  // namespace varlo::en
