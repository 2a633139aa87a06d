#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../bench/text_corpus.h"
#include "base/regex.h"
#include "recognisers/rules.h"
#include "recognisers/rules_internal.h"
#include "base/utf8.h"

namespace varlo::rules {
namespace {

#include "recognisers/rules_words.inc"

// Texts of the spans of kind `k` that rules::detect finds, in the order it reports them.
std::vector<std::string> texts_of(Kind k, std::string_view text) {
  const CharText t(text);
  std::vector<std::string> out;
  for (const Span& s : detect(t)) {
    EXPECT_LT(s.start, s.end) << text;
    EXPECT_LE(s.end, t.size()) << text;
    EXPECT_EQ(s.source, Source::Rule) << text;
    if (s.kind == k) out.push_back(t.slice(s.start, s.end));
  }
  return out;
}

using Texts = std::vector<std::string>;

struct Case {
  std::string text;
  Kind kind;
  Texts want;  // every span of `kind`, in reporting order
};

void expect_cases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(texts_of(c.kind, c.text), c.want) << c.text;
}

// --- check digits ---------------------------------------------------------------------------

TEST(CheckDigits, IdentityNumbers) {
  for (auto [text, ok] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"11010519491231002X", true},
           {"11010519491231002x", true},   // lower-case check character
           {"110105194912310021", false},  // wrong check character
           {"110105194913310021", false},  // month 13, check character fits
           {"11010519491231002", false},   // 17 characters
           {"1101051949123100２X", false},  // a full-width digit
           {"", false},
       })
    EXPECT_EQ(id_checksum_ok(text), ok) << text;
}

TEST(CheckDigits, CreditCodesAndLuhn) {
  EXPECT_TRUE(credit_code_ok("91350100M000100031"));
  EXPECT_FALSE(credit_code_ok("91350100M000100032"));
  EXPECT_FALSE(credit_code_ok("91350100m000100031"));  // lower case is outside the alphabet
  EXPECT_FALSE(credit_code_ok("91350100I000100031"));  // I is not in the alphabet
  EXPECT_FALSE(credit_code_ok("9135010"));
  EXPECT_TRUE(luhn_ok("4012888888881881"));
  EXPECT_TRUE(luhn_ok("6222021234567890128"));
  EXPECT_FALSE(luhn_ok("6212345678901234"));
  EXPECT_FALSE(luhn_ok(""));
  EXPECT_FALSE(luhn_ok("4012 8888 8888 1881"));
}

// --- pass 1 and its fall-back ---------------------------------------------------------------

TEST(Numbers, ClassifiesDigitRuns) {
  const Texts none;
  expect_cases({
      {"13812345678", Kind::Phone, {"13812345678"}},
      {"abc13812345678", Kind::Phone, {"13812345678"}},
      {"ABC13812345678", Kind::Phone, none},
      {"+86 138 1234 5678", Kind::Phone, {"+86 138 1234 5678"}},
      {"+86 21 6123 4567", Kind::Landline, {"+86 21 6123 4567"}},
      {"+86 10 1234 5678", Kind::Landline, none},
      {"+86 10 1234 5678", Kind::Phone, none},
      {"010-12345678", Kind::Landline, {"010-12345678"}},
      {"01012345678", Kind::Landline, none},
      {"传真01012345678", Kind::Landline, {"01012345678"}},
      {"电话： 12345678", Kind::Landline, {"12345678"}},
      {"编号 12345678", Kind::Landline, none},
      {"138123456789", Kind::Phone, none},                  // 12 digits, no context
      {"手机 1381234567", Kind::Phone, {"1381234567"}},      // 10 digits after 手机
      {"11010519491231002X", Kind::IdNumber, {"11010519491231002X"}},
      {"110105194913310021", Kind::IdNumber, none},
      {"身份证：110105194912310021", Kind::IdNumber, {"110105194912310021"}},
      {"110105194912310028", Kind::BankCard, {"110105194912310028"}},  // fails the id check, passes Luhn
      {"110105194912310028", Kind::IdNumber, none},
      {"6212345678901234", Kind::BankCard, {"6212345678901234"}},  // fails Luhn, begins 62
      {"4012888888881881", Kind::BankCard, {"4012888888881881"}},
      {"账号：1234567890123", Kind::BankCard, {"1234567890123"}},
      {"13812345678 13912345678", Kind::Phone, {"13812345678", "13912345678"}},
      {"13912345678 021 61234567", Kind::Landline, {"021 61234567"}},
      {"13912345678 021 61234567", Kind::Phone, {"13912345678"}},
      {"213812345678", Kind::Phone, none},   // a digit before the mobile number
  });
}

TEST(Numbers, RunsTakeThePlus86PrefixOnlyWithItsOwnSeparators) {
  const Texts none;
  expect_cases({
      {"+8613812345678", Kind::Phone, {"+8613812345678"}},
      {"+86-138-1234-5678", Kind::Phone, {"+86-138-1234-5678"}},
      {"86 13812345678", Kind::Phone, {"86 13812345678"}},
      {"+86—13812345678", Kind::Phone, {"86—13812345678"}},  // a dash joins runs, not the prefix
      {"+86 -13812345678", Kind::Phone, {"13812345678"}},    // two separators end the run
      {"+86 13812345678x9", Kind::Phone, none},              // the X is taken, a digit follows
  });
}

TEST(Numbers, FallBackFindsANumberInsideALongLineOfSingleDigits) {
  std::string text;
  for (char d : std::string_view("799597555755957")) text += std::string(1, d) + " ";
  text += "1 3 8 1 2 3 4 5 6 7 8";
  EXPECT_EQ(texts_of(Kind::Phone, text), Texts{"1 3 8 1 2 3 4 5 6 7 8"});
  // Thousands of single digits: linear work, nothing recognisable, no findings.
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "9 ";
  EXPECT_TRUE(texts_of(Kind::Phone, many).empty());
  EXPECT_TRUE(texts_of(Kind::Landline, many).empty());
}

TEST(Numbers, ClassifyDigitsReadsTheCharacterBeforeAndTheContext) {
  const auto chars = utf8::decode("x13812345678 A13812345678 +862161234567");
  EXPECT_EQ(classify_digits(chars, 1, "13812345678", false), Kind::Phone);
  EXPECT_EQ(classify_digits(chars, 14, "13812345678", false), std::nullopt);
  EXPECT_EQ(classify_digits(chars, 26, "862161234567", true), Kind::Landline);
  EXPECT_EQ(classify_digits(chars, 26, "862161234567", false), std::nullopt);
  EXPECT_EQ(classify_digits(chars, 0, "", true), std::nullopt);
  EXPECT_EQ(classify_digits(chars, 0, "１３８１２３４５６７８", false), std::nullopt);
}

// --- other number passes --------------------------------------------------------------------

