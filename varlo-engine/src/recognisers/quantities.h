// quantities.h — money, dates and times, and other numeric quantities.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <string_view>
#include <vector>

#include "core/types.h"

namespace varlo::quantities {

// Appends findings (source Rule, kinds Money, Date or Number) to `spans`: money, then dates,
// then numbers, then money columns.
void detect(const CharText& text, std::vector<Span>& spans);

// The scans of `detect`, each appending its findings in text order.
//
// Money: amounts with a currency sign or code, amounts and ranges with a currency unit, and
// amounts in Chinese numerals with a unit (壹万贰仟元整). Kind Money.
void money(const CharText& text, std::vector<Span>& spans);
// Dates: year and month with a full stop, English dates, Chinese and numeric dates, a time of
// day joined to the date it follows. Kind Date.
void dates(const CharText& text, std::vector<Span>& spans);
// Percentages and basis points, large numbers with a magnitude word, measures, counted items,
// thousands-separated numbers, English and Chinese durations. Kind Number.
void numbers(const CharText& text, std::vector<Span>& spans);
// Amounts in the money columns of tab-separated tables: a row of header cells naming money
// (金额, 单价 …) and holding no amount flags its columns until a blank line; the non-zero
// amounts below it in those columns are Money.
void money_columns(const CharText& text, std::vector<Span>& spans);

// The word lists in their stored order (exposed so tests can guard them).
std::vector<std::string_view> money_header_word_list();
std::vector<std::string_view> duration_context_word_list();

}  // namespace varlo::quantities
