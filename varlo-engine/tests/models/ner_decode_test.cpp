// The entity model's text side without a model: vocabulary files, tokens, windows, predictions
// from scores and decoding of label sequences.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models/ner_decode.h"
#include "models/ner_tokenizer.h"
#include "core/types.h"
#include "base/utf8.h"

namespace varlo::ner {
namespace {

// Follows text through the steps around the entity model, in the order they run: a vocabulary is
// parsed, text is cut into tokens, tokens are grouped into overlapping windows, scores become
// predictions, uncertain ones are relabelled, and label sequences are decoded into spans. No model
// is loaded; scores and class indices are written by hand. Most tests are tables whose rows name
// the rule they check. Token and span ranges are half-open and count characters, not bytes.
TEST(Vocab, IdsAreLineNumbersOfExactLineTexts) {
  const Vocab lf = Vocab::parse("[PAD]\nhello\n\nab \nhello\nx\ry\n");
  const Vocab crlf = Vocab::parse("[PAD]\r\nhello\r\n\r\nab \r\nhello\r\nx\ry\r\n");
  for (const Vocab* v : {&lf, &crlf}) {
    EXPECT_EQ(v->find("[PAD]"), 0);
    EXPECT_EQ(v->find("hello"), 4) << "a repeated token takes its last line";
    EXPECT_EQ(v->find(""), 2) << "an empty line is the empty token";
    EXPECT_EQ(v->find("ab "), 3);
    EXPECT_EQ(v->find("ab"), std::nullopt) << "trailing blanks are part of the token";
    EXPECT_EQ(v->find("x\ry"), 5) << "a carriage return inside a line stays";
    // Six lines but five distinct texts, as "hello" occurs twice.
    EXPECT_EQ(v->size(), 5u) << "the final line feed starts no further line";
  }
  EXPECT_EQ(Vocab::parse("a\nb").find("b"), 1) << "a last line without line feed counts";
  EXPECT_EQ(Vocab::parse("a\r").find("a\r"), 0) << "a lone final carriage return stays";
  EXPECT_EQ(Vocab::parse("").size(), 0u);
}

// A vocabulary laid out like a real one: the special tokens at their usual lines.
Vocab test_vocab() {
  std::string text;
  for (int i = 0; i < 100; ++i) text.append("[unused").append(std::to_string(i)).append("]\n");
  text += "[UNK]\n[CLS]\n[SEP]\n";  // 100, 101, 102
  // Ids follow the order of this list, from 103 for "张" to 120 for "play-off". The expected tokens
  // below spell these numbers out, so new entries belong at the end.
  for (const char* t : {"张", "三", "hello", "world", "play", "##ing", "20", "##24", "é",
                        "i\xCC\x87", "[", "]", "cls", "，", "##in", "playground", "Playoff", "play-off"})
    text += std::string(t) + "\n";  // 103 ...
  return Vocab::parse(text);
}

TEST(Tokenize, SplitsCharactersWordsAndPieces) {
  const Vocab v = test_vocab();
  constexpr std::int64_t U = 100;
  EXPECT_EQ(v.find("[SEP]"), 102);
  struct Case {
    std::string_view text;
    // Each token is id, first character, end character. "张三" covers 0 to 2, although it takes six
    // bytes in UTF-8.
    std::vector<Token> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"张三", {{103, 0, 1}, {104, 1, 2}}},
           {"Hello World", {{105, 0, 5}, {106, 6, 11}}},           // lower-cased, blank skipped
           {"playing", {{107, 0, 4}, {108, 4, 7}}},                // continuation piece "##ing"
           {"playxyz", {{107, 0, 4}, {U, 4, 7}}},                  // the rest becomes one unknown
           {"xyzplay", {{U, 0, 7}}},                               // no first piece: all unknown
           {"2024", {{109, 0, 2}, {110, 2, 4}}},
           {"hello张", {{105, 0, 5}, {103, 5, 6}}},                // a word ends at a non-ASCII char
           {"\t张\u3000\n三 ", {{103, 1, 2}, {104, 4, 5}}},        // Unicode white space yields nothing
           {"É", {{111, 0, 1}}},                                   // full lower-case mapping
           {"\u0130", {{112, 0, 1}}},                              // İ lower-cases to two characters
           {"[CLS]", {{113, 0, 1}, {115, 1, 4}, {114, 4, 5}}},     // typed specials are plain text
           {"李，", {{U, 0, 1}, {116, 1, 2}}},
           // The longest piece wins, also past prefixes that are no piece ("playgroun").
           {"playin", {{107, 0, 4}, {117, 4, 6}}},
           {"playground", {{118, 0, 10}}},
           {"playgroun", {{107, 0, 4}, {U, 4, 9}}},
           {"playgrounding", {{118, 0, 10}, {108, 10, 13}}},
           {"playoff", {{107, 0, 4}, {U, 4, 7}}},  // tokens with capitals or hyphens never fit
           {"", {}},
           {" \u3000 ", {}},
       }) {
    // Passes decoded characters, which is why the expected offsets count "É" or "张" as one
    // position.
    const CharText ct(c.text);
    EXPECT_EQ(tokenize(ct.chars, v, U), c.want) << c.text;
  }
}

