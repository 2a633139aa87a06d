// rules.h — the main recogniser for Chinese text.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "types.h"

namespace varlo::rules {

// Runs the numbered passes (numbers with check digits, persons, addresses and contacts,
// document and case numbers, table columns) and then appends the findings of ids::detect,
// names::detect, en::detect and quantities::detect, in that order. Not sorted, not deduplicated.
std::vector<Span> detect(const CharText& text);

// --- helpers shared with other recognisers ------------------------------------------------

// Splits a "|"-separated literal; empty pieces are kept out.
std::vector<std::string_view> split_bar(std::string_view literal);

// The shared word lists, each split once per process, in their stored order.
const std::vector<std::string_view>& provinces();       // 34
const std::vector<std::string_view>& cities();          // 51
const std::vector<std::string_view>& surnames();        // 418, two-character ones first
const std::vector<std::string_view>& common_surnames(); // 135
const std::vector<std::string_view>& non_name_words();  // 274

// True when a word of `words` occurs in the last 12 non-white-space characters among the 24
// characters before `pos` (pos <= chars.size()).
bool context_has(std::span<const char32_t> chars, std::size_t pos,
                 std::span<const std::string_view> words);
// True when `text` begins with a province or a city name (provinces first).
bool starts_with_place(std::string_view text);
// True when `c` is a single-character surname.
bool is_surname(char32_t c);
// True when the surname-like character at `pos` is glued to the character before it into an
// ordinary word (属于, 公司, 每周 …), so it does not start a name.
bool glued_surname(std::span<const char32_t> chars, std::size_t pos);
// True when `text` begins with a word of the non-name word list.
bool begins_with_non_name(std::string_view text);

}  // namespace varlo::rules
