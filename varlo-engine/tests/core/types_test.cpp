#include "core/types.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

#include "base/utf8.h"

namespace varlo {
namespace {

TEST(Kind, LabelsAndNamesFollowTheFixedOrder) {
  EXPECT_EQ(all_kinds().size(), 44u);
  EXPECT_EQ(label(Kind::Person), "人名");
  EXPECT_EQ(label(Kind::Ip), "IP");
  EXPECT_EQ(label(Kind::Custom), "自定义");
  EXPECT_EQ(static_cast<int>(Kind::Region), 34);
  EXPECT_EQ(static_cast<int>(Kind::BizRegNo), 38);
  EXPECT_EQ(name(Kind::PropertyCert), "PropertyCert");
  std::set<std::string_view> labels;
  for (Kind k : all_kinds()) {
    labels.insert(label(k));
    EXPECT_EQ(kind_from_name(name(k)), k);
    EXPECT_EQ(kind_from_label(label(k)), k);
  }
  EXPECT_EQ(labels.size(), 44u) << "labels must be distinct";
}

TEST(Kind, FromLabelComparesExactly) {
  struct Case {
    std::string_view text;
    std::optional<Kind> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"人名", Kind::Person},
           {"不动产证号", Kind::PropertyCert},
           {"ip", std::nullopt},
           {" 人名", std::nullopt},
           {"人名 ", std::nullopt},
           {"Person", std::nullopt},
           {"", std::nullopt},
       }) {
    EXPECT_EQ(kind_from_label(c.text), c.want) << c.text;
  }
}

// char_at of every byte and of the end.
std::vector<std::uint32_t> byte_map(const CharText& ct) {
  std::vector<std::uint32_t> out;
  for (std::size_t b = 0; b <= ct.text.size(); ++b) out.push_back(static_cast<std::uint32_t>(ct.char_at(b)));
  return out;
}

// The same map counted the obvious way from valid UTF-8.
std::vector<std::uint32_t> plain_byte_map(std::string_view text) {
  std::vector<std::uint32_t> out;
  std::uint32_t index = 0;
  for (std::size_t b = 0; b < text.size(); ++b) {
    if (b > 0 && (static_cast<unsigned char>(text[b]) & 0xC0) != 0x80) ++index;
    out.push_back(index);
  }
  out.push_back(text.empty() ? 0 : index + 1);
  return out;
}

TEST(CharText, MapsEveryByteToItsCharacter) {
  struct Case {
    std::string text;
    std::vector<char32_t> chars;
    std::vector<std::uint32_t> map;
  };
  for (const Case& c : std::vector<Case>{
           {"a中b", {U'a', U'中', U'b'}, {0, 1, 1, 1, 2, 3}},
           {"", {}, {0}},
           {"x😀", {U'x', U'😀'}, {0, 1, 1, 1, 1, 2}},
       }) {
    const CharText ct(c.text);
    EXPECT_EQ(ct.chars, c.chars) << c.text;
    EXPECT_EQ(byte_map(ct), c.map) << c.text;
    EXPECT_EQ(ct.text, c.text);
  }
}

// Texts of every character width, long enough to cross many 64-byte blocks at every alignment:
// the compact map must answer what a plain byte-by-byte table answers, in both directions.
TEST(CharText, MapsBytesAndCharactersAcrossBlocks) {
  const std::vector<std::string> pieces = {"a", "é", "中", "😀", "\n", "12"};
  std::string text;
  for (std::size_t i = 0; i < 700; ++i) text += pieces[(i * 7 + i / 5) % pieces.size()];
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{63}, std::size_t{64}, std::size_t{65}, std::size_t{200}}) {
    const std::string t = text.substr(0, text.size() - cut);
    if (!utf8::valid(t)) continue;
    const CharText ct(t);
    ASSERT_EQ(byte_map(ct), plain_byte_map(ct.text)) << cut;
    for (std::size_t i = 0; i <= ct.size(); ++i) {
      const std::size_t b = ct.byte_of(i);
      ASSERT_EQ(ct.char_at(b), i) << i;
      ASSERT_TRUE(b == 0 || b == ct.text.size() || ct.char_at(b - 1) == i - 1) << i;
    }
  }
}

TEST(CharText, SlicesByCharacter) {
  const CharText ct("a中b😀");
  EXPECT_EQ(ct.slice(2, 2), "");
  EXPECT_EQ(ct.slice(1, 4), "中b😀");
  EXPECT_EQ(ct.slice(0, 1), "a");
}

TEST(CharText, RepairsInvalidUtf8IntoItsOwnCopy) {
  const std::string bad = std::string("a") + "\xFF" + "中" + "\xE4\xB8";  // stray byte, cut char
  CharText ct(bad);
  EXPECT_EQ(ct.chars, (std::vector<char32_t>{U'a', 0xFFFD, U'中', 0xFFFD}));
  EXPECT_EQ(ct.char_at(ct.text.size()), 4u);
  EXPECT_EQ(ct.char_at(1), 1u);
  // The view must survive a move of the CharText.
  CharText moved = std::move(ct);
  EXPECT_EQ(moved.slice(2, 3), "中");
}