TEST(Tokenize, LongWordsStayLinear) {
  // A long run that no piece fits becomes one unknown token; the search never tries candidates
  // longer than the vocabulary's longest entry, so this finishes at once.
  const Vocab v = test_vocab();
  const std::string blob(200000, 'q');
  const CharText ct(blob);
  EXPECT_EQ(tokenize(ct.chars, v, 100), (std::vector<Token>{{100, 0, 200000}}));
  // 80000 characters that begin with a known word but, coming after "playing", would need a "##"
  // piece to continue.
  const std::string plays = [] { std::string s; for (int i = 0; i < 20000; ++i) s += "play"; return s; }();
  const CharText ct2("playing" + plays);
  const auto tokens = tokenize(ct2.chars, v, 100);
  ASSERT_EQ(tokens.size(), 3u);  // play, ##ing, then "play..." has no "##play" piece
  // The unknown token starts where the last fitting piece ended, at 7, and takes the rest of the
  // word. Pieces already found are kept.
  EXPECT_EQ(tokens[2], (Token{100, 7, 7 + plays.size()}));
}

TEST(Windows, OverlapBySixteenTokens) {
  using W = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    std::size_t n;
    W want;
  };
  // A window holds 254 tokens and the next starts 254 - 16 = 238 later. 492 tokens end exactly
  // with the second window (238 + 254), so no third follows; token 493 opens one at 476.
  for (const Case& c : std::initializer_list<Case>{
           {0, {}},
           {1, {{0, 1}}},
           {254, {{0, 254}}},
           {255, {{0, 254}, {238, 255}}},
           {300, {{0, 254}, {238, 300}}},
           {492, {{0, 254}, {238, 492}}},
           {493, {{0, 254}, {238, 492}, {476, 493}}},
       }) {
    EXPECT_EQ(windows(c.n), c.want) << c.n;
  }
}

TEST(Labels, FindsTheOutsideLabel) {
  // With "O" listed twice the first index is taken.
  EXPECT_EQ(Labels({"B-PERSON", "I-PERSON", "O", "O"}).o_index(), 2u);
  EXPECT_EQ(Labels({"B-PERSON", "o"}).o_index(), 0u) << "no exact \"O\": index 0";
  EXPECT_EQ(Labels({}).o_index(), 0u);
  // `at` has to accept such indices, since the fallback 0 of `o_index()` lies past the end of an
  // empty list as well.
  const Labels l({"O", "B-PERSON"});
  EXPECT_EQ(l.at(7).prefix, 0) << "an index past the list reads as outside";
}

TEST(Predict, BestAlternativeAndUncertainty) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> z;
    std::size_t o;
    // `best` is the highest class overall, `alternative` the highest one other than `o`. With no
    // other class, `alternative` falls back to 0.
    std::size_t best, alternative;
  };
  // The NaN rows demand a total order: negative NaN, then -infinity, the numbers, infinity, and
  // positive NaN on top. A plain `<` is false for every comparison with NaN, so the result would
  // depend on the position of the scores.
  for (const Case& c : std::initializer_list<Case>{
           {"plain maximum", {1, 3, 2}, 0, 1, 1},
           {"ties go to the later class", {2, 2, 2}, 0, 2, 2},
           {"alternative skips O", {5, 1, 3}, 0, 0, 2},
           {"O elsewhere", {1, 3, 5}, 2, 2, 1},
           {"only O", {4}, 0, 0, 0},
           {"NaN is above infinity", {inf, nan, 0}, 0, 1, 1},
           {"negative NaN is below everything", {-nan, -inf, -1}, 2, 2, 1},
       }) {
    const Prediction p = predict(c.z, c.o);
    EXPECT_EQ(p.best, c.best) << c.what;
    EXPECT_EQ(p.alternative, c.alternative) << c.what;
  }
  // P(O) = 0.85 and 0.95: uncertainties 0.15 and 0.05.
  const Prediction a = predict(std::vector<float>{std::log(0.85f), std::log(0.15f)}, 0);
  EXPECT_NEAR(a.uncertainty, 0.15f, 1e-6f);
  const Prediction b = predict(std::vector<float>{std::log(0.05f), std::log(0.95f)}, 1);
  EXPECT_NEAR(b.uncertainty, 0.05f, 1e-6f);
  // Four equal scores give P(O) = 0.25, hence 0.75.
  EXPECT_NEAR(predict(std::vector<float>{0, 0, 0, 0}, 3).uncertainty, 0.75f, 1e-6f);
}

