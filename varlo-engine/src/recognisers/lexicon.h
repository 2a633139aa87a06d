// lexicon.h — the word lists and word tests that several recognisers share.
//
// Place names, surnames and the words that never begin a name are needed by the rule recogniser
// and by the recognisers for names, English text, ids, quantities, organisations and aliases;
// they live here so that none of those modules has to reach into another for them.
//
// Every list is split once per process on first use and read-only afterwards; any number of
// threads may call these functions.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace varlo::lexicon {

// Splits a "|"-separated literal; empty pieces are kept out.
std::vector<std::string_view> split_bar(std::string_view literal);

// Characters that make a bank's 行 the word for a line of text (总行数, 中行号, 行首, 行宽): after
// them a name ending in 行 is no bank.
inline constexpr std::u32string_view kLineWordsAfterHang = U"数号首尾末宽高距";

// The shared word lists, in their stored order (order decides wherever the first fitting entry
// wins).
const std::vector<std::string_view>& provinces();       // 34
const std::vector<std::string_view>& cities();          // 51
const std::vector<std::string_view>& surnames();        // 418, two-character ones first
const std::vector<std::string_view>& common_surnames(); // 135
const std::vector<std::string_view>& non_name_words();  // 274

// True when a word of `words` occurs in the last 12 non-white-space characters among the 24
// characters before `pos` (pos <= chars.size()).
bool context_has(std::span<const char32_t> chars, std::size_t pos,
                 std::span<const std::string_view> words);

// The text that context_has searches for position `pos`, as UTF-8 in `buf`, for callers that
// test several word lists at one position; `window_has` then answers as context_has would.
using ContextBuffer = std::array<char, 12 * 4>;
std::string_view context_window(std::span<const char32_t> chars, std::size_t pos,
                                ContextBuffer& buf);
bool window_has(std::string_view window, std::span<const std::string_view> words);

// True when `text` begins with a province or a city name (provinces first).
bool starts_with_place(std::string_view text);
// True when `c` is a single-character surname.
bool is_surname(char32_t c);
// True when the surname-like character at `pos` is glued to the character before it into an
// ordinary word (属于, 公司, 每周 …), so it does not start a name.
bool glued_surname(std::span<const char32_t> chars, std::size_t pos);
// True when `text` begins with a word of the non-name word list.
bool begins_with_non_name(std::string_view text);

}  // namespace varlo::lexicon