// The decoder checks well-formedness itself; it must agree with utf8::valid on every kind of
// ill-formed sequence and decode the repaired copy the way utf8::repair spells it.
TEST(CharText, AgreesWithTheValidatorOnIllFormedInput) {
  for (const std::string& in : std::vector<std::string>{
           "\xEF\xBF\xBD",          // a literal U+FFFD is well formed
           "\xC0\x80",               // overlong
           "\xE0\x80\x80x",          // overlong three-byte form
           "\xED\xA0\x80",           // surrogate
           "\xF4\x90\x80\x80",       // above U+10FFFF
           "\xF5\x80",               // lead byte that never starts a character
           "\x80中",                 // continuation byte without a lead
           "中\xE4",                 // sequence cut by the end
           "\xF0\x9F\x98",           // four-byte sequence cut by the end
           "a\xC3(b",                // lead byte followed by a non-continuation
           "\xF0\x9F\x98\x80\xC3\xA9", // well formed: 😀é
       }) {
    const CharText ct(in);
    const bool ok = utf8::valid(in);
    EXPECT_EQ(ct.text.data() == in.data(), ok) << testing::PrintToString(in);
    EXPECT_EQ(ct.text, ok ? in : utf8::repair(in)) << testing::PrintToString(in);
    EXPECT_EQ(ct.chars, utf8::decode(ct.text)) << testing::PrintToString(in);
    EXPECT_EQ(byte_map(ct), plain_byte_map(ct.text)) << testing::PrintToString(in);
  }
}

// The decoder reads ASCII and Han a word at a time; an ill-formed sequence must be caught
// wherever it falls in such a run and the repaired copy decoded like any other.
TEST(CharText, CatchesIllFormedInputAtEveryAlignment) {
  std::string base;
  for (std::size_t i = 0; i < 40; ++i) base += i % 3 == 0 ? "中文" : "abcdefg";
  for (const std::string bad : {"\xE4\xB8", "\xE4(", "\x80", "\xED\xA0\x80", "\xFF"}) {
    for (std::size_t at = 0; at <= 80; ++at) {
      std::string in = base;
      while (at < in.size() && (static_cast<unsigned char>(in[at]) & 0xC0) == 0x80) ++at;
      in.insert(at, bad);
      const CharText ct(in);
      ASSERT_EQ(ct.text, utf8::repair(in)) << at;
      ASSERT_EQ(ct.chars, utf8::decode(ct.text)) << at;
      ASSERT_EQ(byte_map(ct), plain_byte_map(ct.text)) << at;
    }
  }
}

TEST(SpanJson, ReadsObjectAndArrayForms) {
  const Span want{3, 5, Kind::Phone, Source::Rule};
  auto a = span_from_json_text(R"([3, 5, "Phone", "Rule"])");
  auto o = span_from_json_text(R"({"source": "Rule", "kind": "Phone", "end": 5, "start": 3, "x": 1})");
  auto v = span_from_json_text(R"({"source": {"Rule": null}, "kind": {"Phone": null}, "end": 5, "start": 3})");
  ASSERT_TRUE(a.has_value()) << a.error();
  ASSERT_TRUE(o.has_value()) << o.error();
  ASSERT_TRUE(v.has_value()) << v.error();
  EXPECT_EQ(*a, want);
  EXPECT_EQ(*o, want);
  EXPECT_EQ(*v, want);
}

TEST(SpanJson, RefusesMalformedSpans) {
  struct Case {
    std::string_view json;
    std::string_view error_part;
  };
  for (const Case& c : std::initializer_list<Case>{
           {R"([3, 5, "Phone"])", "invalid length 3"},
           {R"([3, 5, "Phone", "Rule", 1])", "invalid length 5"},
           {R"({"start": 3, "end": 5, "kind": "Phone"})", "missing field `source`"},
           {R"({"start": 3, "start": 4, "end": 5, "kind": "Phone", "source": "Rule"})",
            "duplicate field `start`"},
           {R"({"start": 3, "end": 5, "kind": "phone", "source": "Rule"})", "`phone`"},
           {R"({"start": 3, "end": 5, "kind": "Phone", "source": "Model"})", "`Model`"},
           {R"({"start": -1, "end": 5, "kind": "Phone", "source": "Rule"})", "start"},
           {R"({"start": "3", "end": 5, "kind": "Phone", "source": "Rule"})", "start"},
           {R"("Phone")", "expected struct Span"},
           {R"([3, 5, "Phone", "Rule"] x)", ""},
       }) {
    auto r = span_from_json_text(c.json);
    ASSERT_FALSE(r.has_value()) << c.json;
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.json << " -> " << r.error();
  }
}

TEST(KindJson, RoundTripsThroughNlohmann) {
  nlohmann::json j = Kind::IdNumber;
  EXPECT_EQ(j, "IdNumber");
  EXPECT_EQ(j.get<Kind>(), Kind::IdNumber);
  EXPECT_THROW(nlohmann::json("Nobody").get<Kind>(), nlohmann::json::exception);
}

}  // namespace
}  // namespace varlo
