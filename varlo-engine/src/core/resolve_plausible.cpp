// Plausibility filters: whether one person, address or organisation candidate is worth keeping
// before overlap resolution chooses among candidates. The entity model's candidates get the
// strictest tests, the user's own the mildest.
#include "core/resolve_detail.h"
#include "base/utf8.h"

namespace varlo {
namespace {

#include "core/resolve_plausible_words.inc"

// Public figures whose names appear in ordinary prose far more often than as private persons.
constexpr U32 kFigureAlways = U"雷锋";
// These two-character names are refused only when a word of kFigureTitles stands directly before
// or after them. Without a title the candidate stays, since it may be a private person.
constexpr U32 kFiguresWithTitle[] = {U"朱德", U"陈云", U"彭真", U"陈毅"};
constexpr U32 kFiguresThree[] = {
    U"毛泽东", U"周恩来", U"刘少奇", U"邓小平", U"孙中山", U"李大钊", U"陈独秀",
    U"任弼时", U"董必武", U"叶剑英", U"宋庆龄", U"彭德怀", U"蔡元培",
};

constexpr U32 kCounting = U"一二三四五六七八九十两几每";
constexpr U32 kClassifiers = U"份名位个所家座";
constexpr U32 kShortOrgIntroducers = U"在从去到给跟和与找向被让是用";
// A model candidate of fewer than seven characters that ends in one of these is refused as an
// organisation.
constexpr U32 kDivisionChars = U"市省县区镇乡村";
constexpr U32 kNumerals = U"一二三四五六七八九十百千万零两";
constexpr U32 kOrdinalPrefix = U"第一二三四五六七八九十百零";
constexpr U32 kForbiddenLast = U"的基快";
// Last characters of the division words that end an administrative name (省, 自治区, 街道 ...).
constexpr U32 kDivisionLastChars = U"省区市州盟县旗道镇乡";

// Each WordSet keeps a span over its word list, not a copy, so the list must have static storage.
constexpr WordSet kPersonLabelSet{kPersonLabels};
constexpr WordSet kDocumentWordSet{kDocumentWords};
constexpr WordSet kRoadWordSet{kRoadWords};
constexpr WordSet kRoadAddressEvidenceSet{kRoadAddressEvidence};
constexpr WordSet kAddressEvidenceSet{kAddressEvidence};
constexpr WordSet kTimesOfDaySet{kTimesOfDay};
constexpr WordSet kVagueOrgWordSet{kVagueOrgWords};
constexpr WordSet kSpecificOrgMarkerSet{kSpecificOrgMarkers};
constexpr WordSet kRelativeOrgSet{kRelativeOrgs};

// The candidate's text with its two neighbours. `t` is a view into the CharText, which must
// outlive it.
struct Around {
  U32 t;
  char32_t prev = 0;  // 0: none
  char32_t next = 0;
  bool has_prev() const { return prev != 0; }
  bool has_next() const { return next != 0; }
};

Around around(const Span& s, const CharText& text) {
  Around a;
  a.t = chars_of(text, s.start, s.end);
  if (s.start > 0) a.prev = text.chars[s.start - 1];
  if (s.end < text.size()) a.next = text.chars[s.end];
  return a;
}

// The figure and label tests apply to every source, the user's own spans included; the later ones
// depend on where the span came from.
bool plausible_person(const Span& s, const CharText& text, const Around& a) {
  const U32 t = a.t;
  if (t.size() == 2) {
    if (t == kFigureAlways) return false;
    if (equals_any(t, kFiguresWithTitle)) {
      // Both windows are clamped to the text. A title longer than five characters before the name,
      // or three after it, can never match.
      const U32 before = chars_of(text, s.start >= 5 ? s.start - 5 : 0, s.start);
      const U32 after = chars_of(text, s.end, std::min<std::size_t>(text.size(), s.end + 3));
      for (U32 title : kFigureTitles)
        if (before.ends_with(title) || after.starts_with(title)) return false;
    }
  }
  if (t.size() == 3 && equals_any(t, kFiguresThree)) return false;
  if (kPersonLabelSet.found_in(t)) return false;
  const bool all_ascii = std::all_of(t.begin(), t.end(), [](char32_t c) { return c < 0x80; });
  if (s.source != Source::User && all_ascii && english_non_name(t, s.source)) return false;
  // A model candidate needs two Han characters or an ASCII letter: 张 alone is refused, 张A passes.
  if (s.source == Source::Ner && han_count(t) < 2 &&
      std::none_of(t.begin(), t.end(), [](char32_t c) { return utf8::is_ascii_letter(c); }))
    return false;
  return true;
}

// The order decides: a label in front accepts the text before the administrative-name, room-name
// and evidence tests can refuse it, and a text that reaches the end without evidence is refused.
bool plausible_address(const Span& s, const CharText& text, const Around& a) {
  const U32 t = a.t;
  if (s.start > 0 && s.source != Source::User && a.prev == U'《' && kDocumentWordSet.found_in(t))
    return false;
  if (s.source == Source::Ner) {
    if (t.size() < 3) return false;
    if (kRoadWordSet.found_in(t)) {
      // 公路 is cut out so that its own 路 does not count as a street. 沿江公路 leaves 沿江 and needs other
      // evidence, while 公路南路 leaves 南路 and passes.
      std::u32string bare;
      for (std::size_t i = 0; i < t.size();) {
        if (t.substr(i).starts_with(U"公路")) {
          i += 2;
        } else {
          bare.push_back(t[i++]);
        }
      }
      if (!contains(bare, U"路") && !kRoadAddressEvidenceSet.found_in(t)) return false;
    }
  }
  // The eight characters include the blanks and colons stripped next, so a label followed by "： "
  // is still recognised but has less room.
  U32 before = chars_of(text, s.start >= 8 ? s.start - 8 : 0, s.start);
  while (!before.empty() && has_char(U"\t :：\u3000", before.back())) before.remove_suffix(1);
  if (ends_with_any(before, kAddressLabels)) return true;
  // Only a text ending in a division word can be administrative names alone.
  if (!t.empty() && has_char(kDivisionLastChars, t.back()) && !ends_with_any(t, kAreaEndings) &&
      is_admin_only(to_utf8(t)))
    return false;
  if (equals_any(t, kRoomNames)) return false;
  if (std::any_of(t.begin(), t.end(), [](char32_t c) { return utf8::is_ascii_digit(c); }) ||
      kAddressEvidenceSet.found_in(t))
    return true;
  // The ending alone is no address: a two-character text is refused, three characters are enough.
  if (ends_with_any(t, kPlaceEndings)) return t.size() > 2;
  return false;
}

// True when the span lies inside an occurrence of 贵公司, 关联企业 and the like.
bool inside_relative_org(const Span& s, const CharText& text) {
  // The span must end inside the word but may begin up to four characters before it. With a
  // three-character word at 10, a span 8..13 matches (10 <= 12), while 5..13 does not (10 > 9).
  const std::size_t from = s.start >= 8 ? s.start - 8 : 0;
  const std::size_t to = std::min<std::size_t>(text.size(), s.end + 8);
  const U32 window = chars_of(text, from, to);
  // Every occurrence of every word, overlapping ones included, visited by where it begins.
  for (std::size_t at = 0; at < window.size(); ++at) {
    if (!kRelativeOrgSet.may_begin(window[at])) continue;
    const U32 rest = window.substr(at);
    const std::size_t p = from + at;
    for (U32 w : kRelativeOrgs)
      if (rest.starts_with(w) && p <= s.start + 4 && p < s.end && s.end <= p + w.size()) return true;
  }
  return false;
}

// An organisation the model finds in Latin letters: a capitalised name standing as whole words
// (not a piece of one), not opened by a greeting or a role word (Dear, Thanks, Team).
bool plausible_latin_org(const Around& a) {
  const U32 t = a.t;
  if (t.front() < U'A' || t.front() > U'Z') return false;
  if (std::count_if(t.begin(), t.end(), [](char32_t c) { return utf8::is_ascii_letter(c); }) < 2) return false;
  if ((a.has_prev() && utf8::is_ascii_alnum(a.prev)) || (a.has_next() && utf8::is_ascii_alnum(a.next))) return false;
  // For a single word find_first_of gives npos, which min turns into the whole length.
  // Source::Rule skips the tests on capitals, which under Source::Ner would refuse a name of up to
  // four capitals such as ABCD.
  const std::size_t first_end = std::min(t.size(), t.find_first_of(U" \t"));
  return !english_non_name(t.substr(0, first_end), Source::Rule);
}

// Needs a non-empty text, because front() and back() are read unchecked; plausible() refuses empty
// spans first.
bool plausible_ner_org(const Around& a) {
  const U32 t = a.t;
  if (han_count(t) < 2 && std::any_of(t.begin(), t.end(), [](char32_t c) { return utf8::is_ascii_letter(c); }))
    return plausible_latin_org(a);
  const std::size_t n = t.size();
  // A blank stands in for a missing neighbour. It is not an introducer, so a short form at the
  // very start of the text is refused.
  const char32_t prev = a.has_prev() ? a.prev : U' ';
  // Short means at most two characters with no 、 on either side; an item in a 、 list is judged as
  // a full name.
  bool short_form;
  if (a.has_next())
    short_form = !(prev == U'、' || n > 2 || a.next == U'、');
  else
    short_form = n < 3 && prev != U'、';
  bool check_division = true;
  if (short_form) {
    if (!has_char(kShortOrgIntroducers, prev)) return false;
  } else if (n >= 7) {
    // From seven characters on, a final 市 or 区 no longer counts against the name; at six it still
    // does.
    check_division = false;
  }
  if (check_division && has_char(kDivisionChars, t.back())) return false;
  if (std::all_of(t.begin(), t.end(), [](char32_t c) { return has_char(kNumerals, c); })) return false;
  std::size_t k = 0;
  while (k < n && has_char(kOrdinalPrefix, t[k])) ++k;
  // Both bare 法庭 and a numbered one are refused: 第一法庭 loses 第一 (k = 2) and leaves 法庭.
  if (t.substr(k) == U"法庭") return false;
  if (han_count(t) < 2 || t.ends_with(U"警方")) return false;
  if (utf8::is_ascii_digit(t.front())) return false;
  // The span has cut into 以上 or 以下.
  if (prev == U'以' && (t.front() == U'上' || t.front() == U'下')) return false;
  return !has_char(kForbiddenLast, t.back());
}

// The user's own spans skip only the first group of tests and the model's; the tests on vague,
// generic and departmental names bind every source.
bool plausible_org(const Span& s, const CharText& text, const Around& a) {
  const U32 t = a.t;
  if (s.source != Source::User) {
    if (kTimesOfDaySet.found_in(t)) return false;
    // A count with a classifier, as in 两家公司, speaks of some organisations without naming one.
    if (t.size() >= 2 && has_char(kCounting, t[0]) && has_char(kClassifiers, t[1])) return false;
    if (!org_shape_ok(s, text)) return false;
  }
  if (kVagueOrgWordSet.found_in(t)) return false;
  if (equals_any(t, kAuthorityRoles)) return false;
  if (t.size() >= 2 && contains(t, U"中华人民共和国")) return false;
  if (inside_relative_org(s, text)) return false;
  if (t.ends_with(U"中心") && a.next == U'组') return false;
  if (s.source == Source::Ner && a.has_next()) {
    // The last character and the one after the span are joined to see whether the edge splits a
    // word.
    const char32_t pair[2] = {t.back(), a.next};
    if (equals_any(U32(pair, 2), kCutOffWords)) return false;
  }
  // 协会 is suspect only up to four characters, 部门 and 机构 at any length; a specific marker anywhere
  // in the text saves all three.
  if ((t.ends_with(U"部门") || t.ends_with(U"机构") || (t.ends_with(U"协会") && t.size() <= 4)) &&
      !kSpecificOrgMarkerSet.found_in(t))
    return false;
  if (is_generic_org_name(t)) return false;
  // A short text running into 街, 路, 巷 or 弄 is taken as the front of a street name.
  if (has_char(U"街路巷弄", a.next) && a.has_next() && t.size() <= 4) return false;
  if (internal_department(t) || generic_org_core(t)) return false;
  if (a.has_next() && has_char(U"部处科室", a.next)) {
    // The span may stop one character early: 销售二 followed by 部 is tested as 销售二部, which is a
    // department.
    std::u32string widened(t);
    widened.push_back(a.next);
    if (internal_department(U32(widened))) return false;
  }
  if (s.source != Source::Ner) return true;
  return plausible_ner_org(a);
}

}  // namespace

bool plausible(const Span& span, const CharText& text) {
  if (span.kind != Kind::Person && span.kind != Kind::Address && span.kind != Kind::Org) return true;
  // The helpers below read the first and last characters, so empty and inverted spans must go
  // before they run.
  if (span.start >= span.end) return false;
  const Around a = around(span, text);
  switch (span.kind) {
    case Kind::Person:
      return plausible_person(span, text, a);
    case Kind::Address:
      return plausible_address(span, text, a);
    default:
      return plausible_org(span, text, a);
  }
}

}  // namespace varlo
