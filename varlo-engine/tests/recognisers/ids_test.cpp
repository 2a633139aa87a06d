#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recognisers/ids.h"
#include "recogniser_cases.h"

namespace varlo::ids {
namespace {

using test::Case;

const test::Step kDetect = [](const CharText& t, std::vector<Span>& out) { detect(t, out); };

std::vector<std::string> texts_of(Kind kind, std::string_view text) {
  return test::texts_of(kDetect, kind, text);
}

void check(Kind kind, std::initializer_list<Case> cases) { test::check(kDetect, kind, cases); }

TEST(IdsWords, ListsKeepTheirCountsAndOrder) {
  const auto names = ethnic_names();
  ASSERT_EQ(names.size(), 56u);
  EXPECT_EQ(names.front(), "汉");
  EXPECT_EQ(names[1], "蒙古");
  EXPECT_EQ(names.back(), "基诺");
  const auto endings = disease_endings();
  ASSERT_EQ(endings.size(), 18u);
  EXPECT_EQ(endings.front(), "综合征");
  EXPECT_EQ(endings.back(), "炎");
  EXPECT_EQ(labeled().size(), 12u);
  EXPECT_EQ(labeled().front().kind, Kind::TaxId);
  EXPECT_EQ(labeled().back().kind, Kind::PropertyCert);
}

TEST(Ids, InvoiceLists) {
  check(Kind::Invoice, {
      {"发票号码分别为12345678、87654321", {"12345678", "87654321"}},
      // The list, then the labelled table's first number.
      {"发票号：12345678 至 12345699", {"12345678", "12345699", "12345678"}},
      // One number is left to the labelled-identifier table.
      {"发票号码：12345678", {"12345678"}},
      {"发票号码：1234567", {}},
  });
}

TEST(Ids, LabelledIdentifiers) {
  struct Row { std::string_view text; Kind kind; std::vector<std::string> want; };
  for (const Row& r : std::initializer_list<Row>{
           {"纳税人识别号：91110108MA01ABCD2X", Kind::TaxId, {"91110108MA01ABCD2X"}},
           {"税号91110108MA01ABCD2X99999", Kind::TaxId, {}},  // the number goes on
           {"保单号：PICC-2023-000123", Kind::Policy, {"PICC-2023-000123"}},
           {"住院号为ZY20230001", Kind::MedicalNo, {"ZY20230001"}},
           {"CT号：CT123456", Kind::MedicalNo, {"CT123456"}},
           {"社保卡号：A12345678", Kind::SocialCard, {"A12345678"}},
           {"发动机号：4G63S4M-123", Kind::EngineNo, {"4G63S4M-123"}},
           {"港澳通行证：C12345678", Kind::Permit, {"C12345678"}},
           {"邮编：100001", Kind::Postcode, {"100001"}},
           {"邮编：1000011", Kind::Postcode, {}},  // six digits, and a seventh follows
           {"律师执业证号：11101201910123456", Kind::LawyerLicense, {"11101201910123456"}},
           {"注册号：110108012345678", Kind::BizRegNo, {"110108012345678"}},
           {"房产证号：沪房地浦字（2005）第012345号", Kind::PropertyCert, {"沪房地浦字（2005）第012345号"}},
           // A label inside a longer one, labels that lead to no value, several in one text.
           {"电子票据号码：12345678", Kind::Invoice, {"12345678"}},
           {"往来台湾通行证号码T12345678", Kind::Permit, {}},
           {"往来台湾通行证T12345678", Kind::Permit, {"T12345678"}},
           {"住院号 门诊号：MZ1234，病历号为A1B2C3", Kind::MedicalNo, {"MZ1234", "A1B2C3"}},
           {"MRI号MR号：M0001", Kind::MedicalNo, {"M0001"}},
           // Property certificates are never refused for what follows the value.
           {"不动产证号：ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", Kind::PropertyCert,
            {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"}},
       }) {
    EXPECT_EQ(texts_of(r.kind, r.text), r.want) << r.text;
  }
}

TEST(Ids, VinCheckDigit) {
  struct Row { std::string_view vin; bool want; };
  for (const Row& r : std::initializer_list<Row>{
           {"1M8GDM9AXKP042788", true},   // check digit X
           {"LSVAU218XN2183294", true},
           {"LSVAU2180N2183294", false},  // wrong check digit
           {"11111111111111111", false},  // valid check digit but no letter
           {"ABCDEFGHJ1234KLMN", false},  // fewer than five digits
           {"1M8GDM9AXKP04278", false},   // 16 characters
           {"1M8GDM9AXKP042788A", false},
           {"1m8gdm9axkp042788", false},
           {"IM8GDM9AXKP042788", false},  // I is never used
       }) {
    EXPECT_EQ(vin_ok(r.vin), r.want) << r.vin;
  }
}

TEST(Ids, Vins) {
  check(Kind::Vin, {
      {"车辆1M8GDM9AXKP042788已过户", {"1M8GDM9AXKP042788"}},
      {"编号X1M8GDM9AXKP042788", {}},        // inside a longer run
      {"编号1M8GDM9AXKP0427889", {}},
      {"车架号：LSVAU2180N2183294", {"LSVAU2180N2183294"}},  // labelled: no check digit test
      // Labelled and valid: the table and the unlabelled scan both report it.
      {"VIN:1M8GDM9AXKP042788", {"1M8GDM9AXKP042788", "1M8GDM9AXKP042788"}},
  });
}

// The unlabelled VIN scan tests every 17th byte: a VIN is found at every offset, alone or in a
// run of other characters of its class.
TEST(Ids, VinsAtEveryOffset) {
  const std::string vin = "1M8GDM9AXKP042788";
  for (std::size_t k = 0; k <= 20; ++k) {
    const std::string dots(k, '.');
    EXPECT_EQ(texts_of(Kind::Vin, dots + vin), std::vector<std::string>{vin}) << k;
    EXPECT_EQ(texts_of(Kind::Vin, "车" + dots + vin + "。"), std::vector<std::string>{vin}) << k;
    EXPECT_EQ(texts_of(Kind::Vin, dots + "A" + vin), std::vector<std::string>{}) << k;
    EXPECT_EQ(texts_of(Kind::Vin, dots + vin.substr(1)), std::vector<std::string>{}) << k;
  }
  // Two VINs back to back are one run of 34: each touches the other.
  check(Kind::Vin, {{"号1M8GDM9AXKP042788LSVAU218XN2183294号", {}}});
}

// The certificate, age and ethnicity patterns are searched from their literals (房权, 不动产,
// 岁, 族): a literal without a match must not hide the next one, and a match may begin several
// characters before its literal.
TEST(Ids, PatternsFoundFromTheirLiterals) {
  check(Kind::PropertyCert, {
      {"我们的房屋在京房权证朝字第123456号", {"们的房屋在京房权证朝字第123456号"}},
      {"房权证，京房权证朝字第123456号", {"京房权证朝字第123456号"}},
      {"不动产登记，京（2020）朝阳区不动产权第0012345号", {"京（2020）朝阳区不动产权第0012345号"}},
  });
  check(Kind::Age, {
      {"岁月，他1岁，她35岁，", {"1岁", "35岁"}},
      {"岁岁平安 3 岁", {"3 岁"}},
  });
  check(Kind::Ethnicity, {
      {"家族史不详，民族：汉族", {"汉族"}},
      {"民族：汉族族", {"汉族"}},
      {"民族：土家族，", {"土家族"}},
  });
}

TEST(Ids, PropertyCertificates) {
  check(Kind::PropertyCert, {
      {"京房权证朝字第123456号", {"京房权证朝字第123456号"}},
      {"京（2020）朝阳区不动产权第0012345号", {"京（2020）朝阳区不动产权第0012345号"}},
      {"粤(2019)深圳市不动产证明第 1234567 号", {"粤(2019)深圳市不动产证明第 1234567 号"}},
      {"京（2020）朝阳区不动产权第1234号", {}},
  });
}

TEST(Ids, Ages) {
  check(Kind::Age, {
      {"患者，男，35岁，", {"35岁"}},
      {"孩子3岁半了", {"3岁半"}},
      {"今年6岁2个月", {"6岁2个月"}},
      {"年满18周岁的公民", {}},
      {"年满18周岁，", {"18周岁"}},
      {"60岁以上", {}},
      {"60岁及以上", {}},
      {"年龄在18岁至60岁之间", {}},
      {"18-60岁", {}},
      {"不超过65岁", {}},
      {"未满 16 岁", {}},
      {"0岁", {}},
      {"121岁", {}},
      {"120岁", {"120岁"}},
      {"1.5岁", {}},
      {"1234岁", {}},
      {"３５岁", {}},  // full-width digits: no ASCII value
      // The label form and the unit form propose the same range; resolution keeps one.
      {"年龄：35岁", {"35岁", "35岁"}},
      {"年纪 42，", {"42"}},
      {"年龄：0", {}},
  });
}

TEST(Ids, Ethnicity) {
  check(Kind::Ethnicity, {
      {"民族：汉族", {"汉族"}},
      {"民族 : 维吾尔族", {"维吾尔族"}},
      {"张三（回族），", {"回族"}},
      {"张三（回族）", {"回族"}},
      {"男，汉族，1990年出生", {"汉族"}},
      {"女、满族。", {"满族"}},
      {"维吾尔族的传统音乐", {}},
      {"男，汉族人", {}},
      {"（汉族）", {}},  // no Han text before the bracket
  });
}

TEST(Ids, HealthInformation) {
  check(Kind::Health, {
      {"诊断：____", {}},
      {"诊断：＿＿", {}},
      {"诊断：高血压，", {"高血压"}},
      {"既往史:  糖尿病 ；", {"糖尿病"}},
      {"患有糖尿病", {"糖尿病"}},
      {"确诊为肺癌", {"肺癌"}},
      {"被诊断为抑郁症", {"抑郁症"}},
      {"患有疾病", {}},
      {"系慢性病", {}},
      {"系HBV携带者", {"HBV携带者"}},
      {"系新冠感染", {"新冠感染"}},
      {"HIV阳性", {"HIV阳性"}},
      {"艾滋病患者", {"艾滋病患者"}},
      {"乙肝病毒携带者", {"乙肝病毒携带者"}},
      {"既往病史：高血压", {"高血压"}},  // not again from 病史
      {"HIV感染者，艾滋病人", {"HIV感染者", "艾滋病人"}},
      // A refused match still ends where it ends: 诊断为 inside it starts nothing.
      {"联系人诊断为肺炎", {}},
      {"联系人，诊断为肺炎", {"肺炎"}},
  });
}

TEST(Ids, SpansCountCharactersNotBytes) {
  const CharText t("民族：汉族");
  std::vector<Span> spans;
  detect(t, spans);
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0], (Span{3, 5, Kind::Ethnicity, Source::Rule}));
}

}  // namespace
}  // namespace varlo::ids