TEST(Numbers, LandlinesWithBracketsAndExtensions) {
  const Texts none;
  expect_cases({
      {"（021）6123-4567", Kind::Landline, {"（021）6123-4567"}},
      {"(0571) 8888 9999", Kind::Landline, {"(0571) 8888 9999"}},
      {"电话010-12345678转8001", Kind::Landline, {"010-12345678转8001"}},
      {"010-12345678 ext.12", Kind::Landline, {"010-12345678 ext.12"}},
      {"010-12345678（分机 321）", Kind::Landline, {"010-12345678（分机 321）"}},
      {"010-12345678转80012345", Kind::Landline, {"010-12345678"}},  // a digit follows five
      {"010-12345678。", Kind::Landline, {"010-12345678"}},
  });
}

TEST(Numbers, CreditCodesPassportsAndPlates) {
  const Texts none;
  expect_cases({
      {"代码91350100M000100031。", Kind::CreditCode, {"91350100M000100031"}},
      {"91350100m000100031", Kind::CreditCode, none},
      {"91350100M000100032", Kind::CreditCode, none},
      {"A91350100M000100031", Kind::CreditCode, none},
      // Passes both checks: an identity number unless a credit-code word stands before it.
      {"901101052007273539", Kind::CreditCode, none},
      {"901101052007273539", Kind::IdNumber, {"901101052007273539"}},
      {"税号901101052007273539", Kind::CreditCode, {"901101052007273539"}},
      {"91350100M0001000311", Kind::CreditCode, none},  // a code is a whole run of 18
      {"代码91350100M000100031，91350100M000100031", Kind::CreditCode,
       {"91350100M000100031", "91350100M000100031"}},
      {"护照G12345678A", Kind::Passport, {"G12345678"}},
      {"G123456789", Kind::Passport, none},
      {"XG12345678", Kind::Passport, none},
      {"EA1234567", Kind::Passport, {"EA1234567"}},
      {"EO1234567", Kind::Passport, none},    // no O in a series
      {"E1234567", Kind::Passport, none},     // E takes eight digits
      {"D1234567、s7654321", Kind::Passport, {"D1234567", "s7654321"}},
      {"G123456789，E12345678", Kind::Passport, {"E12345678"}},  // the first has a ninth digit
      {"车牌京A12345，", Kind::LicensePlate, {"京A12345"}},
      {"京A1234", Kind::LicensePlate, none},
      {"京A1234学", Kind::LicensePlate, {"京A1234学"}},
      {"粤B·12345", Kind::LicensePlate, {"粤B·12345"}},
      {"京A123**", Kind::LicensePlate, {"京A123**"}},
      {"老协12345", Kind::LicensePlate, {"老协12345"}},
      {"老协1234567", Kind::LicensePlate, none},
  });
}

TEST(Numbers, MaskedNumbersTakeTheirKindFromTheWordsBefore) {
  const Texts none;
  expect_cases({
      {"手机号：138****5678", Kind::Phone, {"138****5678"}},
      {"138****5678", Kind::Phone, {"138****5678"}},              // 11 characters, begins 1
      {"238****5678", Kind::OtherId, {"238****5678"}},
      {"110101********1234", Kind::IdNumber, {"110101********1234"}},
      {"91350100********3X", Kind::CreditCode, {"91350100********3X"}},
      {"卡号 6222 ********1234", Kind::BankCard, {"********1234"}},
      {"信用代码：9135***********0031", Kind::CreditCode, {"9135***********0031"}},
      {"12*45678", Kind::OtherId, none},                              // one mask character
      {"ab****cd", Kind::OtherId, none},                              // fewer than three digits
      {"A138****5678", Kind::Phone, none},
      {"ABCxxx1234567", Kind::OtherId, {"ABCxxx1234567"}},
      {"12×34×56×78", Kind::OtherId, none},  // no two mask characters in a row
      {"证件号 110101＊＊＊＊＊＊＊＊1234", Kind::IdNumber, {"110101＊＊＊＊＊＊＊＊1234"}},
  });
}

TEST(Numbers, ListsOfLongNumbers) {
  const Texts none;
  expect_cases({
      {"12345678901, 23456789012，34567890123。", Kind::OtherId,
       {"12345678901", "23456789012", "34567890123"}},
      {"12345678901, 23456789012中34567890123", Kind::OtherId, none},  // a Han character ends it
      {"12345678901, 23456789012, 34567890123", Kind::OtherId,
       {"12345678901", "23456789012", "34567890123"}},
      {"12345678-12345699；22345678、32345678", Kind::OtherId,
       {"12345678", "12345699", "22345678", "32345678"}},
      {"12345678901, 23456789012", Kind::OtherId, none},
  });
}

// --- contacts and places --------------------------------------------------------------------

TEST(Contacts, EmailIpWeChatQq) {
  const Texts none;
  expect_cases({
      {"联系邮箱zhang.san@example.com。", Kind::Email, {"zhang.san@example.com"}},
      {"a@b", Kind::Email, none},
      {"192.168.1.1", Kind::Ip, {"192.168.1.1"}},
      {"192.168.1.256", Kind::Ip, none},
      {"x192.168.1.1", Kind::Ip, none},
      {"１９２.168.1.1", Kind::Ip, none},  // full-width digits are no number
      {"微信号：zhang_san88", Kind::WeChat, {"zhang_san88"}},
      {"vx是 Abc_12345", Kind::WeChat, {"Abc_12345"}},
      {"微信 12345", Kind::WeChat, none},
      {"QQ：123456789", Kind::QQ, {"123456789"}},
      {"扣扣群号 98765", Kind::QQ, {"98765"}},
      {"QQ号12345678901234", Kind::QQ, none},
  });
}

TEST(Places, StreetAddressesEstatesAndFields) {
  const Texts none;
  expect_cases({
      {"浙江省杭州市西湖区文三路90号", Kind::Address,
       {"浙江省杭州市西湖区文三路90号", "杭州市西湖区文三路90号", "浙江省杭州市西湖区文三路90号"}},
      {"地址：阳光小区", Kind::Address, {"阳光小区"}},
      {"在该小区", Kind::Address, none},
      {"我住在阳光小区", Kind::Address, none},
      {"我家在居民小区", Kind::Address, none},  // only the generic phrase
      {"我家在阳光居民小区", Kind::Address, {"阳光居民小区"}},
      // An estate starts after the words that lead to it; one that is only 某 is already hidden.
      {"于某日晚在某小区内", Kind::Address, none},
      {"于当晚在阳光小区内", Kind::Address, {"阳光小区"}},
      {"李庄村三组5号", Kind::Address, {"李庄村三组5号"}},
      {"住在李庄村三组", Kind::Address, {"李庄村三组"}},
      {"张家村三组", Kind::Address, none},
      {"家庭住址：无固定住所", Kind::Address, none},
      {"家庭住址：暂无信息", Kind::Address, none},
      {"家庭住址：浙江杭州西湖区", Kind::Address, {"浙江杭州西湖区"}},
      {"工作地点：总部大楼 ", Kind::Address, {"总部大楼"}},
      {"工作地点：线上会议室", Kind::Address, none},
      {"考点：第一中学A3", Kind::Address, {"第一中学A3"}},  // no marker, but an ASCII digit
      {"考点：第一中学", Kind::Address, none},
      {"我住在城关街道东门社区", Kind::Address, {"城关街道东门社区"}},
      {"解放路片区", Kind::Address, {"解放路片区"}},
  });
}

