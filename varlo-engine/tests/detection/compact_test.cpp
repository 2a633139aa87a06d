#include "detection/compact.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "../bench/text_corpus.h"
#include "detection/engine.h"
#include "recognisers/orgs.h"
#include "recognisers/rules.h"
#include "base/utf8.h"

namespace varlo {
namespace {

std::vector<char32_t> chars(std::string_view s) { return utf8::decode(s); }

// The compacted text, or "-" when nothing needs compacting.
std::string compacted(std::string_view text, bool plain) {
  const auto c = compact_text(chars(text), plain);
  return c ? c->text : "-";
}

TEST(Compact, SpacedOutLines) {
  struct Case {
    std::string text;
    bool plain;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"张 三 丰 在 上 海", false, "张三丰在上海"},
           {"张 三", true, "-"},                        // two Han characters: not spaced out
           {"张三 丰在", true, "-"},                    // one spaced pair among four
           {"共 5 人 在 上 海 A 组 工 作", false, "共5人在上海 A 组工作"},  // blanks next to a Latin letter stay
           {" 张 三 丰 在 ", false, " 张三丰在 "},       // blanks at the line ends stay
           {"张　三 丰 在 上", false, "张三丰在上"},     // ideographic space dropped too
       }) {
    EXPECT_EQ(compacted(c.text, c.plain), c.want) << c.text;
  }
}

TEST(Compact, MapPointsBackAtTheInput) {
  const auto c = compact_text(chars("张 三 丰 在 上 海\n电话"), false);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->text, "张三丰在上海\n电话");
  EXPECT_EQ(c->map, (std::vector<std::uint64_t>{0, 2, 4, 6, 8, 10, 11, 12, 13}));
}

TEST(Compact, LineJoining) {
  struct Case {
    std::string name, text;
    bool plain;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"number continued", "卡号6222021234\n56789012", true, "卡号622202123456789012"},
           {"numbered item not joined", "第一项内容\n1、第二项", true, "-"},
           {"list number after digits not joined", "编号12\n1.下一条", true, "-"},
           {"clause numbered the Chinese way not joined", "住址：平江路192号\n第三条 本合同期限", true, "-"},
           {"Chinese item number not joined", "乙方：阿依努尔\n一、试用期一个月", true, "-"},
           {"bracketed Chinese item number not joined", "甲方：星河公司\n（二）付款方式", true, "-"},
           {"a word beginning with 第 or a numeral still joined", "详见第\n三条的约定", true, "详见第三条的约定"},
           {"a numeral that starts prose still joined", "我们\n一起去北京", true, "我们一起去北京"},
           {"prose joined", "今天我们去了\n北京参加会议", true, "今天我们去了北京参加会议"},
           {"field label not joined", "联系人王小明\n联系电话：123", true, "-"},
           {"tab in the line not joined", "姓名\t王小明\n北京", true, "-"},
           {"two single blanks not joined", "a b c\nd", true, "-"},
           {"one single blank joined", "a b\nc", true, "a bc"},
           {"punctuation ends the line", "今天去了。\n北京", true, "-"},
           {"Windows line ends never joined", "今天我们去了\r\n北京参加会议", true, "-"},
           {"extracted text keeps its breaks", "今天我们去了\n北京参加会议", false, "-"},
           {"extracted text: spaced line still compacted", "今 天 去 北 京\n参加", false, "今天去北京\n参加"},
       }) {
    EXPECT_EQ(compacted(c.text, c.plain), c.want) << c.name;
  }
}

// A link, e-mail address or code identifier that is whole at the line end does not take the next
// line's first word; one cut in the middle still joins. Hex dump rows and columns of numbers of
// one width are no wrapped number.
TEST(Compact, WholeLinksAndHexRowsKeepTheirBreaks) {
  struct Case {
    std::string name, text, want;
  };
  for (const Case& c : std::vector<Case>{
           {"file extension", "见 http://www.example.org/standards/guide.html\nShared", "-"},
           {"query value", "http://www.ietf.org/rfc/rfc2119.txt?number=2119\nBaseDir", "-"},
           {"domain of an e-mail address", "邮箱m29121@example.com\n\nDear", "-"},
           {"code identifier", "返回ASN1_IDENTIFIER_NOT_FOUND\nif", "-"},
           {"address cut in its path", "见http://example.com/path/to/some\nthing", "见http://example.com/path/to/something"},
           {"address cut in its domain", "邮箱zhang@exam\nple.com", "邮箱zhang@example.com"},
           {"hex rows", "09 0a 3e 30 3d 00 17 43\n62 64 69 72 65 63 74 6f", "-"},
           {"row after an offset", "00000040\n00 05 64 69 66 66 09 0a", "-"},
           {"offset column", "00000020\n00000030", "-"},
           {"number continued still", "卡号6222021234\n56789012", "卡号622202123456789012"},
           {"grouped number continued", "电话 138 1234\n5678", "电话 138 12345678"},
       }) {
    EXPECT_EQ(compacted(c.text, true), c.want) << c.name;
  }
}

