/*
 * Builds the preset schemes, each pairing a list of kinds with a replacement style, and the kind
 * lists behind them. The general preset filters auto_kinds(), the judgment preset spells out its
 * kinds, and the others extend a common base through with(). Everything is built afresh and
 * returned by value, so callers may change what they get.
 */
#include "core/schemes.h"

#include <algorithm>

namespace varlo::schemes {
namespace {

// Every preset made through with() contains these twelve kinds, so adding one here widens all of
// them.
std::vector<Kind> base_set() {
  return {Kind::Person,  Kind::Phone,  Kind::Landline, Kind::IdNumber,
          Kind::Passport, Kind::Permit, Kind::Email,    Kind::WeChat,
          Kind::QQ,       Kind::Address, Kind::Postcode, Kind::LicensePlate};
}

}  // namespace

// Relies on the order of all_kinds(): everything up to and including BizRegNo is taken. A kind
// placed after it stays out of this list and of the general preset.
std::vector<Kind> auto_kinds() {
  std::vector<Kind> out;
  for (Kind k : all_kinds()) {
    out.push_back(k);
    if (k == Kind::BizRegNo) break;
  }
  return out;
}

// Base kinds come first, then the extras in the order given. Searching the growing list also drops
// repeats within `extra`: {LicensePlate, Money} adds only Money, giving thirteen kinds.
std::vector<Kind> with(const std::vector<Kind>& extra) {
  std::vector<Kind> out = base_set();
  for (Kind k : extra)
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  return out;
}

std::vector<Scheme> presets() {
  using K = Kind;
  // Region is filtered out here and no other preset names it.
  std::vector<Kind> general;
  for (Kind k : auto_kinds())
    if (k != K::Region) general.push_back(k);
  // The descriptions tell the user what is hidden and what is kept, so they must change with the
  // lists: judgment omits Org, Money and Date, and medical omits Health, as their texts say.
  return {
      {"general", "通用", "发给 AI 之前用：所有类别都识别，占位符替换，AI 回复后可以还原",
       general, Style::Placeholder},
      {"gov", "公文政务", "请示、报告、总结、干部材料：人员信息、单位、文号、经费和统计数据",
       with({K::Org, K::DocNo, K::CaseNo, K::OtherId, K::BankCard, K::CreditCode, K::LicensePlate,
             K::Money, K::Number, K::Date, K::Age, K::Ethnicity, K::Health, K::Url, K::Ip}),
       Style::Placeholder},
      {"legal", "法律", "合同、起诉状、代理词：当事人、案号、证照编号、金额、期限和日期",
       with({K::Org, K::CaseNo, K::DocNo, K::LawyerLicense, K::PropertyCert, K::Vin, K::EngineNo,
             K::LicensePlate, K::BankCard, K::CreditCode, K::TaxId, K::BizRegNo, K::OtherId,
             K::Money, K::Number, K::Date, K::Age, K::Ethnicity, K::Health, K::SocialCard,
             K::MedicalNo, K::Url, K::Ip}),
       Style::Placeholder},
      {"judgment", "裁判文书公开",
       "按文书公开的做法：自然人改成「张某」，隐去住址、证件、联系方式、账号、车牌和健康状况；保留企业名称、金额和日期",
       {K::Person, K::IdNumber, K::Passport, K::Permit, K::Phone, K::Landline, K::Email, K::WeChat,
        K::QQ, K::Address, K::Postcode, K::BankCard, K::LicensePlate, K::Vin, K::EngineNo,
        K::PropertyCert, K::SocialCard, K::MedicalNo, K::Health},
       Style::Partial},
      {"medical", "医疗健康",
       "病历、检查报告、医保材料：患者身份、病历号、医保卡号、年龄和就诊日期；保留诊断和检验数值供分析",
       with({K::Org, K::MedicalNo, K::SocialCard, K::Age, K::Ethnicity, K::Date, K::BankCard,
             K::OtherId}),
       Style::Placeholder},
      {"finance", "金融保险", "信贷、保险、财务材料：账户、税号、发票、保单、理赔病历号、金额和交易日期",
       with({K::Org, K::BankCard, K::CreditCode, K::TaxId, K::Invoice, K::Policy, K::BizRegNo,
             K::OtherId, K::LicensePlate, K::Vin, K::MedicalNo, K::SocialCard, K::Money, K::Number,
             K::Date, K::Url, K::Ip}),
       Style::Placeholder},
      {"hr", "人力资源", "简历、劳动合同、薪资表：员工身份、年龄、民族、健康状况、工号、薪资和社保",
       with({K::Org, K::Age, K::Ethnicity, K::Health, K::Date, K::Money, K::BankCard, K::SocialCard,
             K::OtherId}),
       Style::Placeholder},
      {"education", "教育", "学生档案、成绩单、招生材料：学生和家长信息、学号、年龄、缴费账号",
       with({K::Org, K::Age, K::Ethnicity, K::Health, K::Date, K::BankCard, K::OtherId}),
       Style::Placeholder},
      {"ecommerce", "电商客服", "订单、售后、客服记录：收件人、电话、地址、订单号和支付账号",
       with({K::OtherId, K::BankCard, K::Url, K::Ip}), Style::Placeholder},
  };
}

}  // namespace varlo::schemes