TEST(Places, StreetAddressesStartAtTheirOwnFirstCharacter) {
  // Each pattern that matches reports its own span; all of them must be the address itself.
  const std::vector<std::pair<std::string, std::string>> cases{
      // The words before the address are not part of it, with or without a known city.
      {"第一条 工作地点为南京市鼓楼区中山路1号。", "南京市鼓楼区中山路1号"},
      {"新地址改成成都市武侯区玉林北路17号", "成都市武侯区玉林北路17号"},
      {"地点为绵阳市涪城区南河路33号", "绵阳市涪城区南河路33号"},
      {"工作地点为鼓楼区中山路1号", "鼓楼区中山路1号"},
      {"搬到向阳区长安路8号", "向阳区长安路8号"},
      {"小吕今天跑昆山市玉山镇前进西路1688号", "昆山市玉山镇前进西路1688号"},
      {"货已寄义乌市稠城街道工人西路18号", "义乌市稠城街道工人西路18号"},
      // Names that hold such a character, or start with a city before another name, keep it.
      {"无为市城北路12号", "无为市城北路12号"},
      {"向阳区长安路8号", "向阳区长安路8号"},
      {"大连中山区人民路5号", "大连中山区人民路5号"},
      // A place name that ends the first word of a street's name gives the street its start back.
      {"我们在黄河北大街56号见面", "黄河北大街56号"},
      {"西湖北路12号", "西湖北路12号"},
      {"地址是长江西路88号", "长江西路88号"},
      {"湖北路56号", "湖北路56号"},
      {"武汉市湖北路5号", "武汉市湖北路5号"},
      // A district before a street's community starts with its own first character.
      {"在南山区粤海街道科技园社区", "南山区粤海街道科技园社区"},
      {"公司位于宝安区新安街道上川社区", "宝安区新安街道上川社区"},
      {"我住在城关街道东门社区", "城关街道东门社区"},
      {"住在区府街道东门社区", "区府街道东门社区"},
  };
  for (const auto& [text, want] : cases) {
    const Texts got = texts_of(Kind::Address, text);
    EXPECT_FALSE(got.empty()) << text;
    for (const std::string& g : got) EXPECT_EQ(g, want) << text;
  }
}

TEST(Places, BankBranchesAndTribunals) {
  const Texts none;
  expect_cases({
      {"工行北京西单支行", Kind::Org, {"工行北京西单支行"}},
      {"在建行办理", Kind::Org, {"建行"}},
      {"外交行为", Kind::Org, none},
      {"行号可能有误，因为 中行号的意义", Kind::Org, none},  // a line's number
      {"在中行开户", Kind::Org, {"中行"}},
      {"本院西湖人民法庭", Kind::Org, {"西湖人民法庭"}},
      {"本院第一法庭", Kind::Org, none},
      {"人民法院民事法庭", Kind::Org, none},
  });
}

// The three street patterns scanned over the whole text, the way the pass is meant to find them.
std::vector<Span> street_addresses_by_whole_text_scan(const CharText& t) {
  auto utf8_of = [](std::u32string_view s) {
    std::string out;
    for (char32_t c : s) utf8::append(out, c);
    return out;
  };
  const std::string cls = "[\\p{Han}A-Za-z0-9\\-#（）()--[" + utf8_of(kAddressStops) + "]]";
  const std::string road = "[\\p{Han}0-9--[" + utf8_of(kAddressStops) + "]]";
  const std::string tail(kHouseTail);
  std::string places;
  for (std::string_view p : lexicon::provinces()) places.append(places.empty() ? "" : "|").append(p);
  for (std::string_view c : lexicon::cities()) places.append("|").append(c);
  const std::string number = "(?:路|街|大道|道|巷|弄|胡同)[0-9一二三四五六七八九十]+号" + tail;
  const std::vector<std::string> patterns{
      "(?:" + places + ")(?:省|市|自治区|特别行政区|壮族自治区|回族自治区|维吾尔自治区)?" + cls +
          "{0,40}?(?:" + std::string(kAddressUnits) + ")" + tail,
      cls + "{1,5}(?:区|县|镇)" + road + "{1,15}?" + number,
      cls + "{2,4}(?:市|州|盟)(?:" + cls + "{1,5}(?:区|县|市|旗))?" + road + "{1,15}?" + number,
  };
  std::vector<Span> out;
  for (const std::string& p : patterns) {
    const auto re = Regex::compile(p);
    EXPECT_TRUE(re.has_value()) << p;
    if (!re) continue;
    for (auto sc = re->scan(t.text); auto m = sc.next();) {
      const std::size_t s = t.char_at(m->begin()), e = t.char_at(m->end());
      if (e - s >= 6) out.push_back(Span{s, e, Kind::Address, Source::Rule});
    }
  }
  return out;
}

TEST(Places, StreetSearchConfinedToRunsFindsWhatAWholeTextScanFinds) {
  std::vector<std::string> texts{
      corpus::mixed_text(96 * 1024),
      // Runs cut by stop characters, punctuation and ASCII; places whose names hold a stop
      // character; parentheses, # and - inside an address.
      "我在呼和浩特市赛罕区大学西街235号院3号楼住，寄到杭州市西湖区文三路90号。",
      "上海的朋友说北京市朝阳区建国路（东段）88号院3-2#楼和深圳市南山区科技园南路一号",
      "苏州工业园区星湖街328号 A栋/广州天河区天河路385号太古汇\n成都市武侯区人民南路四段11号",
      "浙江省杭州市西湖区文三路90号，江苏省南京市鼓楼区中山北路1号“南京”市中心路12号",
  };
  for (const corpus::Hostile& h : corpus::hostile_texts(16 * 1024)) texts.push_back(h.text);
  for (const std::string& text : texts) {
    const CharText t(text);
    std::vector<Span> got;
    detail::street_matches(t, got);
    EXPECT_EQ(got, street_addresses_by_whole_text_scan(t)) << text.substr(0, 200);
  }
}

TEST(Places, RunSearchesKeepTheirEdgeCases) {
  const Texts none;
  expect_cases({
      {"发件人a.b-c@x.cn，抄送 d@e.com.cn", Kind::Email, {"a.b-c@x.cn", "d@e.com.cn"}},
      {"中文@中文.cn", Kind::Email, none},
      {"车牌浙 A12345和粤B·D1234挂", Kind::LicensePlate, {"浙 A12345", "粤B·D1234挂"}},
      {"京A1234567", Kind::LicensePlate, none},
  });
}

