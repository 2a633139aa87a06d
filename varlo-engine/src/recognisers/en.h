// en.h — personal and business data written in English or romanised Chinese.
//
// Recognisers report candidates freely: spans may overlap each other and other recognisers'
// findings; the resolution step settles that. They never fail. Their built-in patterns and word
// lists are process-wide, built once on first use; any number of threads may call them.
#pragma once

#include <string_view>
#include <vector>

#include "core/types.h"

namespace varlo::en {

// Appends findings (source Rule) to `spans`; does nothing on text without an ASCII capital.
// Findings: names after a title, after an English or Chinese label or before a Chinese title,
// known English given names, romanised Chinese names, English company, court, solicitor and
// bank-branch names, street addresses and post-office boxes, international phone numbers,
// identifiers after an English label, and case numbers and citations. They come in that order
// of scans, each scan in text order.
void detect(const CharText& text, std::vector<Span>& spans);

// True when `word` (ASCII letters compared without case) is one romanised Chinese syllable, or
// two syllables written together ("Ming", "Xiaoming").
bool is_pinyin_given(std::string_view word);

// The romanised-name scan of `detect` alone: two capitalised words, one a common Chinese
// surname and the other a given name of more than three letters made of one or two syllables,
// in either order. Pairs that lead into a place word ("… Road"), "Li Ning" and "Hong Kong"
// are left out. Appends Person spans.
void pinyin_names(const CharText& text, std::vector<Span>& spans);

// The kind that an English identifier label ("Passport", "acct", "MRN" …, any case) gives its
// value: Passport, IdNumber, BankCard, Policy, Invoice, MedicalNo, CaseNo or OtherId.
Kind labelled_id_kind(std::string_view label);

// The recogniser's word lists in their stored order (exposed so tests can guard them).
enum class WordList { Stop, Given, Place, PinyinSurnames, PinyinSyllables, Lead, Court };
std::vector<std::string_view> word_list(WordList list);

}  // namespace varlo::en