std::string paragraphs(int n, int unpunctuated) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i < unpunctuated ? "这一段没有句号\n\n" : "这一段有句号。\n\n";
  return s;
}

TEST(Compact, BlankLineWrappedTextIsCollapsedFirst) {
  // Ten paragraphs, six without a final stop: blank lines collapse and joins follow.
  const auto ten = compact_text(chars(paragraphs(10, 6)), true);
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(ten->text.find("\n\n"), std::string::npos);
  EXPECT_NE(ten->text.find("这一段没有句号这一段"), std::string::npos);
  // Map entries are input positions, strictly increasing.
  EXPECT_TRUE(std::is_sorted(ten->map.begin(), ten->map.end()));
  EXPECT_EQ(std::adjacent_find(ten->map.begin(), ten->map.end()), ten->map.end());

  // Collapsing alone makes the text take part, even with nothing else to remove (numbered
  // items are never joined); extracted text is never collapsed.
  std::string items, want;
  for (int i = 0; i < 10; ++i) {
    items += "1、内容没有句号\n\n";
    want += "1、内容没有句号\n";
  }
  EXPECT_EQ(compacted(items, true), want);
  EXPECT_EQ(compacted(items, false), "-");

  std::string ended;
  for (int i = 0; i < 10; ++i) ended += i < 6 ? "无句号\n\n\n" : "有句号。\n\n";
  const auto collapsed = compact_text(chars(ended), true);
  ASSERT_TRUE(collapsed.has_value());
  EXPECT_EQ(collapsed->text.find("\n\n"), std::string::npos);

  // Seven paragraphs are too few: blank lines stay and so does every break before one.
  EXPECT_EQ(compacted(paragraphs(7, 7), true), "-");
}

TEST(Compact, BlankLineGroupsTakeTheIndentAfterThemAndMapToTheInput) {
  // Groups of blank lines of several shapes (blank lines holding spaces, indents after them,
  // a group at the very end); a single break keeps the indent after it.
  const std::string text =
      "甲段没有句号\n\n乙段没有句号\n\n　　丙段没有句号\n \n丁段没有句号\n\n\n 戊段有句号。\n\n"
      "张 三 丰 在 上 海\n\n己段没有\n　　句号\n\n庚段没有句号\n\n辛段没有句号\n\n";
  const auto c = compact_text(chars(text), true);
  ASSERT_TRUE(c.has_value());
  EXPECT_EQ(c->text,
            "甲段没有句号乙段没有句号丙段没有句号丁段没有句号戊段有句号。\n"
            "张三丰在上海己段没有\n　　句号庚段没有句号辛段没有句号\n");
  // Every compacted character maps to the same character of the input, in input order; the
  // indent after 乙段's group is skipped, the one after a single break kept.
  const std::vector<char32_t> in = chars(text), out = chars(c->text);
  ASSERT_EQ(c->map.size(), out.size());
  for (std::size_t k = 0; k < out.size(); ++k) {
    ASSERT_LT(c->map[k], in.size());
    EXPECT_EQ(in[c->map[k]], out[k]) << k;
    if (k > 0) {
      EXPECT_LT(c->map[k - 1], c->map[k]) << k;
    }
  }
  EXPECT_EQ(c->map[12], 18u);  // 丙, after "\n\n　　"
}

// An entity model that answers scripted findings per text and records every text it saw.
class ScriptedNer : public Ner {
 public:
  std::map<std::string, std::vector<Span>> found, doubtful;
  std::string fail_on;
  std::vector<std::string> seen;

  std::expected<NerFindings, std::string> detect(const CharText& text, std::optional<float> threshold) override {
    const std::string t(text.text);
    seen.push_back(t);
    if (!fail_on.empty() && t.find(fail_on) != std::string::npos) return std::unexpected("窗口运行失败");
    NerFindings out;
    if (found.contains(t)) out.found = found[t];
    if (threshold && doubtful.contains(t)) out.unsure = doubtful[t];
    return out;
  }
};

struct Fixture {
  Engine engine;
  ScriptedNer* ner;
  Fixture() : engine(std::make_unique<ScriptedNer>()) {
    ner = static_cast<ScriptedNer*>(engine.ner.get());
    engine.unsure_threshold = 0.1f;
  }
};