TEST(Relabel, OnlyUncertainOutsideTokensTakeTheirAlternative) {
  // Fields are best, alternative, uncertainty; the outside label has index 0. The third row stays
  // 3 despite its 0.9, because its best class is not the outside label.
  const std::vector<Prediction> p = {
      {0, 1, 0.15f},  // O, uncertain enough at 0.1
      {0, 2, 0.05f},  // O, nearly sure
      {3, 3, 0.9f},   // already an entity
      {0, 1, 0.1f},   // exactly at the threshold: relabelled
  };
  EXPECT_EQ(relabel(p, 0, 0.1f), (std::vector<std::size_t>{1, 0, 3, 1}));
  // A higher threshold relabels fewer tokens: at 0.2 neither 0.15 nor 0.1 is enough.
  EXPECT_EQ(relabel(p, 0, 0.2f), (std::vector<std::size_t>{0, 0, 3, 0}));
}

TEST(Decode, LabelSequencesBecomeSpans) {
  // The cases refer to these labels by index, so the order matters. LOC and GPE both map to
  // `Address`, "name" to `Person` and "company" to `Org`, while PER and lower-case "person" have
  // no kind.
  const Labels labels({"O", "B-PERSON", "I-PERSON", "B-LOC", "I-LOC", "B-ORG", "I-ORG", "E-ORG",
                       "S-name", "B-PER", "I-PER", "S-company", "B-person", "X-ORG", "BI-ORG",
                       "E-PERSON", "I-GPE"});
  const auto P = Kind::Person, A = Kind::Address, G = Kind::Org;
  struct Case {
    const char* what;
    std::vector<std::size_t> classes;  // one per character token
    std::vector<std::pair<std::pair<int, int>, Kind>> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"person and place", {1, 2, 0, 3, 4}, {{{0, 2}, P}, {{3, 5}, A}}},
           {"I after O opens an entity", {0, 6, 6}, {{{1, 3}, G}}},
           {"I of another type closes and opens", {3, 6, 6}, {{{0, 1}, A}, {{1, 3}, G}}},
           {"E closes", {5, 6, 7, 6}, {{{0, 3}, G}, {{3, 4}, G}}},
           {"S is one token and closes", {1, 8, 2}, {{{0, 1}, P}, {{1, 2}, P}, {{2, 3}, P}}},
           {"B after B closes the first", {1, 1}, {{{0, 1}, P}, {{1, 2}, P}}},
           {"type without a kind gives nothing", {9, 10, 0, 11}, {{{3, 4}, G}}},
           {"types are case-sensitive", {12, 2}, {{{1, 2}, P}}},
           {"other prefixes are outside", {13, 14, 6}, {{{2, 3}, G}}},
           {"E opens when nothing fits", {15, 2}, {{{0, 1}, P}, {{1, 2}, P}}},
           {"entity open at the end closes", {0, 3, 16}, {{{1, 2}, A}, {{2, 3}, A}}},
           {"index past the labels is outside", {1, 99, 2}, {{{0, 1}, P}, {{2, 3}, P}}},
       }) {
    std::vector<Token> tokens;
    // Token i covers just character i, so the expected span ranges equal token positions. All ids
    // are 0, since the expectations depend on offsets and classes alone.
    for (std::size_t i = 0; i < c.classes.size(); ++i) tokens.push_back({0, i, i + 1});
    std::vector<Span> want;
    for (const auto& [range, kind] : c.want)
      want.push_back({std::uint64_t(range.first), std::uint64_t(range.second), kind, Source::Ner});
    std::vector<Span> got;
    decode(tokens, c.classes, labels, got);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(Decode, EntitiesSpanTheCharactersBetweenTokensAndAppend) {
  const Labels labels({"O", "B-PERSON", "I-PERSON"});
  const std::vector<Token> tokens = {{0, 0, 5}, {0, 6, 11}};  // "Hello World"
  // A span that is already there must survive in front, unsorted and unmerged, as `decode` adds to
  // the vector it is given.
  std::vector<Span> out = {{9, 9, Kind::Org, Source::Rule}};
  decode(tokens, std::vector<std::size_t>{1, 2}, labels, out);
  // The span runs from the first token's start to the last token's end, 0 to 11, so it takes in
  // the blank at 5 that belongs to no token.
  EXPECT_EQ(out, (std::vector<Span>{{9, 9, Kind::Org, Source::Rule}, {0, 11, Kind::Person, Source::Ner}}));
}

}  // namespace
}  // namespace varlo::ner