// The anchor words of the bank, estate, community and address-field rules are looked for at
// every second character: each must be found whichever character it starts at, also right at
// the start and at the end of the text.
TEST(Places, AnchorWordsAreFoundAtEitherParity) {
  const std::vector<Case> cores{
      {"工行北京西单支行", Kind::Org, {"工行北京西单支行"}},
      {"在建行", Kind::Org, {"建行"}},
      {"地址：阳光小区", Kind::Address, {"阳光小区"}},
      {"我住在城关街道东门社区", Kind::Address, {"城关街道东门社区"}},
      {"家庭住址：浙江杭州西湖区", Kind::Address, {"浙江杭州西湖区"}},
  };
  for (const std::string pad : {"", "。", "。。", "。。。"})
    for (const Case& c : cores) EXPECT_EQ(texts_of(c.kind, pad + c.text), c.want) << pad + c.text;
}

// --- persons --------------------------------------------------------------------------------

TEST(Persons, LabelsRolesAndContactWords) {
  const Texts none;
  expect_cases({
      {"姓名：张三丰", Kind::Person, {"张三丰"}},
      {"姓名:  张三丰", Kind::Person, {"张三丰"}},  // blanks after an ASCII colon
      {"联系人：陈小红 先生", Kind::Person, {"陈小红", "陈小红"}},  // the 小 form takes its surname
      {"王先生", Kind::Person, {"王先生", "王先生"}},  // polite form, and common surname + title
      {"客户李华", Kind::Person, {"李华"}},
      {"客户和平", Kind::Person, none},
      {"请拨打张伟的电话", Kind::Person, {"张伟"}},
      {"法定代表人：欧阳明", Kind::Person, {"欧阳明"}},
      {"我叫刘洋。", Kind::Person, {"刘洋"}},
      {"负责人：经营者", Kind::Person, none},
  });
}

TEST(Persons, TitlesAndOldYoungForms) {
  const Texts none;
  expect_cases({
      {"老王说", Kind::Person, {"老王"}},
      {"老欧阳说", Kind::Person, {"老欧阳"}},  // the whole two-character surname
      {"小李的", Kind::Person, {"小李"}},
      {"一小时的", Kind::Person, none},
      {"王董说", Kind::Person, {"王董"}},
      {"王董事长", Kind::Person, none},
      {"时任经理", Kind::Person, none},
      {"赵总额", Kind::Person, none},
      {"李工作", Kind::Person, none},
      {"赵总、李总", Kind::Person, {"赵总", "李总", "李总"}},
      {"赵总、李总、张总", Kind::Person, {"赵总", "李总", "张总", "李总", "张总", "张总"}},
      {"张部长来了", Kind::Person, {"张部长"}},
      {"公司长", Kind::Person, none},  // 司 glued to 公
      // A surname that ends a word (任何, 进程, 字段) starts no title form with the next word.
      {"只能寻址任何总线上的设备", Kind::Person, none},
      {"开启了进程会计", Kind::Person, none},
      {"输入字段总是一个", Kind::Person, none},
      {"项目由程经理负责", Kind::Person, {"程经理"}},
      {"工程师程经理说", Kind::Person, {"程经理"}},
      // A subject or a shift before a title (语文老师, 值班经理) is no surname with a title.
      {"请联系语文老师", Kind::Person, none},
      {"我们的音乐老师很负责", Kind::Person, none},
      {"历史老师说", Kind::Person, none},
      {"值班经理说", Kind::Person, none},
      {"首席律师说", Kind::Person, none},
      {"报告人：祁海军（安全主管）", Kind::Person, none},
      {"当时配班老师在走廊", Kind::Person, none},
      {"请联系全主管", Kind::Person, {"全主管"}},
      {"请联系文老师", Kind::Person, {"文老师"}},
      {"找乐老师", Kind::Person, {"乐老师"}},
      {"请联系班经理", Kind::Person, {"班经理"}},
  });
}

TEST(Persons, HiddenCharactersDotsAndAttendance) {
  const Texts none;
  expect_cases({
      {"张某明来了，张某明走了", Kind::Person, {"张某明", "张某明"}},
      {"张某明来了", Kind::Person, none},
      {"原告张某明", Kind::Person, {"张某明", "张某明"}},  // after the label, and by its role
      {"李*华，男，1980年生", Kind::Person, {"李*华"}},
      {"张某某", Kind::Person, none},
      {"把会话和某个数据库绑定，而不和某个表绑定", Kind::Person, none},  // 某个: some
      {"李某华来了，李某华走了", Kind::Person, {"李某华", "李某华"}},
      {"阿依古丽·买买提", Kind::Person, {"阿依古丽·买买提"}},
      {"北京·上海", Kind::Person, none},
      {"出席：张三、李四（记录）", Kind::Person, {"张三", "李四"}},
      {"会议纪要\n  参 加：王五 赵六\n", Kind::Person, {"王五", "赵六"}},
  });
}

// The hiding characters and the name dots are looked for sixteen characters at a time: a name
// must be found wherever its mark falls in such a block, in the last partial block too.
TEST(Persons, HiddenCharactersAndDotsAnywhereInTheText) {
  const std::vector<Case> cores{
      {"李*华，男", Kind::Person, {"李*华"}},
      {"张某明，女", Kind::Person, {"张某明"}},
      {"阿依古丽·买买提", Kind::Person, {"阿依古丽·买买提"}},
      {"阿依古丽•买买提", Kind::Person, {"阿依古丽•买买提"}},
  };
  for (std::size_t pad = 0; pad <= 17; ++pad)
    for (const Case& c : cores) {
      const std::string text = std::string(pad, ' ') + c.text;
      EXPECT_EQ(texts_of(c.kind, text), c.want) << text;
    }
}