TEST(CompactionPass, RecognisersRunOnTheCompactedCopy) {
  Fixture f;
  f.engine.dict.add("张三丰", Kind::Person);
  auto r = f.engine.detect_with("张 三 丰 在 上 海", true);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, (std::vector<Span>{{0, 5, Kind::Person, Source::User}}));
}

TEST(CompactionPass, ModelRunsOnlyOnWindowsAroundChanges) {
  Fixture f;
  const std::string prose(300, 'x');  // 300 characters before the change, 300 after
  const std::string text = prose + "\n张 三 丰 在 上 海\n" + prose;
  ASSERT_TRUE(f.engine.detect_with(text, false).has_value());
  ASSERT_EQ(f.ner->seen.size(), 2u) << "the main run and one merged window";
  EXPECT_EQ(f.ner->seen[0], text);
  const std::vector<char32_t> window = utf8::decode(f.ner->seen[1]);
  // Removals after compacted characters 301..305; the merged window is [301-59, 305+61).
  EXPECT_EQ(window.size(), 124u);
  EXPECT_NE(f.ner->seen[1].find("张三丰在上海"), std::string::npos);
}

TEST(CompactionPass, DistantChangesGetSeparateWindows) {
  Fixture f;
  const std::string gap(200, 'x');
  const std::string text = "张 三 丰 在 上 海\n" + gap + "\n李 四 光 在 北 京";
  ASSERT_TRUE(f.engine.detect_with(text, false).has_value());
  EXPECT_EQ(f.ner->seen.size(), 3u);
}

// The spaced line alone, and followed by enough text that the engine reads the copy beside the
// text and hands the model the text and the copy's windows in one call.
std::vector<std::string> short_and_long(const std::string& line) {
  return {line, line + "\n" + std::string(20000, 'x')};
}

TEST(CompactionPass, WindowFindingsMapBackToTheInput) {
  for (const std::string& text : short_and_long("张 三 丰 在 上 海")) {
    // The window starts with the compacted line: 张三丰在上海 (and 61 characters after its last
    // change in the long text).
    Fixture first;
    ASSERT_TRUE(first.engine.detect_with(text, true).has_value());
    ASSERT_EQ(first.ner->seen.size(), 2u);
    const std::string window = first.ner->seen.back();
    ASSERT_TRUE(window.starts_with("张三丰在上海")) << window;
    Fixture f;
    f.ner->found[window] = {{0, 3, Kind::Person, Source::Ner}};
    f.ner->doubtful[window] = {{4, 6, Kind::Person, Source::Ner}};
    auto r = f.engine.detect_with(text, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, (std::vector<Span>{{0, 5, Kind::Person, Source::Ner}, {8, 11, Kind::Person, Source::Unsure}}))
        << text.size();
  }
}

TEST(CompactionPass, WindowErrorFailsDetection) {
  for (const std::string& text : short_and_long("张 三 丰 在 上 海")) {
    Fixture f;
    f.ner->fail_on = "张三丰";  // only the compacted window holds it unspaced
    auto r = f.engine.detect_with(text, true);
    ASSERT_FALSE(r.has_value()) << text.size();
    EXPECT_EQ(r.error(), "窗口运行失败");
    // The engine stays usable.
    f.ner->fail_on.clear();
    EXPECT_TRUE(f.engine.detect_with(text, true).has_value()) << text.size();
  }
}

// "Kind:text" of each finding of `text`, detected as the user's own text.
std::vector<std::string> shown_findings(Fixture& f, const std::string& text) {
  const CharText ct(text);
  std::vector<std::string> out;
  auto r = f.engine.detect_with(text, true);
  EXPECT_TRUE(r.has_value()) << text;
  if (r)
    for (const Span& s : *r) out.push_back(std::string(name(s.kind)) + ":" + ct.slice(s.start, s.end));
  return out;
}

