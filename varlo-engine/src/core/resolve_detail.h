// resolve_detail.h — the filters, sanity tests and boundary passes that overlap resolution uses.
//
// Private to resolution (and its tests). Text arguments are UTF-8 or the characters of a
// CharText; every comparison is character for character unless a function says otherwise.
// All functions are pure apart from the process-wide word lists and patterns they build once on
// first use; any number of threads may call them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/types.h"
#include "base/utf8.h"

namespace varlo {

using U32 = std::u32string_view;

// Person, Address, Org, Number and Region: kinds that may be swallowed or overlapped.
inline bool is_yielding(Kind k) {
  return k == Kind::Person || k == Kind::Address || k == Kind::Org || k == Kind::Number ||
         k == Kind::Region;
}

// --- small character-text helpers --------------------------------------------------------

inline U32 chars_of(const CharText& t, std::size_t start, std::size_t end) {
  return U32(t.chars.data() + start, end - start);
}
// utf8::is_space without the call for printable ASCII and for the characters above U+3000 (Han
// among them), none of which is White_Space.
inline bool is_blank_char(char32_t c) {
  return (c <= 0x20 || (c >= 0x85 && c <= 0x3000)) && utf8::is_space(c);
}
inline bool has_char(U32 set, char32_t c) { return set.find(c) != U32::npos; }
inline bool contains(U32 t, U32 w) { return t.find(w) != U32::npos; }
inline bool equals_any(U32 t, std::span<const U32> ws) {
  return std::find(ws.begin(), ws.end(), t) != ws.end();
}
inline bool contains_any(U32 t, std::span<const U32> ws) {
  return std::any_of(ws.begin(), ws.end(), [t](U32 w) { return contains(t, w); });
}
inline bool ends_with_any(U32 t, std::span<const U32> ws) {
  return std::any_of(ws.begin(), ws.end(), [t](U32 w) { return t.ends_with(w); });
}
inline bool starts_with_any(U32 t, std::span<const U32> ws) {
  return std::any_of(ws.begin(), ws.end(), [t](U32 w) { return t.starts_with(w); });
}
// A word list with the set of its first characters (by their low eight bits), so that a test
// for any word inside a text tries the words only where one of them can begin.
class WordSet {
 public:
  constexpr explicit WordSet(std::span<const U32> words) : words_(words) {
    for (U32 w : words) {
      if (w.empty()) {
        has_empty_ = true;
      } else {
        const unsigned b = w[0] & 255;
        first_[b >> 6] |= std::uint64_t{1} << (b & 63);
      }
    }
  }
  // Same answer as contains_any(t, words).
  bool found_in(U32 t) const {
    if (has_empty_) return true;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (!may_begin(t[i])) continue;
      const U32 rest = t.substr(i);
      for (U32 w : words_)
        if (rest.starts_with(w)) return true;
    }
    return false;
  }
  bool may_begin(char32_t c) const {
    const unsigned b = c & 255;
    return (first_[b >> 6] >> (b & 63)) & 1;
  }

 private:
  std::span<const U32> words_;
  std::uint64_t first_[4] = {};
  bool has_empty_ = false;
};

std::size_t han_count(U32 t);
std::string to_utf8(U32 t);
std::u32string from_utf8(std::string_view s);

// Answers whether any stored interval overlaps [lo, hi) (start < hi and end > lo) and
// satisfies `pred(id)`. Built once from intervals that may later shrink or move by at most
// `margin` characters: the stored intervals are widened by it and `pred` checks the current
// ones. Each query walks back from the last interval starting before `hi` only while some
// earlier interval still reaches past `lo`, so on mostly disjoint spans it costs a binary
// search and a few steps.
class IntervalIndex {
 public:
  struct Item {
    std::uint64_t start, end;
    std::size_t id;
  };
  IntervalIndex(std::vector<Item> items, std::uint64_t margin);

  template <class Pred>
  bool any(std::uint64_t lo, std::uint64_t hi, Pred pred) const {
    auto it = std::lower_bound(items_.begin(), items_.end(), hi,
                               [](const Item& a, std::uint64_t h) { return a.start < h; });
    for (std::size_t j = static_cast<std::size_t>(it - items_.begin()); j-- > 0;) {
      if (reach_[j] <= lo) break;
      if (items_[j].end > lo && pred(items_[j].id)) return true;
    }
    return false;
  }

 private:
  std::vector<Item> items_;           // widened, sorted by start
  std::vector<std::uint64_t> reach_;  // running maximum of the widened ends
};

// --- plausibility ------------------------------------------------------------------------

// False when the candidate is not worth keeping; kinds other than Person, Address and Org are
// always plausible.
bool plausible(const Span& span, const CharText& text);

// --- organisation and person-name sanity tests -------------------------------------------

// True when the all-ASCII text is not a person's name (greetings, legal roles, acronyms for
// the entity model).
bool english_non_name(U32 t, Source source);
bool english_non_name(std::string_view t, Source source);
// True when the text names no particular organisation (the company, the township government).
bool generic_org_core(U32 t);
bool generic_org_core(std::string_view t);
// True when the text is a department inside an organisation (公司财务部, 销售二部).
bool internal_department(U32 t);
bool internal_department(std::string_view t);
// True when the text ending in 学院 is made only of college words (a school's own college).
bool college_words_only(U32 t);
bool college_words_only(std::string_view t);
bool is_internal_college(U32 t);
bool is_internal_college(std::string_view t);
// True when the text is a well-known public platform (ASCII letters compared case-blind).
bool is_public_platform(U32 t);
bool is_public_platform(std::string_view t);
// True when the platform at `span` is mentioned as someone's employer; `person_starts` holds
// the starts of all Person spans, sorted.
bool platform_as_employer(const Span& span, const CharText& text,
                          std::span<const std::uint64_t> person_starts);
// False when the organisation, widened by up to 2 characters before and up to 3 non-white
// characters after, only spells a generic organisation name or a public body.
bool org_shape_ok(const Span& span, const CharText& text);
// True when the text is one of the generic organisation names.
bool is_generic_org_name(U32 t);

// --- boundary fixes and address tails ----------------------------------------------------

// Repairs organisation and address edges that the recognisers cut too early or too late.
// Expects the list sorted by start; changes bounds (and turns organisations with a road number
// into addresses) in place.
void boundary_fixes(std::vector<Span>& spans, const CharText& text);
// Lets each address run on over building, unit, floor and room numbers, removing the yielding
// spans it swallows and moving the starts of spans it cuts into.
void address_tails(std::vector<Span>& spans, const CharText& text);
// True when the organisation text is only administrative-division names (某某省某某市).
bool is_admin_only(std::string_view t);
// True when the text is a provincial government, congress committee or department.
bool is_provincial_body(std::string_view t);

// --- word lists (exposed for their count tests) ------------------------------------------

struct ResolveWordLists {
  std::span<const U32> non_name_english, generic_org_names, grassroots_offices, generic_roles,
      department_stems, owner_prefixes, college_words, public_platforms;
};
ResolveWordLists resolve_word_lists();

}  // namespace varlo