// Words next to a label or a contact word, a verb after a name and names that are already hidden
// are no names; a name ends on its own last character.
TEST(Persons, WordsVerbsAndHiddenNamesAreNotTaken) {
  const Texts none;
  expect_cases({
      // Hidden names stay as they are; one with a visible character is still found.
      {"原告王某与被告李某某民间借贷纠纷", Kind::Person, none},
      {"被告欧阳某未到庭", Kind::Person, none},
      {"证人张某说", Kind::Person, none},
      {"原告张某明诉称", Kind::Person, {"张某明", "张某明"}},
      // The verb after a two-character given name.
      {"同事李娜借走了我的书", Kind::Person, {"李娜"}},
      {"借款人李娜借款5万元", Kind::Person, {"李娜"}},
      {"姓名：王志刚", Kind::Person, {"王志刚"}},
      {"被告王刚辩称已归还", Kind::Person, {"王刚"}},
      {"客户李娜今天来过", Kind::Person, {"李娜"}},
      {"客户李娜一起去", Kind::Person, {"李娜"}},
      {"客户张晓明来过", Kind::Person, {"张晓明"}},
      // 小 and a surname in the middle of a full name: the name starts with its own surname.
      {"交给课代表王小明，家长签字", Kind::Person, {"王小明"}},
      {"跟小王说", Kind::Person, {"小王"}},
      {"和小李说", Kind::Person, {"小李"}},
      // A label run into the next word, a word's end before 的信息, a sign's 号 or a 路径.
      {"请输入用户名和口令", Kind::Person, none},
      {"验证签名时显示照片", Kind::Person, none},
      {"户名：时小红", Kind::Person, {"时小红", "小红"}},
      {"用户 提供 用户名 和口令 进行 身份 识别", Kind::Person, none},  // blanks, no colon
      {"为用户 Bob 签名和加密", Kind::Person, none},                   // 和 right after the label
      {"户名：和小红", Kind::Person, {"和小红", "小红"}},
      {"姓名 和小红", Kind::Person, {"和小红", "小红"}},
      {"收件人向文晓，电话", Kind::Person, {"向文晓"}},  // the label starts its own word
      {"负责人司马宇昱", Kind::Person, {"司马宇昱"}},     // a compound surname
      {"打印尽可能少的信息", Kind::Person, none},
      {"显示有关用户的信息", Kind::Person, none},
      {"获得如何设置的信息", Kind::Person, none},
      {"查询有关张伟的信息", Kind::Person, {"张伟"}},
      {"只有进程数据的地址", Kind::Person, none},
      {"-v 打印额外的信息", Kind::Person, none},
      {"请拨打程明的电话", Kind::Person, {"程明"}},
      {"最好把表达式包围在花括号中", Kind::Person, none},
      {"双引号可以包含在双引号中", Kind::Person, none},
      {"请在路径中查找", Kind::Person, none},
      {"通过查找许多不同目录", Kind::Person, none},
      {"用于设置寻找单元文件", Kind::Person, none},
      {"有事找王刚", Kind::Person, {"王刚"}},
      {"张伟在中山路等你", Kind::Person, {"张伟"}},
      {"电动车不要在楼道内充电", Kind::Person, none},
      {"上诉人因与被上诉人房屋租赁合同纠纷", Kind::Person, none},
      {"原告利息损失", Kind::Person, none},
      {"输出人类易读的信息", Kind::Person, none},
      {"可以使用叫别名的机制", Kind::Person, none},
      {"应用邮箱格式的补丁", Kind::Person, none},
      {"东坡肉、叫花鸡、佛跳墙", Kind::Person, none},
      {"请拨打易军的电话", Kind::Person, {"易军"}},
      {"我叫花小蕾", Kind::Person, {"花小蕾"}},
      {"王芳在3号楼", Kind::Person, {"王芳"}},
      {"请拨打付强的电话", Kind::Person, {"付强"}},
      // A role word that begins with a surname and holds a title (班主任, 班组长) or a name's
      // character is no name; the same surname with a given name or a title still is.
      {"有问题请联系班主任葛玉兰", Kind::Person, none},
      {"发现人：班组长尹浩", Kind::Person, none},
      {"有事找班长", Kind::Person, none},
      {"师姐说明天交", Kind::Person, none},
      {"元组长度有限制", Kind::Person, none},
      {"有事找班建国", Kind::Person, {"班建国"}},
      {"班经理说", Kind::Person, {"班经理"}},
      {"请联系文员", Kind::Person, none},
      {"钥匙丢了联系宿管阿姨", Kind::Person, none},
      {"请联系车间主任", Kind::Person, none},
      {"行李请联系管家", Kind::Person, none},
      {"联系包工头结账", Kind::Person, none},
      {"请联系车志强", Kind::Person, {"车志强"}},
      {"请联系党委书记", Kind::Person, none},
      {"请联系董事", Kind::Person, none},
      {"请联系高管", Kind::Person, none},
      {"请联系任课老师", Kind::Person, none},
      {"请联系常务副总", Kind::Person, none},
      {"请联系董志明", Kind::Person, {"董志明"}},
      {"请联系文华", Kind::Person, {"文华"}},
      {"请联系班主任王老师", Kind::Person, {"王老师"}},
  });
}

TEST(Persons, PushPersonGate) {
  for (auto [text, start, end, added] : std::initializer_list<std::tuple<std::string_view, int, int, bool>>{
           {"张伟", 0, 2, true},
           {"经营者", 0, 3, false},  // begins with a non-name word
           {"和是", 0, 2, false},    // ambiguous surname, then a verb character
           {"属于明", 1, 3, false},  // 于 glued to 属
           {"和", 0, 1, true},
       }) {
    const auto chars = utf8::decode(text);
    std::vector<Span> spans;
    push_person(chars, spans, static_cast<std::size_t>(start), static_cast<std::size_t>(end));
    EXPECT_EQ(spans.size(), added ? 1u : 0u) << text;
  }
}

// --- documents ------------------------------------------------------------------------------

TEST(Documents, CaseAndDocumentNumbers) {
  const Texts none;
  expect_cases({
      {"（2023）京0105民初12345号", Kind::CaseNo, {"（2023）京0105民初12345号"}},
      {"根据国发〔2023〕5号", Kind::DocNo, {"国发〔2023〕5号"}},
      {"依照浙政办发〔2021〕12号", Kind::DocNo, {"浙政办发〔2021〕12号"}},
      {"现将关于印发的浙政办发〔2021〕12号", Kind::DocNo, {"浙政办发〔2021〕12号"}},
      {"印发的通知浙政办发〔2021〕12号", Kind::DocNo, {"通知浙政办发〔2021〕12号"}},
      {"见于〔2021〕12号", Kind::DocNo, {"〔2021〕12号"}},
      {"依据京政字2020第123号", Kind::DocNo, {"京政字2020第123号"}},
  });
}

TEST(Documents, LabelledAndStructuredIdentifiers) {
  const Texts none;
  expect_cases({
      {"订单号：A12345678", Kind::OtherId, {"A12345678"}},
      {"订单号：1234", Kind::OtherId, none},
      {"会议号：123 456 789", Kind::OtherId, {"123 456 789"}},
      {"1234567890123", Kind::OtherId, {"1234567890123"}},
      {"1234567890123.5", Kind::OtherId, none},
      {"顺丰单号：SF1234567890", Kind::OtherId, {"SF1234567890", "SF1234567890", "SF1234567890"}},
      {"张三(19900101)", Kind::OtherId, none},
      {"张三(12345678)", Kind::OtherId, {"12345678"}},
      {"AB12-3456", Kind::OtherId, {"AB12-3456"}},
      // Codes are looked for from their digits: letters and dashes before the digits belong to
      // them, and two codes may share one run of possible digits.
      {"见ABCD1234，XY-98765432号", Kind::OtherId, {"ABCD1234", "XY-98765432"}},
      {"AB-CD-1234与EF12GH34", Kind::OtherId, {"AB-CD-1234", "EF12GH34"}},
      {"ZZ9999AAAA-1234，１２３ QW12345678", Kind::OtherId, {"ZZ9999AAAA-1234", "QW12345678"}},
      {"ABCDEFG1", Kind::OtherId, none},
      {"京 AB1234567", Kind::OtherId, {"京 AB1234567"}},
      {"（京）JZ建证字〔2020〕第12345号", Kind::OtherId, {"（京）JZ建证字〔2020〕第12345号"}},
  });
  expect_cases({
      {"身份证尾号1234", Kind::IdNumber, {"1234"}},
      {"手机尾号5678", Kind::Phone, {"5678"}},
      {"尾号9999", Kind::BankCard, {"9999"}},
      {"尾号99990", Kind::BankCard, none},
  });
}

