#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "recognisers/names.h"
#include "base/regex.h"
#include "recognisers/rules.h"

namespace varlo::names {
namespace {

// The texts of the appended findings of `kind`, as "text@start".
std::vector<std::string> found(Kind kind, std::string_view text) {
  const CharText t(text);
  std::vector<Span> spans{{0, 0, Kind::Person, Source::Rule}};  // something already there stays
  detect(t, spans);
  EXPECT_EQ(spans.front(), (Span{0, 0, Kind::Person, Source::Rule}));
  std::vector<std::string> out;
  for (std::size_t i = 1; i < spans.size(); ++i) {
    EXPECT_EQ(spans[i].source, Source::Rule);
    if (spans[i].kind == kind) out.push_back(t.slice(spans[i].start, spans[i].end) + "@" + std::to_string(spans[i].start));
  }
  return out;
}

struct Case {
  std::string_view text;
  std::vector<std::string> want;
};

TEST(NameWords, PlatformListKeepsItsEntries) {
  ASSERT_EQ(platform_names().size(), 44u);
  EXPECT_EQ(platform_names()[29], "App Store");
  EXPECT_EQ(platform_names().back(), "AI");
}

TEST(Regions, ProvinceLedNamesThatDoNotStartAnAddress) {
  for (const Case& c : std::initializer_list<Case>{
           {"北京", {}},
           {"来自北京的人", {}},
           {"北京市朝阳区人民法院", {"北京市朝阳区@0"}},
           {"北京市朝阳区建国路1号", {}},
           {"北京市朝阳区，建国路1号", {"北京市朝阳区@0"}},  // the look-ahead ends at the comma
           {"广西壮族自治区南宁市青秀区", {"广西壮族自治区南宁市青秀区@0"}},
           {"四川省凉山彝族自治州会理县", {"四川省凉山彝族自治州会理县@0"}},
           {"浙江省杭州市西湖区文三小区", {}},
       }) {
    EXPECT_EQ(found(Kind::Region, c.text), c.want) << c.text;
  }
}

TEST(Brands, QuotedNamesBeforeProductWordsAndTheirOccurrences) {
  for (const Case& c : std::initializer_list<Case>{
           {"下载“甲乙记账”App，甲乙记账很好用，甲乙记账", {"甲乙记账@3", "甲乙记账@12", "甲乙记账@20"}},
           {"“微信”App、“国务院”平台、“甲乙中学”平台、“wps”app", {}},
           {"“中国好物”品牌，“12345”平台，“甲”平台", {}},
           // the longer brand wins inside itself; the shorter one is found elsewhere
           {"“甲乙”品牌与“甲乙记账”软件：甲乙记账、甲乙", {"甲乙记账@8", "甲乙记账@16", "甲乙@1", "甲乙@21"}},
           // Latin brands do not match inside longer Latin words
           {"\"Zeta\"APP; Zetas, xZeta, Zeta2, 用Zeta", {"Zeta@1", "Zeta@33"}},
           // every kind of opening quote is tried, also in the last bytes of the text
           {"「甲乙」和『丙丁』小程序", {"丙丁@6"}},
           {"12345678\"ab\"App", {"ab@9"}},
       }) {
    EXPECT_EQ(found(Kind::Brand, c.text), c.want) << c.text;
  }
}

TEST(Domains, NamesAndPackageIdentifiers) {
  for (const Case& c : std::initializer_list<Case>{
           {"访问example.com。", {"example.com@2"}},
           {"EXAMPLE.COM.CN/path", {"EXAMPLE.COM.CN@0"}},
           {"www.example.com", {}},
           {"123.example.com", {}},
           {"邮箱a@example.com", {}},
           {"x.example.com_1", {}},
           {"example.comx", {}},
           // a package identifier whose last label is no listed top-level domain
           {"包名com.acme.wallet,", {"com.acme.wallet@2"}},
           {"包名COM.ACME.WALLET,", {}},
           // both a domain and an identifier: reported by each step
           {"com.acme.app", {"com.acme.app@0", "com.acme.app@0"}},
       }) {
    EXPECT_EQ(found(Kind::Domain, c.text), c.want) << c.text;
  }
}

TEST(Domains, LabelByLabelScanFindsWhatTheWholePatternFinds) {
  const Regex domain = Regex::builtin(
      "(?i)(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\\.)+(?:com\\.cn|net\\.cn|org\\.cn|gov\\.cn|edu\\.cn|"
      "com|cn|net|org|io|top|xyz|info|vip|cc|tv|ai|app|tech|site|online|ltd|shop|club|wang|link)");
  const Regex package = Regex::builtin("(?:com|cn|org|net|io|me|top)\\.[a-z][a-z0-9_]*(?:\\.[a-z][a-z0-9_]*)+");
  const std::vector<std::string> pieces{"a", "B", "7", "-", "_", ".", ".", "com", "CN", "io", "me", "cc",
                                        "net.cn", "x", "@", "/", " ", "甲", std::string(70, 'q'),
                                        "q\u212A", "q\u017F", "，", "top", "org"};
  auto all = [](const Regex& re, std::string_view s) {
    std::vector<ByteRange> out;
    for (const RegexMatch& m : re.find_all(s)) out.push_back({m.begin(), m.end()});
    return out;
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) text += pieces[rng() % pieces.size()];
    ASSERT_EQ(domain_matches(text), all(domain, text)) << text;
    ASSERT_EQ(package_matches(text), all(package, text)) << text;
  }
  // Caseless matching equates KELVIN SIGN with k and LONG S with s, in labels and top-level
  // domains alike; other non-ASCII characters end a label. Labels are at most 63 characters.
  for (const std::string& text : std::initializer_list<std::string>{
           "a.\u017Fite", "a.lin\u212A", "x.\u212Aey.com", "ab\u017F.com", "ab\u212A-\u212A.cn", "甲ab.com",
           "ab中.com", "ab.中com", "ab.c\u00F6m", "a.b-\u017F.io", std::string(63, 'a') + ".com",
           std::string(64, 'a') + ".com", "x." + std::string(62, 'b') + "-.com"}) {
    EXPECT_EQ(domain_matches(text), all(domain, text)) << text;
  }
}

TEST(MediaLists, PiecesOfQuotedLists) {
  for (const Case& c : std::initializer_list<Case>{
           {"在“甲网、乙网、丙报”等网站发布", {"甲网@2", "乙网@5", "丙报@8"}},
           {"在“甲网乙网”等网站发布", {}},
           {"“甲网、 微博 、乙报”等3家媒体", {"甲网@1", "乙报@9"}},  // platforms are left out
           // a quote inside a list does not start one; a quote that starts none is passed
           {"“旧闻“甲网、乙报”等媒体", {"旧闻“甲网@1", "乙报@7"}},
           {"“短”，“甲网、乙报”等网站", {"甲网@5", "乙报@8"}},
       }) {
    EXPECT_EQ(found(Kind::Org, c.text), c.want) << c.text;
  }
}

TEST(RegistrationNumbers, NeedARegistrationWordNearby) {
  for (const Case& c : std::initializer_list<Case>{
           {"专利号为第ZL201910123456.7号", {"ZL201910123456.7@5"}},
           {"第 12345678 号商标", {"12345678@2"}},
           {"文件第1234567号", {}},
           {"第12345号商标", {}},  // too short for a number
       }) {
    EXPECT_EQ(found(Kind::OtherId, c.text), c.want) << c.text;
  }
}

}  // namespace
}  // namespace varlo::names
