/*
 * Checks how candidate spans from rules, a model and the user become one sorted list of findings.
 * resolve() is tested as a whole first: it repairs edges, chooses between overlapping candidates,
 * grows and joins the rest and filters organisations. Later tests call helpers on their own, which
 * makes it easier to trace a failing resolve() case to its cause. Cases name candidates by their
 * words; at() turns these into character positions, and shown() turns results back into readable
 * strings. Positions mean something only together with the CharText they were made from.
 */
#include "core/resolve.h"

#include <gtest/gtest.h>

#include "core/resolve_detail.h"

namespace varlo {
namespace {

// A candidate given by its text: the `nth` occurrence of `word` in the text.
struct Cand {
  std::string_view word;
  Kind kind;
  Source source = Source::Rule;
  // Counts from 0, so the default is the first occurrence.
  int nth = 0;
};

// Finds the word by bytes and converts both ends to the character positions that Span holds. In 找张
// the word 张 starts at byte 3 and gives [1, 2).
Span at(const CharText& ct, const Cand& c) {
  std::size_t b = ct.text.find(c.word);
  // Goes on one byte after the last hit, so occurrences that overlap are counted too.
  for (int i = 0; i < c.nth && b != std::string_view::npos; ++i) b = ct.text.find(c.word, b + 1);
  EXPECT_NE(b, std::string_view::npos) << c.word;
  // EXPECT does not stop the test, so a missing word must be caught here before npos is used as a
  // position.
  if (b == std::string_view::npos) return {};
  return {ct.char_at(b), ct.char_at(b + c.word.size()), c.kind, c.source};
}

// Keeps the order of the candidates, which the tests of boundary_fixes() and address_tails() rely
// on when they compare whole lists.
std::vector<Span> spans_of(const CharText& ct, const std::vector<Cand>& cands) {
  std::vector<Span> out;
  for (const Cand& c : cands) out.push_back(at(ct, c));
  return out;
}

// "Kind:text" of each span, in list order.
std::vector<std::string> shown(const CharText& ct, const std::vector<Span>& spans) {
  std::vector<std::string> out;
  for (const Span& s : spans) out.push_back(std::string(name(s.kind)) + ":" + ct.slice(s.start, s.end));
  return out;
}

struct ResolveCase {
  std::string name;
  std::string text;
  std::vector<Cand> cands;
  std::vector<std::string> want;
};

void run_resolve(const std::vector<ResolveCase>& cases) {
  for (const ResolveCase& c : cases) {
    const CharText ct(c.text);
    EXPECT_EQ(shown(ct, resolve(spans_of(ct, c.cands), ct)), c.want) << c.name;
  }
}

// The text before a span helps to judge its left edge: 告 is cut because 被 in front of it makes the
// two one word, and 面 goes because 对 does the same. What remains must still carry a name, so 隔壁超市
// stays whole, as only two characters would be left.
TEST(Resolve, RepairsEdgesBeforeChoosing) {
  // Repairs come before names are judged: once 人审批后报 is cut, 人力资源部 is an ordinary department and
  // is dropped. For an open bracket the next character decides. A closing bracket there is taken
  // in; otherwise the part inside the bracket is the name. 送 is cut before a place name but kept
  // in 送变电工程公司, where it belongs to the name. Place words and tabs in the user's spans are left
  // alone.
  run_resolve({
      {"nothing in, nothing out", "星河科技", {}, {}},
      {"party word 被告 is not part of the organisation",
       "被告星河科技有限公司",
       {{"告星河科技有限公司", Kind::Org}},
       {"Org:星河科技有限公司"}},
      {"party prefix needs more than three characters", "原告星河", {{"告星河", Kind::Org, Source::User}},
       {"Org:告星河"}},
      {"model span split at its tabs", "张伟\t李娜", {{"张伟\t李娜", Kind::Person, Source::Ner}},
       {"Person:张伟", "Person:李娜"}},
      {"tab at the start leaves an empty first piece", "说\t李娜", {{"\t李娜", Kind::Person, Source::Ner}},
       {"Person:李娜"}},
      {"tabs split only model spans", "张伟\t李娜", {{"张伟\t李娜", Kind::Person, Source::User}},
       {"Person:张伟\t李娜"}},
      {"white space trimmed", "是 星河科技有限公司 。", {{" 星河科技有限公司 ", Kind::Org}},
       {"Org:星河科技有限公司"}},
      {"organisation starting inside a rule person starts after it",
       "王小明（星河科技有限公司）",
       {{"王小明", Kind::Person}, {"明（星河科技有限公司", Kind::Org}},
       {"Person:王小明", "Org:星河科技有限公司"}},
      {"a place word before an organisation is not part of it", "两小时，隔壁李记牛肉面（南门店）老板",
       {{"隔壁李记牛肉面（南门店）", Kind::Org, Source::Ner}},
       {"Org:李记牛肉面（南门店）"}},
      {"a place word cut in two is left out whole", "对面华联超市今天打折", {{"面华联超市", Kind::Org}},
       {"Org:华联超市"}},
      {"two verbs of going are left out", "伤员已送往乌鲁木齐市第一人民医院",
       {{"送往乌鲁木齐市第一人民医院", Kind::Org}},
       {"Org:乌鲁木齐市第一人民医院"}},
      {"a verb right before the city word is left out", "孩子已送市第一人民医院",
       {{"送市第一人民医院", Kind::Org}},
       {"Org:市第一人民医院"}},
      {"a party's role before a court's name is not part of it", "公诉机关北京市朝阳区人民检察院指派",
       {{"公诉机关北京市朝阳区人民检察院", Kind::Org}},
       {"Org:北京市朝阳区人民检察院"}},
      {"系 of court records before a place-named organisation", "本人游海燕，系盐城市亭湖区金鹰幼儿园保育员",
       {{"系盐城市亭湖区金鹰幼儿园", Kind::Org}},
       {"Org:盐城市亭湖区金鹰幼儿园"}},
      {"the one who moves to a post is not part of the organisation", "柴总调任星河科技有限公司。",
       {{"柴总调任星河科技有限公司", Kind::Org}},
       {"Org:星河科技有限公司"}},
      {"a trip's verb is not part of the organisation", "事由：出差昆明滇池国际会展中心参展",
       {{"出差昆明滇池国际会展中心", Kind::Org}},
       {"Org:昆明滇池国际会展中心"}},
      {"the one who hands a paper on is not part of the organisation", "经负责人审批后报星河科技有限公司备案",
       {{"人审批后报星河科技有限公司", Kind::Org}},
       {"Org:星河科技有限公司"}},
      {"what is left is judged as any name", "经部门负责人审批后报人力资源部备案",
       {{"人审批后报人力资源部", Kind::Org}},
       {}},
      {"what is done before a post verb is not part of the organisation",
       "审议利润分配方案和续聘星河会计师事务所的议案", {{"审议利润分配方案和续聘星河会计师事务所", Kind::Org}},
       {"Org:星河会计师事务所"}},
      {"according to is not part of the organisation", "据中国气象局消息", {{"据中国气象局", Kind::Org}},
       {"Org:中国气象局"}},
      {"a post verb cut in two is left out whole", "柴总调任集团战略投资部。",
       {{"任集团战略投资部", Kind::Org, Source::Ner}},
       {"Org:集团战略投资部"}},
      {"a verb of going before the model's address", "小吕今天跑昆山市玉山镇前进西路1688号",
       {{"跑昆山市玉山镇前进西路1688号", Kind::Address, Source::Ner}},
       {"Address:昆山市玉山镇前进西路1688号"}},
      {"a bracket left open takes its closing bracket", "隔壁李记牛肉面（南门店）老板",
       {{"李记牛肉面（南门店", Kind::Org, Source::Ner}},
       {"Org:李记牛肉面（南门店）"}},
      {"a bracket left open holds the name", "证明人：葛晓东（原湖南湘江新区管委会办公室主任）",
       {{"葛晓东（原湖南湘江新区管委会办公室", Kind::Org}},
       {"Org:原湖南湘江新区管委会办公室"}},
      {"one character before a bracketed name is not part of it", "送货人：马  强（宁夏塞上粮油配送中心）",
       {{"强（宁夏塞上粮油配送中心）", Kind::Org}},
       {"Org:宁夏塞上粮油配送中心"}},
      {"a name before its bracketed branch keeps both", "李记牛肉面（南门店）",
       {{"李记牛肉面（南门店）", Kind::Org}},
       {"Org:李记牛肉面（南门店）"}},
      {"a place word needs a name of three characters after it", "去隔壁超市", {{"隔壁超市", Kind::Org}},
       {"Org:隔壁超市"}},
      {"a verb before a place-named organisation is not part of it", "处理：送克拉玛依市中心医院包扎",
       {{"送克拉玛依市中心医院", Kind::Org}},
       {"Org:克拉玛依市中心医院"}},
      {"a verb before an address is not part of it", "货已到南京市鼓楼区中山路1号",
       {{"到南京市鼓楼区中山路1号", Kind::Address, Source::Ner}},
       {"Address:南京市鼓楼区中山路1号"}},
      {"a name whose first word is such a character keeps it", "国网送变电工程公司",
       {{"送变电工程公司", Kind::Org}},
       {"Org:送变电工程公司"}},
      {"the user's spans keep their edges", "楼下华联超市", {{"楼下华联超市", Kind::Org, Source::User}},
       {"Org:楼下华联超市"}},
  });
}

// When a stronger span cuts into a weaker one, the pieces left over are judged one by one.
// 星河科技有限公司138 keeps 8 of its 11 characters, at least half, so the organisation stays.
// 科技13812345678 keeps 2 of 13 and is dropped.
TEST(Resolve, ChoosesByPriorityAndLength) {
  // Overlapping spans of one kind become their union: [1, 5) and [3, 9) give [1, 9). For Latin
  // letters the share that is left is not enough. OBJECT IDENTIFIER keeps 9 of 17 characters, more
  // than half, but the cut falls inside a word, so the rest goes. In ZHANG WEI138 the cut falls
  // between a letter and a digit, and the rest stays.
  run_resolve({
      {"mobile inside an organisation: the rest is kept when at least half",
       "联系星河科技有限公司13812345678",
       {{"星河科技有限公司138", Kind::Org}, {"13812345678", Kind::Phone}},
       {"Org:星河科技有限公司", "Phone:13812345678"}},
      {"mobile inside an organisation: a short rest is dropped",
       "联系科技13812345678",
       {{"科技13812345678", Kind::Org}, {"13812345678", Kind::Phone}},
       {"Phone:13812345678"}},
      {"overlapping organisations merge",
       "在星河科技有限公司上班",
       {{"星河科技", Kind::Org}, {"科技有限公司", Kind::Org}},
       {"Org:星河科技有限公司"}},
      {"a one-character candidate alone is dropped", "交给李", {{"李", Kind::Person, Source::User}}, {}},
      {"a one-character candidate survives by merging", "交给李小明",
       {{"李小明", Kind::Person, Source::User}, {"李", Kind::Person, Source::User}},
       {"Person:李小明"}},
      {"rule person placed before a model organisation of the same length",
       "见王小明",
       {{"见王小", Kind::Org, Source::Ner}, {"王小明", Kind::Person}},
       {"Person:王小明"}},
      {"same kind overlapping merges whatever the source",
       "见王小明",
       {{"见王小", Kind::Person, Source::Ner}, {"王小明", Kind::Person}},
       {"Person:见王小明"}},
      {"address pieces around a phone: address-like kept, bracket dropped",
       "住星河路88号13812345678（东门）",
       {{"星河路88号13812345678（东门）", Kind::Address}, {"13812345678", Kind::Phone}},
       {"Address:星河路88号", "Phone:13812345678"}},
      {"a rule's finding cut inside a Latin word is dropped", "id OBJECT IDENTIFIER,",
       {{"OBJECT IDENTIFIER", Kind::Person}, {"ENTIFIER", Kind::OtherId}},
       {"OtherId:ENTIFIER"}},
      {"a cut between a letter and a digit keeps the rest", "见ZHANG WEI13812345678",
       {{"ZHANG WEI138", Kind::Person}, {"13812345678", Kind::Phone}},
       {"Person:ZHANG WEI", "Phone:13812345678"}},
      {"organisation named by a public body is dropped", "国务院发文", {{"国务院", Kind::Org}}, {}},
      {"ordinary organisation survives", "由星河公司承办", {{"星河公司", Kind::Org}}, {"Org:星河公司"}},
  });
}

// Growth respects other findings: 内科 joins the hospital's name when it is free and stays out when
// a health finding owns it. The text after a tail matters too. 财务处 looks like a department, but in
// 财务处理 its last character begins another word.
TEST(Resolve, GrowsTailsAndJoinsNeighbours) {
  // Joined addresses include the blank between them, and one blank is the most that a join
  // crosses. In the last case the user's address gives up the date inside it and keeps 5 of 10
  // characters, exactly half.
  run_resolve({
      {"department tail", "转星河医院内科治疗", {{"星河医院", Kind::Org}}, {"Org:星河医院内科"}},
      {"stop word refuses the tail", "星河公司财务处理", {{"星河公司", Kind::Org}}, {"Org:星河公司"}},
      {"two-character unit word", "星河医院东分院", {{"星河医院", Kind::Org}}, {"Org:星河医院东分院"}},
      {"eight characters before the unit", "星河医院东东东东东东东东科", {{"星河医院", Kind::Org}},
       {"Org:星河医院东东东东东东东东科"}},
      {"nine are too many", "星河医院东东东东东东东东东科", {{"星河医院", Kind::Org}}, {"Org:星河医院"}},
      {"tail owned by another span is refused", "星河医院内科",
       {{"星河医院", Kind::Org}, {"内科", Kind::Health}},
       {"Org:星河医院", "Health:内科"}},
      {"house number after a space", "住星河路8号 1201室", {{"星河路8号", Kind::Address}},
       {"Address:星河路8号 1201室"}},
      {"a year is not a house number", "星河路8号 2023年搬入", {{"星河路8号", Kind::Address}},
       {"Address:星河路8号"}},
      {"addresses one space apart join", "星河路8号 月光小区",
       {{"星河路8号", Kind::Address}, {"月光小区", Kind::Address}},
       {"Address:星河路8号 月光小区"}},
      {"addresses two spaces apart stay apart", "星河路8号  月光小区",
       {{"星河路8号", Kind::Address}, {"月光小区", Kind::Address}},
       {"Address:星河路8号", "Address:月光小区"}},
      {"touching organisations join", "星河公司月光分公司",
       {{"星河公司", Kind::Org}, {"月光分公司", Kind::Org, Source::User}},
       {"Org:星河公司月光分公司"}},
      {"address runs on over building and room", "住月光小区3栋2单元501室",
       {{"月光小区", Kind::Address}},
       {"Address:月光小区3栋2单元501室"}},
      {"contained yielding span dropped, hard span kept", "星河路8号2023年",
       {{"星河路8号2023年", Kind::Address, Source::User}, {"2023年", Kind::Date}},
       {"Address:星河路8号", "Date:2023年"}},
  });
}

// This filter needs the surroundings and the other findings, not just the name. The same platform
// is kept after a word for starting a job and dropped where it is a service being used. Before 的
// it is kept because a person finding follows directly.
TEST(Resolve, FinalOrganisationFilter) {
  run_resolve({
      {"provincial government", "广东省人民政府通知", {{"广东省人民政府", Kind::Org}}, {}},
      {"a university's own college", "到计算机学院报到", {{"计算机学院", Kind::Org}}, {}},
      {"platform as employer kept", "他入职美团三年", {{"美团", Kind::Org}}, {"Org:美团"}},
      {"platform as a service dropped", "用美团点外卖", {{"美团", Kind::Org}}, {}},
      {"platform followed by 的 and a person", "美团的王小明说",
       {{"美团", Kind::Org}, {"王小明", Kind::Person}},
       {"Org:美团", "Person:王小明"}},
  });
}

TEST(Resolve, AnswerIsSortedAndInsideTheText) {
  const CharText ct("王小明和李小红在星河科技有限公司");
  // Given out of order to show the sorting. The text has 16 characters, so [8, 16) ends exactly at
  // its end and is valid.
  std::vector<Span> in{{8, 16, Kind::Org, Source::Rule},
                       {4, 7, Kind::Person, Source::Rule},
                       {0, 3, Kind::Person, Source::Rule},
                       {3, 99, Kind::Person, Source::Rule}};  // out of range: ignored
  // The span ending at 99 is ignored whole. Cut to fit, it would be a person from 3 to 16 and
  // compete with two real findings.
  const auto out = resolve(in, ct);
  EXPECT_EQ(shown(ct, out), (std::vector<std::string>{"Person:王小明", "Person:李小红", "Org:星河科技有限公司"}));
}

// --- plausibility ---------------------------------------------------------------------------

TEST(Plausible, JudgesPersonsAddressesAndOrganisations) {
  struct Case {
    std::string text;
    Cand cand;
    bool want;
  };
  // The same words can go either way. 东门外 passes after an address label but not after 去, and john
  // passes from a rule but not from the model. A relative word such as 控股公司 refuses a span that
  // lies inside it, like 股公司, but not one that runs past it, like 公司星河. The user's spans get no
  // exemption here, and the Money span passes although the same words fail as a person.
  for (const Case& c : std::vector<Case>{
           {"电话号码", {"电话号码", Kind::Money}, true},
           {"电话号码", {"电话号码", Kind::Person, Source::User}, false},
           {"是毛泽东的", {"毛泽东", Kind::Person}, false},
           {"朱德委员长", {"朱德", Kind::Person}, false},
           {"朱德来了", {"朱德", Kind::Person}, true},
           {"找张", {"张", Kind::Person, Source::Ner}, false},
           {"找张Z", {"张Z", Kind::Person, Source::Ner}, true},
           {"Dear Team,", {"Dear Team", Kind::Person}, false},
           {"hi john", {"john", Kind::Person, Source::Ner}, false},
           {"hi john", {"john", Kind::Person}, true},
           {"IBM", {"IBM", Kind::Person, Source::Ner}, false},
           {"John Smith", {"John Smith", Kind::Person, Source::Ner}, true},
           {"住址：东门外", {"东门外", Kind::Address}, true},
           {"去东门外", {"东门外", Kind::Address}, false},
           {"广东省深圳市", {"广东省深圳市", Kind::Address}, false},
           {"星河社区", {"星河社区", Kind::Address}, true},
           {"会议室", {"会议室", Kind::Address}, false},
           {"3号会议室", {"3号会议室", Kind::Address}, true},
           {"《星河路管理规定》", {"星河路管理规定", Kind::Address}, false},
           {"京港澳高速", {"京港澳高速", Kind::Address, Source::Ner}, false},
           {"星河路", {"星河路", Kind::Address, Source::Ner}, true},
           {"三家公司", {"三家公司", Kind::Org}, false},
           {"贵公司", {"贵公司", Kind::Org}, false},
           {"我们的关联企业", {"关联企业", Kind::Org}, false},
           {"甲控股公司", {"股公司", Kind::Org}, false},        // inside a relative word
           {"控股公司星河", {"公司星河", Kind::Org}, true},     // runs past it
           {"人民法院", {"人民法院", Kind::Org}, false},
           {"深圳市人民法院", {"深圳市人民法院", Kind::Org}, true},
           {"中级人民法院", {"人民法院", Kind::Org}, false},
           {"星河镇", {"星河镇", Kind::Org, Source::Ner}, false},
           {"星河科技有限公司", {"星河科技有限公司", Kind::Org, Source::Ner}, true},
           {"星河公司上午", {"星河公司上午", Kind::Org}, false},
           {"公安机关", {"公安机关", Kind::Org, Source::User}, false},
           {"在星河", {"星河", Kind::Org, Source::Ner}, true},
           {"这星河", {"星河", Kind::Org, Source::Ner}, false},
           {"公司财务部", {"公司财务部", Kind::Org}, false},
           // Organisations the model finds in Latin letters stand as whole, capitalised words.
           {"PO from Clearview Partners?", {"Clearview Partners", Kind::Org, Source::Ner}, true},
           {"和Goldleaf Trading (HK) Limited开会", {"Goldleaf Trading (HK) Limited", Kind::Org, Source::Ner}, true},
           {"the BKC team", {"BKC", Kind::Org, Source::Ner}, true},
           {"Goldleaf Trading", {"Goldle", Kind::Org, Source::Ner}, false},
           {"Stonebridge", {"bridge", Kind::Org, Source::Ner}, false},
           {"see the docs", {"docs", Kind::Org, Source::Ner}, false},
           {"Dear Clearview team", {"Dear Clearview", Kind::Org, Source::Ner}, false},
           {"A座", {"A座", Kind::Org, Source::Ner}, false},
       }) {
    const CharText ct(c.text);
    EXPECT_EQ(plausible(at(ct, c.cand), ct), c.want) << c.text << " / " << c.cand.word;
  }
}

// --- sanity tests ---------------------------------------------------------------------------

TEST(SanityTests, WordListsAreComplete) {
  // A word lost in editing might show only as a rare wrong result, so the sizes are pinned. Adding
  // or removing a word means changing its count here as well.
  const ResolveWordLists w = resolve_word_lists();
  EXPECT_EQ(w.non_name_english.size(), 46u);
  EXPECT_EQ(w.generic_org_names.size(), 119u);
  EXPECT_EQ(w.generic_org_names.back(), U"中国共产党");
  EXPECT_EQ(w.grassroots_offices.size(), 31u);
  EXPECT_EQ(w.generic_roles.size(), 24u);
  EXPECT_EQ(w.department_stems.size(), 97u);
  EXPECT_EQ(w.department_stems.back(), U"综合管理");
  EXPECT_EQ(w.owner_prefixes.size(), 21u);
  EXPECT_EQ(w.college_words.size(), 75u);
  EXPECT_EQ(w.public_platforms.size(), 109u);
  EXPECT_EQ(w.public_platforms.back(), U"Claude");
}

TEST(SanityTests, TellGenericWordsFromNames) {
  // Blank text counts as no name. Three capitals from the model are refused while five are not,
  // and a single word in lower case is refused from the model only.
  EXPECT_TRUE(english_non_name("Dear Team", Source::Rule));
  EXPECT_TRUE(english_non_name("john", Source::Ner));
  EXPECT_TRUE(english_non_name("IBM", Source::Ner));
  EXPECT_TRUE(english_non_name("  ", Source::Rule));
  EXPECT_FALSE(english_non_name("John Smith", Source::Ner));
  EXPECT_FALSE(english_non_name("john", Source::Rule));
  EXPECT_FALSE(english_non_name("NASAX", Source::Ner));

  // A leading word such as 对 may come off, but what remains must be generic. An empty rest does
  // not count, so 对 alone fails.
  for (std::string_view t : {"对公司", "镇人民政府", "街道党工委", "子公司", "我司人事部"})
    EXPECT_TRUE(generic_org_core(t)) << t;
  for (std::string_view t : {"星河科技公司", "", "对", "镇星河"}) EXPECT_FALSE(generic_org_core(t)) << t;

  // Needs a known stem and a department ending; an owner such as 公司 may stand in front and an
  // ordinal such as 二 in between. 财务 lacks the ending, and 星河 is no known stem.
  for (std::string_view t : {"公司财务部", "本院医务科", "销售二部", "我司人事部", "学校团委办公室", "IT部"})
    EXPECT_TRUE(internal_department(t)) << t;
  for (std::string_view t : {"星河部", "公司", "财务", "销售二"}) EXPECT_FALSE(internal_department(t)) << t;

  // The text must consist of college words and end in 学院, which may also stand alone. 系 is not
  // accepted as the ending.
  EXPECT_TRUE(college_words_only("计算机科学与技术学院"));
  EXPECT_TRUE(college_words_only("学院"));
  EXPECT_FALSE(college_words_only("星河大学学院"));
  EXPECT_FALSE(college_words_only("计算机系"));
  // This check also accepts an owner such as 本 in front.
  EXPECT_TRUE(is_internal_college("本计算机学院"));
  EXPECT_FALSE(is_internal_college("星河学院"));

  // Names are compared whole, so one character more, as in the last check, is no match.
  EXPECT_FALSE(is_public_platform("wechat"));
  EXPECT_TRUE(is_public_platform("apple pay"));
  EXPECT_TRUE(is_public_platform("微信"));
  EXPECT_FALSE(is_public_platform("微信群"));
}

TEST(SanityTests, PlatformAsEmployer) {
  struct Case {
    std::string text;
    std::string_view platform;
    bool want;
  };
  // The words around the name decide. 在…上班 means working there, while 在…上联系 has the same 在 and 上
  // around a service being used, so the check has to read on past 上. A job after 当 or 的 counts as
  // well.
  for (const Case& c : std::vector<Case>{
           {"去年入职美团", "美团", true},
           {"在微信上班", "微信", true},
           {"在微信上联系", "微信", false},
           {"美团的骑手", "美团", true},
           {"去京东当销售", "京东", true},
           {"京东实习过", "京东", true},
           {"打开京东下单", "京东", false},
       }) {
    const CharText ct(c.text);
    EXPECT_EQ(platform_as_employer(at(ct, {c.platform, Kind::Org}), ct, {}), c.want) << c.text;
  }
  const CharText ct("美团的王小明");
  // Start positions of the person findings. 的 is at 2, so a person starting at 3 follows it
  // directly. Without that entry the same text gives no sign of an employer.
  const std::vector<std::uint64_t> persons{3};
  EXPECT_TRUE(platform_as_employer({0, 2, Kind::Org, Source::Rule}, ct, persons));
  EXPECT_FALSE(platform_as_employer({0, 2, Kind::Org, Source::Rule}, ct, {}));
}

TEST(SanityTests, OrgShapeLooksAroundTheSpan) {
  struct Case {
    std::string text;
    std::string_view org;
    bool want;
  };
  // The span is judged together with its neighbours. 务院 becomes a public body with the 国 before
  // it, and 人民法 finds its last character across the blank. 星河科技 passes although the text goes on
  // with 有限公司.
  for (const Case& c : std::vector<Case>{
           {"中级人民法院", "人民法院", false},   // widened before
           {"人民法 院", "人民法", false},       // tail skips blanks
           {"国务院", "务院", false},            // public body
           {"星河科技有限公司", "星河科技", true},
       }) {
    const CharText ct(c.text);
    EXPECT_EQ(org_shape_ok(at(ct, {c.org, Kind::Org}), ct), c.want) << c.text;
  }
}

// --- boundary fixes and address tails -------------------------------------------------------

struct FixCase {
  std::string name;
  std::string text;
  std::vector<Cand> cands;
  // In list order and with changed kinds, so spans that only stand in the way are checked too.
  std::vector<std::string> want;
};

TEST(BoundaryFixes, MoveOrganisationAndAddressEdges) {
  // Growth to the left has a clear limit: 城法庭 grows back to just after 院, and a name after a label
  // grows back to the colon. A person or phone inside the stretch blocks the whole move, not just
  // part of it. 张 after 有限公司 is cut only when more text follows. A city in front is taken in, and
  // so is a province before that city.
  for (const FixCase& c : std::vector<FixCase>{
           {"road number turns an organisation into an address", "星河路88号月光公司",
            {{"星河路88号月光公司", Kind::Org}}, {"Address:星河路88号月光公司"}},
           {"user organisation keeps its kind", "星河路88号月光公司",
            {{"星河路88号月光公司", Kind::Org, Source::User}}, {"Org:星河路88号月光公司"}},
           {"trailing character after the suffix cut", "星河科技有限公司张先生",
            {{"星河科技有限公司张", Kind::Org}}, {"Org:星河科技有限公司"}},
           {"not cut at the end of the text", "星河科技有限公司张", {{"星河科技有限公司张", Kind::Org}},
            {"Org:星河科技有限公司张"}},
           {"committee taken in", "星河街道办事处月光社区居委会",
            {{"星河街道办事处", Kind::Org}}, {"Org:星河街道办事处月光社区居委会"}},
           {"committee blocked by a phone", "星河街道办事处月光社区居委会",
            {{"星河街道办事处", Kind::Org}, {"月光", Kind::Phone}}, {"Org:星河街道办事处", "Phone:月光"}},
           {"address tail word", "星河路一带", {{"星河路", Kind::Address}}, {"Address:星河路一带"}},
           {"tribunal grows back to the court", "星河人民法院东城法庭", {{"城法庭", Kind::Org}},
            {"Org:东城法庭"}},
           {"tribunal right after 院 unchanged", "星河人民法院东城法庭", {{"东城法庭", Kind::Org}},
            {"Org:东城法庭"}},
           {"label before a colon", "单位：星河科技有限公司", {{"科技有限公司", Kind::Org}},
            {"Org:星河科技有限公司"}},
           {"a person in the stretch blocks it", "单位：星河科技有限公司",
            {{"星河", Kind::Person}, {"科技有限公司", Kind::Org}}, {"Person:星河", "Org:科技有限公司"}},
           {"city taken in", "由深圳市星河公司", {{"星河公司", Kind::Org}}, {"Org:深圳市星河公司"}},
           {"province taken in too", "广东省深圳市星河公司", {{"星河公司", Kind::Org}},
            {"Org:广东省深圳市星河公司"}},
           {"no city: unchanged", "我们的星河公司", {{"星河公司", Kind::Org}}, {"Org:星河公司"}},
       }) {
    const CharText ct(c.text);
    std::vector<Span> spans = spans_of(ct, c.cands);
    boundary_fixes(spans, ct);
    EXPECT_EQ(shown(ct, spans), c.want) << c.name;
  }
}

// Hard spans stop a tail: in 月光小区3栋13812345678 the address does not even take 3栋. Yielding spans
// give way instead. When the address before 张三 grows to [0, 9), the number at [4, 6) is removed,
// and the person at [7, 11) now starts at 9.
TEST(AddressTails, RunOnOverNumbers) {
  // Cuts made by one address are seen by the next. 栋的张 at [5, 8) is cut to [6, 8) by the address
  // ending at 6, then removed by the one that grows to [4, 12). Those two addresses still overlap
  // at [4, 6), since this step leaves them as they are. A cut span is not trimmed further either:
  // 的张 keeps its 的.
  for (const FixCase& c : std::vector<FixCase>{
           {"building, unit and room", "月光小区3栋2单元501室", {{"月光小区", Kind::Address}},
            {"Address:月光小区3栋2单元501室"}},
           {"a year is not a tail", "月光小区12年", {{"月光小区", Kind::Address}}, {"Address:月光小区"}},
           {"numbered floor without digits", "月光小区三楼", {{"月光小区", Kind::Address}},
            {"Address:月光小区三楼"}},
           {"a hard span inside the tail stops it", "月光小区3栋13812345678",
            {{"月光小区", Kind::Address}, {"13812345678", Kind::Phone}},
            {"Address:月光小区", "Phone:13812345678"}},
           {"list punctuation after a named tail", "月光小区东门3栋，13812345678",
            {{"月光小区", Kind::Address}, {"13812345678", Kind::Phone}},
            {"Address:月光小区东门3栋", "Phone:13812345678"}},
           {"swallowed yielding spans removed, cut ones move", "月光小区3栋2单元张三",
            {{"月光小区", Kind::Address}, {"3栋", Kind::Number}, {"单元张三", Kind::Person}},
            {"Address:月光小区3栋2单元", "Person:张三"}},
           {"stop character before the digits", "月光小区的3栋", {{"月光小区", Kind::Address}},
            {"Address:月光小区"}},
           {"a span cut by one address is swallowed by the next", "月光小区3栋的张三路8号",
            {{"月光小区", Kind::Address}, {"3栋的张三路", Kind::Address}, {"栋的张", Kind::Person}},
            {"Address:月光小区3栋", "Address:3栋的张三路8号"}},
           {"a blank before the number", "月光小区 3栋", {{"月光小区", Kind::Address}},
            {"Address:月光小区 3栋"}},
           {"an ideographic blank after named parts", "月光小区东门\u30003栋", {{"月光小区", Kind::Address}},
            {"Address:月光小区东门\u30003栋"}},
           {"sixteen Han characters may lead to the number", "月光小区东东东东东东东东东东东东东东东东3栋",
            {{"月光小区", Kind::Address}}, {"Address:月光小区东东东东东东东东东东东东东东东东3栋"}},
           {"seventeen may not", "月光小区东东东东东东东东东东东东东东东东东3栋", {{"月光小区", Kind::Address}},
            {"Address:月光小区"}},
           {"a cut span keeps its new start", "月光小区3栋的张三路",
            {{"月光小区", Kind::Address}, {"栋的张", Kind::Person}},
            {"Address:月光小区3栋", "Person:的张"}},
       }) {
    const CharText ct(c.text);
    std::vector<Span> spans = spans_of(ct, c.cands);
    address_tails(spans, ct);
    EXPECT_EQ(shown(ct, spans), c.want) << c.name;
  }
}

// The text has to split completely into names with a division word after each. Taking the longest
// piece first is not enough: of nine 市, a first piece of eight would leave one 市 with no name
// before it, while seven and two work. 自治区 passes because 自治 can serve as the name before 区.
TEST(WholeTextTests, AdminOnlyAndProvincialBodies) {
  EXPECT_TRUE(is_admin_only("广东省深圳市"));
  EXPECT_TRUE(is_admin_only("南山区"));
  EXPECT_FALSE(is_admin_only("深圳市星河公司"));
  // Edges of the pieces: 1 to 7 Han characters before each division word, multi-character
  // division words, division characters inside a name, nothing else anywhere.
  for (const auto& [text, want] : std::vector<std::pair<std::string, bool>>{
           {"新疆维吾尔自治区乌鲁木齐市", true},
           {"甘孜藏族自治州", true},
           {"中山街道", true},
           {"市市市市市市市市市", true},
           {"一二三四五六七市", true},
           {"一二三四五六七八市", false},
           {"区", false},
           {"", false},
           {"A区", false},
           {"南山区 ", false},
           {"南山区3号", false},
           {"北京市朝阳区建国路", false},
           {"海淀区中关村街道", true},
           {"自治区", true},
       })
    EXPECT_EQ(is_admin_only(text), want) << text;
  // A province-level name must be followed by a government body. 自治区 counts as that level and a
  // city does not; a company named after a province fails on its second part.
  EXPECT_TRUE(is_provincial_body("广东省人民政府"));
  EXPECT_TRUE(is_provincial_body("浙江省财政厅"));
  EXPECT_TRUE(is_provincial_body("广西壮族自治区人民政府"));
  EXPECT_FALSE(is_provincial_body("深圳市人民政府"));
  EXPECT_FALSE(is_provincial_body("广东省星河公司"));
}

}  // namespace
}  // namespace varlo