TEST(Documents, UrlsNamesAndBuildings) {
  const Texts none;
  expect_cases({
      {"见https://example.com:8080/a/b?x=1。", Kind::Url, {"https://example.com:8080/a/b?x=1"}},
      {"www.example.com.cn", Kind::Url, {"www.example.com.cn"}},
      {"see http://www.gnu.org/copyleft/.", Kind::Url, {"http://www.gnu.org/copyleft/"}},
      {"namespace URI is http://www.example.org/standards/shared-mime-info. All", Kind::Url,
       {"http://www.example.org/standards/shared-mime-info"}},
      {"JOHN SMITH", Kind::Person, {"JOHN SMITH"}},
      {"GENERAL HOSPITAL", Kind::Person, none},
      {"AB CD", Kind::Person, none},
      // The scan takes names leftmost first and goes on after each, kept or not.
      {"A BC DEFGH", Kind::Person, {"BC DEFGH"}},
      {"JOHN A ZHANG WEIMIN", Kind::Person, {"ZHANG WEIMIN"}},
      {"AAAA BBBB CCCC DDDD EEEE", Kind::Person, {"AAAA BBBB CCCC DDDD"}},
      {"2CD EFG HIJ KLMN OPQ", Kind::Person, none},
      {"ABC  DEF GHI", Kind::Person, {"DEF GHI"}},
      {"JOHN SMITHs", Kind::Person, none},
      {"3号楼2单元501室", Kind::Address, {"3号楼2单元501室"}},
      {"12号3号", Kind::Address, none},
      {"1号2号楼", Kind::Address, {"1号2号楼"}},
      {"5号6单", Kind::Address, none},
      {"1-2号、3-4号、", Kind::Address, {"1-2号、3-4号"}},
      {"1号、2号", Kind::Address, none},
  });
}

// English manuals and code: headings and terms in capitals are no names, a Latin label is a whole
// word, no finding begins or ends inside a word, and rows of two-character groups are no
// numbers. The true cases beside them keep being found.
TEST(Documents, EnglishAndTechnicalLines) {
  const Texts none;
  expect_cases({
      // Headings and term lists: every word an ordinary English word, an inflection of one or a
      // technical abbreviation.
      {"OCTET STRING", Kind::Person, none},
      {"  Extract an OCTET SEQUENCE from BIT STRING.", Kind::Person, none},
      {"GNU FREE DOCUMENTATION LICENSE\nVERBATIM COPYING", Kind::Person, none},
      {"PKIX1 DEFINITIONS IMPLICIT TAGS ::=", Kind::Person, none},
      {"version INTEGER OPTIONAL,", Kind::Person, none},
      {"the length of the DER TAG data", Kind::Person, none},
      {"id OBJECT IDENTIFIER,", Kind::Person, none},
      {"SMITH BROWN", Kind::Person, none},  // both ordinary words: read as a term
      // A version after the run, a word hyphenated within the line or at its end, an
      // underscore joining more of a code word.
      {"an ARRAY ASN.1 declaration", Kind::Person, none},
      {"the OCTET SE-QUENCE.", Kind::Person, none},
      {"the OCTET SE-\nQUENCE.", Kind::Person, none},
      {"if ASN1_IDENTIFIER_NOT_FOUND is returned", Kind::Person, none},
      // Technical and business abbreviations with the words around them.
      {"格式 用于 兼容 HP UNIX 的 cpio", Kind::Person, none},
      {"关闭除 STDIN STDOUT STDERR 之外的所有文件", Kind::Person, none},
      {"PLEASE SEND THE PO ASAP", Kind::Person, none},
      {"HR MANAGER ZHANG WEI", Kind::Person, {"HR MANAGER ZHANG WEI"}},  // a name among them
      // Names in capitals: one word that is not English, an English given name, or a romanised
      // Chinese name even when its syllables are English words.
      {"ZHANG WEI", Kind::Person, {"ZHANG WEI"}},
      {"LONG XIAOMING", Kind::Person, {"LONG XIAOMING"}},
      {"KING WEIMIN", Kind::Person, {"KING WEIMIN"}},
      {"MA LONG", Kind::Person, {"MA LONG"}},
      {"JOHN SMITH", Kind::Person, {"JOHN SMITH"}},
      {"Best regards,\nZHANG WEI\nSenior Engineer", Kind::Person, {"ZHANG WEI"}},
      {"ZHANG WEI-MING", Kind::Person, {"ZHANG WEI"}},
      {"Mr. Long called.", Kind::Person, {"Long"}},
      {"Name: ZHANG, WEI", Kind::Person, {"ZHANG, WEI"}},
      {"姓名/NAME：LONG,XIAOMING", Kind::Person, {"LONG,XIAOMING"}},
      {"Type name: INTEGER, BOOLEAN", Kind::Person, none},
      {"Name: ZHANG, WEIX1", Kind::Person, none},
  });
  expect_cases({
      // "ID" inside a word labels nothing; a value never begins inside a word.
      {"OBJECT IDENTIFIER", Kind::OtherId, none},
      {"ASN1_IDENTIFIER_NOT_FOUND", Kind::OtherId, none},
      {"after an OID definition.", Kind::OtherId, none},
      {"ID: A12345678", Kind::OtherId, {"A12345678"}},
      {"会员ID：A12345678", Kind::OtherId, {"A12345678"}},
      {"用户ID12345678", Kind::OtherId, {"12345678", "ID12345678"}},  // the label's, a mixed code
      {"Border No: AB12345", Kind::OtherId, none},
      {"Order No: AB12345", Kind::OtherId, {"AB12345"}},
      {"Case no: AB12345", Kind::CaseNo, {"AB12345"}},
      {"Lowercase no: AB12345", Kind::CaseNo, none},
  });
  expect_cases({
      // Letters before a number are a boundary, an underscore or more digits are not.
      {"Tel13812345678", Kind::Phone, {"13812345678"}},
      {"x_13812345678", Kind::Phone, none},
      {"13812345678_1", Kind::Phone, none},
      {"tel: 138 1234 5678", Kind::Phone, {"138 1234 5678"}},
      // Hex dump rows, hardware addresses and tables of two-digit numbers.
      {"00 05 64 69 66 66 09 0a", Kind::Landline, none},
      {"62 64 69 72 65 63 74 6f", Kind::BankCard, none},
      {"00-1A-2B-3C-4D-5E", Kind::Phone, none},
      {"12 34 56 78 90 12 34 56", Kind::BankCard, none},
      {"卡号 4012 8888 8888 1881", Kind::BankCard, {"4012 8888 8888 1881"}},
  });
}