// Joined English lines run two words into one (ManagerGolden), and a finding over two joined
// breaks spans three short lines (a signature): nothing found so is kept, while a Chinese name
// or a lower-case continuation across one break still is.
TEST(CompactionPass, FindingsAcrossGluedLinesAreDropped) {
  struct Case {
    std::string text;
    std::vector<std::string> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"Best regards,\nPurchasing Manager\nGolden Harbor Trading Ltd.\n", {"Org:Golden Harbor Trading Ltd."}},
           {"Best,\nKevin\nHarbor Trading Ltd.", {"Person:Kevin", "Org:Harbor Trading Ltd."}},
           {"联系人：张\n伟，电话", {"Person:张\n伟"}},
           {"Contact: Chris\ntopher Wong", {"Person:Chris\ntopher Wong"}},
           {"有疑问可联系我。\n\n祝好\n卢晓燕\n财务部 | 江门恒泰精密五金有限公司",
            {"Org:江门恒泰精密五金有限公司"}},
       }) {
    Fixture f;
    EXPECT_EQ(shown_findings(f, c.text), c.want) << c.text;
  }
  // The model's findings on the copy are held to the same.
  Fixture f;
  const std::string window = "Best,\nKevinHarbor Trading Ltd.";
  f.ner->found[window] = {{6, 17, Kind::Person, Source::Ner}};
  f.ner->doubtful[window] = {{9, 14, Kind::Person, Source::Ner}};
  EXPECT_EQ(shown_findings(f, "Best,\nKevin\nHarbor Trading Ltd."),
            (std::vector<std::string>{"Person:Kevin", "Org:Harbor Trading Ltd."}));
  EXPECT_EQ(f.ner->seen.back(), window);
}

TEST(CompactionPass, UnchangedTextHasNoSecondRun) {
  Fixture f;
  ASSERT_TRUE(f.engine.detect_with("张三丰在上海。", true).has_value());
  EXPECT_EQ(f.ner->seen.size(), 1u);
}


// --- the windowed pass against every recogniser over the whole copy ---------------------------

// Texts whose compacted copies differ from them in many places: the corpus's documents with
// line breaks put in at random (inside words, numbers and labels) into one line in `one_in`,
// some lines spaced out, or hard-wrapped throughout as paragraphs separated by blank lines.
// `closed` ends every line of the documents with a full stop, so that only the breaks put in
// are joined and the copy equals the text between them.
std::string wrapped(std::uint64_t seed, std::size_t bytes, std::uint32_t one_in, bool blank_lines,
                    bool closed = false) {
  corpus::Lcg r(seed);
  const std::vector<char32_t> source = utf8::decode(corpus::mixed_text(bytes, seed));
  std::u32string out;
  const std::u32string_view line_break = blank_lines ? U"\n\n" : U"\n";
  std::size_t column = 0, break_at = 0;
  bool spaced = false;
  auto new_line = [&] {
    column = 0;
    break_at = r.below(one_in) == 0 ? 1 + r.below(40) : 0;
    spaced = r.below(closed ? 40 : 8) == 0;
  };
  new_line();
  for (char32_t c : source) {
    if (c == U'\n') {
      if (closed) out += U'。';
      out += line_break;
      new_line();
      continue;
    }
    out += c;
    if (spaced && utf8::is_han(c)) out += U' ';
    if (++column == break_at) {
      out += line_break;
      break_at = blank_lines ? column + 8 + r.below(30) : 0;
    }
  }
  std::string s;
  for (char32_t c : out) s += utf8::encode(c);
  return s;
}

struct PassLists {
  std::vector<Span> first;     // the recognisers on the text itself, as the engine runs them
  std::vector<Span> windowed;  // what each pass adds
  std::vector<Span> whole;
};

PassLists both_passes(Engine& e, const CharText& ct) {
  Recognisers road{e.dict, e.orgs_enabled, e.use_gazetteer, nullptr, std::nullopt};
  PassLists p;
  p.first = recognise(ct, road, {});
  std::vector<Span> unsure;
  EXPECT_TRUE(compaction_pass(road, ct.chars, true, p.windowed, unsure).has_value());
  EXPECT_TRUE(compaction_pass_whole(road, ct.chars, true, p.whole, unsure).has_value());
  return p;
}

std::vector<Span> finished(const Engine& e, const std::vector<Span>& first, const std::vector<Span>& more,
                           const CharText& ct) {
  std::vector<Span> all = first;
  all.insert(all.end(), more.begin(), more.end());
  return e.finish(std::move(all), ct);
}

