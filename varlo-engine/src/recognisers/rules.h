// rules.h — the main recogniser for Chinese text.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/types.h"

namespace varlo::rules {

// Runs the numbered passes (numbers with check digits, persons, addresses and contacts,
// document and case numbers, table columns) and then appends the findings of ids::detect,
// names::detect, en::detect and quantities::detect, in that order. Not sorted, not deduplicated.
std::vector<Span> detect(const CharText& text);

// Drops the Rule spans of `spans` that start or end inside a word of Latin text or code: where
// the span's first character and the one before it, or its last character and the one after it,
// are both ASCII letters, both ASCII digits, or an ASCII letter or digit beside an underscore
// ("ENTIFIER" cut out of "IDENTIFIER", a number cut out of a longer one). A letter beside a digit
// is a boundary ("Tel13812345678"). Other sources and other characters are left alone.
void drop_inside_words(const CharText& text, std::vector<Span>& spans);

// --- numbers with check digits -------------------------------------------------------------

// The kind of a run of digits that begins at character `start` of `chars`: Phone, Landline,
// IdNumber or BankCard, or none. `digits` holds the run's ASCII letters and digits (blanks,
// dashes, plus signs and brackets dropped); `joined` tells that the run was written in several
// groups. Neighbouring letters and the words before `start` decide borderline cases.
std::optional<Kind> classify_digits(std::span<const char32_t> chars, std::size_t start,
                                    std::string_view digits, bool joined);
// Resident identity number: 18 characters, 17 ASCII digits and a check character (0-9, X or x)
// that fits the weighted sum, with a plausible month and day. The year is not tested.
bool id_checksum_ok(std::string_view text);
// Unified social credit code: 18 characters of the code alphabet (upper case only) whose last
// character is the check character of the first 17.
bool credit_code_ok(std::string_view text);
// The Luhn test over ASCII digits; false for an empty text or any other character.
bool luhn_ok(std::string_view digits);

// --- persons, documents, tables -----------------------------------------------------------

// Adds Person [start, end) to `spans` unless the name begins with a non-name word, its first
// character is glued to the one before it, an ambiguous surname character is followed by a
// verb character, or the name is already hidden (王某, 李某某). A verb or a word that follows a
// two-character given name (李娜借, 李娜今天) is left out of the span. `chars` is the whole text;
// start < end <= chars.size().
void push_person(std::span<const char32_t> chars, std::vector<Span>& spans, std::size_t start,
                 std::size_t end);
// Court case numbers, document numbers, labelled identifiers, URLs, capitalised English names,
// buildings and rooms; appends to `spans`.
void documents(const CharText& text, std::vector<Span>& spans);
// Cells of tab-, pipe- or comma-separated tables, typed by their column header.
void tab_tables(const CharText& text, std::vector<Span>& spans);
// The kind of a table column from its header cell, or none.
std::optional<Kind> col_kind(std::string_view header);
// Ids and names in blank-separated rosters under a header with a number and a name column.
void table_persons(const CharText& text, std::vector<Span>& spans);

}  // namespace varlo::rules