// Patterns are tried only near their anchor characters, on short windows of the text: matches
// that run far from their anchor (long blanks after a label, long digit runs, a later 字 or 证字
// inside the characters before it) must be found whole.
TEST(Documents, MatchesFarFromTheirAnchorsAreFoundWhole) {
  const std::string blanks(300, ' ');
  const std::string ones(40, '1');
  expect_cases({
      {"姓名：" + std::string(60, ' ') + "张三丰", Kind::Person, {"张三丰"}},
      {"姓名：" + blanks + "张三丰", Kind::Person, {"张三丰"}},
      {"客户" + blanks + "李华", Kind::Person, {"李华"}},
      {"老王说老李", Kind::Person, {"老王", "老李"}},
      {"欧阳明的手机", Kind::Person, {"欧阳明"}},
      {"王某某和李某明，李某明", Kind::Person, {"李某明", "李某明"}},
      {"根据国发〔2023〕" + ones + "号", Kind::DocNo, {"国发〔2023〕" + ones + "号"}},
      {"国发〔2023〕1a2b3c-45、67，89 号", Kind::DocNo, {"国发〔2023〕1a2b3c-45、67，89 号"}},
      {"字字字字京政字2020第123号", Kind::DocNo, {"字字字字京政字2020第123号"}},
      {"建证字建证字〔2020〕第12345号", Kind::OtherId, {"建证字建证字〔2020〕第12345号"}},
      {"１２３４５６７８９０１２３４５６７８９０１２３４５６", Kind::OtherId,
       {"１２３４５６７８９０１２３４５６７８９０１２３４５"}},
      {"AB12-3456-CD78-9012", Kind::OtherId, {"AB12-3456-CD78-9012"}},
      {"12号楼3单元、4-5号、" + blanks + "6室", Kind::Address, {"12号楼3单元、4-5号"}},
      {"A栋" + std::string(300, '1') + "号楼2单元", Kind::Address, {std::string(300, '1') + "号楼2单元"}},
  });
}

// Anchors are dismissed where what must follow them is missing (a year after a bracket, a colon
// or a code after a label, digits after a province): the allowed blanks and characters between
// must still be looked past. Digit runs are split by hand when they hold ASCII digits only.
TEST(Documents, AnchorsLookPastWhatMayFollowThem) {
  expect_cases({
      {"（ 2023）京0105民初12345号", Kind::CaseNo, {"（ 2023）京0105民初12345号"}},
      {"国发〔 2023〕5号", Kind::DocNo, {"国发〔 2023〕5号"}},
      {"合同编号 ：HT字2023第001号", Kind::OtherId, {"HT字2023第001号"}},
      {"学号 ：张三A12345", Kind::OtherId, {"张三A12345"}},
      {"粤海关 440100123456789", Kind::OtherId, {"440100123456789", "粤海关 440100123456789"}},
      {"1234567890123，4567890123456", Kind::OtherId, {"1234567890123", "4567890123456"}},
      {"x " + std::string(25, '7') + " " + std::string(13, '8'), Kind::OtherId,
       {std::string(25, '7'), std::string(13, '8')}},
      {std::string(38, '9'), Kind::OtherId, {}},  // 25 digits with more right after them
  });
}

// --- tables ---------------------------------------------------------------------------------

TEST(Tables, ColumnKindsFromHeaders) {
  for (auto [header, want] : std::initializer_list<std::pair<std::string_view, std::optional<Kind>>>{
           {" 身份证号 ", Kind::IdNumber},
           {"社保卡号", Kind::SocialCard},
           {"社保个人部分", Kind::Money},
           {"公积金账号", Kind::OtherId},
           {"银行卡号", Kind::BankCard},
           {"会员卡号", Kind::OtherId},
           {"联系电话", Kind::Phone},
           {"E-mail", Kind::Email},
           {"家庭住址", Kind::Address},
           {"民族", Kind::Ethnicity},
           {"少数民族", std::nullopt},
           {"实发工资", Kind::Money},
           {"工资发放日期", std::nullopt},
           {"Unit Price", Kind::Money},
           {"客户姓名", Kind::Person},
           {"单位名称", std::nullopt},
           {"负责人部门", std::nullopt},
           {"", std::nullopt},
           {"姓名姓名姓名姓名姓名姓名姓名姓名姓名姓名姓", std::nullopt},  // 21 characters
       })
    EXPECT_EQ(col_kind(header), want) << header;
}

TEST(Tables, TabPipeAndCommaTables) {
  const std::string id = "11010519491231002X";
  const std::string tab = "姓名\t电话\t身份证号\n张三\t13812345678\t" + id + "\n";
  EXPECT_EQ(texts_of(Kind::Person, tab), Texts{"张三"});
  EXPECT_EQ(texts_of(Kind::Phone, tab), (Texts{"13812345678", "13812345678"}));
  EXPECT_EQ(texts_of(Kind::IdNumber, tab), (Texts{id, id}));
  // A short line right after the header keeps it; a long line without tabs ends the table.
  EXPECT_EQ(texts_of(Kind::Person, "姓名\t电话\n\n李四\t1\n"), Texts{"李四"});
  EXPECT_EQ(texts_of(Kind::Person, "姓名\t电话\n这一行没有制表符而且足够长了吧\n李四\t1\n"), Texts{});

  const std::string md = "| 姓名 | 邮箱 |\n| --- | --- |\n| 李四 | li@example.com |\n";
  EXPECT_EQ(texts_of(Kind::Person, md), Texts{"李四"});
  EXPECT_EQ(texts_of(Kind::Email, md), (Texts{"li@example.com", "li@example.com"}));

  EXPECT_EQ(texts_of(Kind::Person, "a,b,c,d\n王五,x,y,z\n"), Texts{});
  EXPECT_EQ(texts_of(Kind::Person, "姓名,电话,x,y\n王五,\"1,2\",y,z\n"), Texts{"王五"});
  EXPECT_EQ(texts_of(Kind::Person, "姓名,x,y,z\n王五,1,y,z\n"), Texts{});
  EXPECT_EQ(texts_of(Kind::Person, "\"姓名\",\"电话\",x,y\n\"赵六\",1,y,z\n"), Texts{"赵六"});
  EXPECT_EQ(texts_of(Kind::Person, "姓名\t电话\t2023\n王五\t1\t2\n"), Texts{});
  EXPECT_EQ(texts_of(Kind::Person, "姓名\t一个二十一个字符长的单元格一个二十一个字符\n王五\t1\n"), Texts{});
}

