// rules_internal.h — what the files of the rule recogniser share among themselves.
//
// Not part of the module's interface: only rules*.cpp include it. Every pass takes the prepared
// text and appends Rule spans (character offsets) to the one output list of rules::detect.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recognisers/lexicon.h"
#include "base/regex.h"
#include "recognisers/rules.h"
#include "core/types.h"
#include "base/utf8.h"

namespace varlo::rules::detail {

using Spans = std::vector<Span>;

// Character tests at a position that may lie outside the text (then there is no character).
inline bool alnum_at(const CharText& t, std::size_t i) {
  return i < t.size() && utf8::is_ascii_alnum(t.chars[i]);
}
inline bool digit_at(const CharText& t, std::size_t i) {
  return i < t.size() && utf8::is_ascii_digit(t.chars[i]);
}
inline bool alnum_before(const CharText& t, std::size_t i) { return i > 0 && alnum_at(t, i - 1); }
// An ASCII letter, digit or underscore: what a word of Latin text or code is made of.
inline bool word_char_at(const CharText& t, std::size_t i) {
  return i < t.size() && (utf8::is_ascii_alnum(t.chars[i]) || t.chars[i] == U'_');
}
inline bool word_char_before(const CharText& t, std::size_t i) { return i > 0 && word_char_at(t, i - 1); }
inline bool digit_before(const CharText& t, std::size_t i) { return i > 0 && digit_at(t, i - 1); }

inline void add(Spans& out, std::size_t start, std::size_t end, Kind k) {
  if (start < end) out.push_back(Span{start, end, k, Source::Rule});
}

// Character range of a byte range found by a pattern over the whole text.
struct CharRange {
  std::size_t start, end;
};
inline CharRange chars_of(const CharText& t, ByteRange b) {
  return {static_cast<std::size_t>(t.char_at(b.begin)), static_cast<std::size_t>(t.char_at(b.end))};
}
inline CharRange chars_of(const CharText& t, const RegexMatch& m, std::size_t group = 0) {
  return chars_of(t, *m.group(group));
}

// Characters [start, end) as UTF-8 text, clamped to the text.
std::string slice(const CharText& t, std::size_t start, std::size_t end);
// The pieces one after the other (pattern assembly).
std::string cat(std::initializer_list<std::string_view> pieces);
// The words joined with "|".
std::string join_bar(const std::vector<std::string_view>& words);
// The words as an alternation that matches exactly like join_bar's, leftmost-first: the longer
// words in their order, then one class of the single characters. A class is checked in one step
// where hundreds of one-character alternatives would be tried one by one at every position.
std::string alternation(const std::vector<std::string_view>& words);
// The surname list as an alternation, and the same without the ambiguous single characters.
const std::string& surname_alternation();
const std::string& joined_surname_alternation();

// True for a word of capitals that is an ordinary English word, an inflected form of one
// ("COPYING", "TAGS") or a technical abbreviation or word ("DER", "BOOLEAN"); the capitalised-names pass does not
// take a run made only of such words. The counts guard the compiled-in lists.
bool english_word(std::string_view upper_word);
std::size_t english_word_count();
std::size_t term_acronym_count();

// The passes, in the files that own them.
void numbers(const CharText& t, Spans& out);             // rules_numbers.cpp
void bracketed_landlines(const CharText& t, Spans& out);
void credit_codes(const CharText& t, Spans& out);
void passports(const CharText& t, Spans& out);
void vehicle_plates(const CharText& t, Spans& out);
void association_plates(const CharText& t, Spans& out);
void masked_numbers(const CharText& t, Spans& out);
void number_lists(const CharText& t, Spans& out);
void landline_extensions(const CharText& t, Spans& out);  // runs after every other pass

void emails(const CharText& t, Spans& out);              // rules_places.cpp
void ipv4(const CharText& t, Spans& out);
void wechat(const CharText& t, Spans& out);
void qq(const CharText& t, Spans& out);
// Street addresses: the matches of the street patterns, each then starting at its own first
// character (address_own_start).
void street_addresses(const CharText& t, Spans& out);
// The street patterns' matches as they stand, the words before an address included.
void street_matches(const CharText& t, Spans& out);
// Where the street address matched over [start, end) really starts: at a province or city
// name, or after a word like 为/在/到 that leads into it, among the characters before its
// first 区县镇/市州盟; `start` when there is none.
std::size_t address_own_start(const std::vector<char32_t>& chars, std::size_t start,
                              std::size_t end);
void estates(const CharText& t, Spans& out);
void bank_branches(const CharText& t, Spans& out);
void court_tribunals(const CharText& t, Spans& out);
void village_groups(const CharText& t, Spans& out);
void labelled_addresses(const CharText& t, Spans& out);
void communities(const CharText& t, Spans& out);

void persons(const CharText& t, Spans& out);             // rules_persons.cpp
void masked_names(const CharText& t, Spans& out);
void dotted_names(const CharText& t, Spans& out);
void meeting_lists(const CharText& t, Spans& out);

}  // namespace varlo::rules::detail
