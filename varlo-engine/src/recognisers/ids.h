// ids.h — identifiers the main rule recogniser leaves: labelled ids, VINs, certificates, ages, ethnicity, health.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <string_view>
#include <vector>

#include "base/regex.h"
#include "core/types.h"

namespace varlo::ids {

// Appends findings (source Rule) to `spans` in the order of its steps: lists of invoice
// numbers, identifiers after a Chinese label (tax id, invoice, policy, medical record, social
// card, VIN, engine, permit, postcode, lawyer licence, business registration, property
// certificate), unlabelled VINs with a valid check digit, property certificates in their old
// and current written forms, stated ages, ethnicity in a personal context, and health
// information after a label, after a diagnosis verb, or as carrier or infection status.
void detect(const CharText& text, std::vector<Span>& spans);

// The vehicle identification number test: 17 characters of digits and capitals other than
// I, O and Q, a valid check digit in the ninth place (weighted sum modulo 11, 10 written X),
// at least one letter and at least five digits.
bool vin_ok(std::string_view text);

// One row of the labelled-identifier table: a label followed by its value (capture group 1).
struct Labeled {
  Regex re;
  Kind kind;
};
// The labelled-identifier table in row order, compiled once.
const std::vector<Labeled>& labeled();

// The word lists in their stored order (exposed so tests can guard them).
std::vector<std::string_view> ethnic_names();
std::vector<std::string_view> disease_endings();

}  // namespace varlo::ids