// The windowed pass may only leave out what the first pass already found; with the first pass's
// findings the engine's answer is the same either way.
void expect_same_findings(const std::string& name, const std::string& text, bool with_dictionary = false) {
  Engine e;
  if (with_dictionary)
    for (const std::string& w : corpus::dictionary_words()) e.dict.add(w, Kind::Custom);
  const CharText ct(text);
  const PassLists p = both_passes(e, ct);
  auto less = [](const Span& a, const Span& b) {
    return std::tie(a.start, a.end, a.kind, a.source) < std::tie(b.start, b.end, b.kind, b.source);
  };
  std::vector<Span> first = p.first, windowed = p.windowed, whole = p.whole;
  std::sort(first.begin(), first.end(), less);
  std::sort(windowed.begin(), windowed.end(), less);
  std::sort(whole.begin(), whole.end(), less);
  std::vector<Span> extra, missing;
  std::set_difference(windowed.begin(), windowed.end(), whole.begin(), whole.end(), std::back_inserter(extra), less);
  std::set_difference(whole.begin(), whole.end(), windowed.begin(), windowed.end(), std::back_inserter(missing), less);
  std::vector<Span> missing_new;
  std::set_difference(missing.begin(), missing.end(), first.begin(), first.end(), std::back_inserter(missing_new),
                      less);
  EXPECT_TRUE(extra.empty()) << name << ": " << extra.size() << " findings the whole copy does not have, first at "
                             << extra.front().start;
  EXPECT_TRUE(missing_new.empty()) << name << ": " << missing_new.size()
                                   << " findings of the whole copy lost, first at " << missing_new.front().start;
  EXPECT_EQ(finished(e, p.first, p.windowed, ct), finished(e, p.first, p.whole, ct)) << name;
}

TEST(CompactionPass, WindowsFindWhatTheWholeCopyFinds) {
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    const std::string n = std::to_string(seed);
    expect_same_findings("sparsely wrapped " + n, wrapped(seed, 64 * 1024, 12, false, true));
    expect_same_findings("wrapped " + n, wrapped(seed, 32 * 1024, 2, false));
    expect_same_findings("blank-line wrapped " + n, wrapped(seed, 16 * 1024, 1, true));
  }
  expect_same_findings("mixed", corpus::mixed_text(200 * 1024));
  for (const corpus::Hostile& h : corpus::hostile_texts(16 * 1024))
    expect_same_findings(h.name, h.text, h.name == "many_candidates");
}

// A finding longer than the windows' first reach, across a changed place, still comes out whole.
TEST(CompactionPass, LongFindingAcrossAChangeWidensTheWindows) {
  std::string street = "浙江省杭州市西湖区";
  for (int i = 0; i < 12; ++i) street += "文三路";
  const std::string text = std::string(400, 'x') + "\n住址：" + street + "\n100号" + std::string(400, 'y');
  expect_same_findings("long address", text);
}


// What makes the windows exact: every windowed recogniser finds in a stretch cut out of a text
// what it finds in the whole text there, away from the cut edges.
TEST(CompactionPass, WindowedRecognisersDecideFromNearText) {
  const std::size_t guard = compact_internal::guard();
  std::vector<std::string> texts;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    texts.push_back(corpus::mixed_text(24 * 1024, seed));
    texts.push_back(wrapped(seed, 24 * 1024, 2, false));
  }
  using Key = std::tuple<std::uint64_t, std::uint64_t, Kind>;
  const std::vector<compact_internal::Pass> passes = compact_internal::windowed_passes();
  for (std::size_t k = 0; k < passes.size(); ++k) {
    std::size_t differ = 0;
    for (std::size_t t = 0; t < texts.size(); ++t) {
      const CharText whole(texts[t]);
      std::vector<Span> all;
      passes[k](whole, all);
      corpus::Lcg r(t + 1);
      for (int w = 0; w < 150; ++w) {
        const std::size_t len = 2 * guard + 8 + r.below(300);
        const std::size_t a = r.below(static_cast<std::uint32_t>(whole.size() - len)), b = a + len;
        const std::string piece = utf8::encode(whole.chars, a, b);
        std::vector<Span> cut;
        passes[k](CharText(piece), cut);
        std::set<Key> got, want;
        for (const Span& s : cut)
          if (s.start + a >= a + guard && s.end + a <= b - guard) got.insert({s.start + a, s.end + a, s.kind});
        for (const Span& s : all)
          if (s.start >= a + guard && s.end <= b - guard) want.insert({s.start, s.end, s.kind});
        differ += got != want;
      }
    }
    EXPECT_EQ(differ, 0u) << "windowed pass " << k;
  }
}


// The windowed pass runs the rule recognisers one by one; together they are rules::detect.
TEST(CompactionPass, SplitRecognisersAreTheRuleRecogniser) {
  std::vector<std::string> texts{corpus::mixed_text(48 * 1024), wrapped(3, 16 * 1024, 2, false)};
  for (const corpus::Hostile& h : corpus::hostile_texts(8 * 1024)) texts.push_back(h.text);
  for (const std::string& t : texts) {
    const CharText ct(t);
    EXPECT_EQ(compact_internal::rules_by_pass(ct), rules::detect(ct)) << t.substr(0, 40);
  }
}

}  // namespace
}  // namespace varlo