TEST(Tables, CellsTypedByTheirColumn) {
  const Texts none;
  expect_cases({
      {"工资\t备注\n 8,500.00\tx\n", Kind::Money, {"8,500.00", "8,500.00"}},  // table pass, then money column
      {"工资\t备注\n退款100元\tx\n", Kind::Money, {"100元", "100元"}},
      {"工资\t备注\n0.00\tx\n", Kind::Money, none},
      {"电话\t备注\n0571-88889999\tx\n", Kind::Landline, {"0571-88889999", "0571-88889999"}},
      {"民族\t备注\n汉族\tx\n汉\ty\n", Kind::Ethnicity, {"汉族"}},
      {"姓名\t备注\nJohn Smith\tx\n", Kind::Person, {"John Smith"}},
      {"姓名\t备注\n张*\tx\n", Kind::Person, {"张*"}},
      {"姓名\t备注\n经营者\tx\n", Kind::Person, none},
      {"姓名\t备注\n阿依古丽·买买提\tx\n", Kind::Person, {"阿依古丽·买买提", "阿依古丽·买买提"}},
      {"地址\t备注\n北京\tx\n西湖区文三路\ty\n", Kind::Address, {"西湖区文三路"}},
      {"社保卡号\t备注\nA1234567\tx\n", Kind::SocialCard, {"A1234567"}},
  });
}

TEST(Tables, Rosters) {
  const Texts none;
  expect_cases({
      {"序号 姓名 电话\n1 王五 13812345678\n", Kind::Person, {"王五"}},
      {"序号 姓名 电话\n1 王五 13812345678\n", Kind::OtherId, none},
      {"学号 姓名 电话\n2023001 王五 13812345678\n", Kind::OtherId, {"2023001"}},
      {"学号 姓名 电话\n2023001 王五 13812345678\n", Kind::Person, {"王五"}},
      // A row that does not start with a number yields nothing; the header stays for later rows.
      {"学号 姓名 电话\n备注 王五 无\n2023002 赵六 无\n", Kind::Person, {"赵六"}},
      {"序号　姓名\n1　经营者\n", Kind::Person, none},
  });
}

// --- the driver -----------------------------------------------------------------------------

TEST(Detect, EmptyTextAndRepeats) {
  EXPECT_TRUE(detect(CharText("")).empty());
  EXPECT_EQ(texts_of(Kind::Phone, "13812345678和13812345678"), (Texts{"13812345678", "13812345678"}));
}

TEST(Detect, FindsEachKindOfAPlainLetter) {
  const std::string text =
      "张经理您好，我的手机：13812345678，办公室座机 0571-88889999转8001。\n"
      "身份证号码 11010519491231002X，旧证 110105194912310021 已作废。\n"
      "车牌浙A12345，工资卡 4012888888881881 。\n"
      "联系人：陈小红，住址：浙江省杭州市西湖区文三路90号3栋2单元501室。\n"
      "案号（2023）浙0106民初1234号，依据浙政办发〔2021〕12号文件办理。\n";
  for (auto [kind, want] : std::initializer_list<std::pair<Kind, std::string_view>>{
           {Kind::Phone, "13812345678"},
           {Kind::Landline, "0571-88889999转8001"},
           {Kind::IdNumber, "11010519491231002X"},
           {Kind::LicensePlate, "浙A12345"},
           {Kind::BankCard, "4012888888881881"},
           {Kind::Person, "陈小红"},
           {Kind::Address, "浙江省杭州市西湖区文三路90号3栋2单元501室"},
           {Kind::CaseNo, "（2023）浙0106民初1234号"},
           {Kind::DocNo, "浙政办发〔2021〕12号"},
       }) {
    const Texts found = texts_of(kind, text);
    EXPECT_NE(std::find(found.begin(), found.end(), want), found.end()) << want;
  }
  // The number with a wrong check character is no identity number.
  EXPECT_EQ(texts_of(Kind::IdNumber, text), Texts{"11010519491231002X"});
}

TEST(Detect, NeverFailsOnAwkwardInput) {
  for (std::string text : {std::string("\xff\xfe\x80 138"), std::string(3, '\0'), std::string("（（（（"),
                           std::string("１３８１２３４５６７８"), std::string("\n\n|\t,")}) {
    const CharText t(text);
    for (const Span& s : detect(t)) EXPECT_LE(s.end, t.size());
  }
}

TEST(RulesWords, EnglishWordsTakeInflectionsAndAbbreviations) {
  for (auto [word, english] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"STRING", true}, {"COPYING", true}, {"TAGS", true}, {"DEFINITIONS", true},
           {"ASSIGNMENTS", true}, {"IMPLICIT", true}, {"OCTET", true}, {"DER", true}, {"MIME", true},
           {"LONG", true}, {"KING", true}, {"WHITE", true},
           {"ZHANG", false}, {"XIAOMING", false}, {"WEI", false}, {"OCTECT", false}, {"S", false},
           {"string", false}}) {  // the list is upper case, as the runs it judges
    EXPECT_EQ(detail::english_word(word), english) << word;
  }
}

TEST(RulesWords, ListsKeepTheirCounts) {
  auto count = [](std::string_view bar) { return lexicon::split_bar(bar).size(); };
  EXPECT_EQ(count(kPersonLabels), 34u);
  EXPECT_EQ(count(kRoleWords), 10u);
  EXPECT_EQ(count(kContactVerbs), 27u);
  EXPECT_EQ(count(kContactObjects), 21u);
  EXPECT_EQ(count(kAddressUnits), 19u);
  EXPECT_EQ(count(kGenericEstates), 9u);
  EXPECT_EQ(count(kAddressMarkers), 29u);
  EXPECT_EQ(count(kEmptyAddress), 8u);
  EXPECT_EQ(count(kCapitalStops), 157u);
  EXPECT_EQ(detail::english_word_count(), 33044u);  // regenerate with scripts/make-english-words
  EXPECT_EQ(detail::term_acronym_count(), 177u);
  EXPECT_EQ(count(kPersonColumns), 38u);
  EXPECT_EQ(count(kMoneyColumns), 39u);
  EXPECT_EQ(kAmbiguousSurnames.size(), 33u);
  EXPECT_EQ(kVerbChars.size(), 52u);
  EXPECT_EQ(kFunctionWordChars.size(), 50u);
  EXPECT_EQ(kOldYoungWordChars.size(), 32u);
  EXPECT_EQ(kMaskedNameStops.size(), 70u);
  EXPECT_EQ(kTranslitChars.size(), 102u);
  EXPECT_EQ(kAddressStops.size(), 42u);
  EXPECT_EQ(kEstateStops.size(), 31u);
  EXPECT_EQ(kCommunityStops.size(), 30u);
  EXPECT_EQ(kProvinceAbbrevs.size(), 31u);
  // Every ambiguous character is a single-character surname: 418 - 33 remain in the joined list.
  std::size_t kept = 0;
  for (std::string_view s : lexicon::surnames()) {
    const auto cs = utf8::decode(s);
    if (!(cs.size() == 1 && kAmbiguousSurnames.find(cs[0]) != std::u32string_view::npos)) ++kept;
  }
  EXPECT_EQ(kept, 385u);
  EXPECT_EQ(utf8::count(kNameClass), std::string_view("[\\p{Han}--[]]").size() + 89);
}

}  // namespace
}  // namespace varlo::rules
