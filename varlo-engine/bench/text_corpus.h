// text_corpus.h — deterministic texts for measuring and stress-testing detection.
//
// `mixed_text` builds realistic mixed documents (contracts, judgments, medical and personnel
// records, registration forms, tab-, pipe- and comma-separated tables, customer-service chats and
// chat exports, numbered party lists, some English) with findings of most kinds, many of them
// several to a line, at least as dense as real documents. `hostile_texts` builds inputs chosen to provoke
// super-linear behaviour: long runs without any break, many candidates per line, invalid bytes.
// The same size and seed always give the same bytes, so figures and results can be compared
// across runs and builds. Header-only: the benchmarks and the unit tests share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varlo::corpus {

// Deterministic pseudo-random numbers (64-bit LCG, high bits).
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed = 0x2545F4914F6CDD1DULL) : state_(seed) {}
  std::uint32_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33);
  }
  std::uint32_t below(std::uint32_t n) { return next() % n; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[below(static_cast<std::uint32_t>(v.size()))]; }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + below(10)));
    return s;
  }
  std::string num(std::uint32_t lo, std::uint32_t hi) { return std::to_string(lo + below(hi - lo + 1)); }

 private:
  std::uint64_t state_;
};

namespace detail {

inline const std::vector<std::string> kNames{
    "张伟", "王芳", "李娜", "刘洋", "陈静", "欧阳明", "赵丽", "黄磊", "周杰", "吴敏",
    "徐强", "孙丽华", "马建国", "朱晓东", "胡文", "郭志刚", "何娟", "林小红", "罗军", "高峰"};
inline const std::vector<std::string> kCompanies{
    "北京星辰科技有限公司", "上海浦江物流股份有限公司", "深圳市华南电子有限公司",
    "杭州云帆网络技术有限公司", "广州市天河区明德贸易商行", "成都蜀韵文化传媒有限公司",
    "南京金陵建设工程有限公司", "武汉长江医药连锁有限公司"};
inline const std::vector<std::string> kStreets{
    "浙江省杭州市西湖区文三路", "北京市朝阳区建国路", "上海市浦东新区世纪大道",
    "广东省深圳市南山区科技园南路", "江苏省南京市鼓楼区中山北路", "四川省成都市武侯区人民南路"};
inline const std::vector<std::string> kFiller{
    "双方经友好协商，就下列事项达成一致意见。", "本合同自双方签字盖章之日起生效。",
    "如有争议，应提交有管辖权的人民法院诉讼解决。", "会议讨论了下一季度的工作安排和预算。",
    "好的，我明天上午把材料发给你。", "收到，谢谢！周五前能完成吗？",
    "项目进度正常，没有发现明显风险。", "请各部门于本周内完成自查并上报结果。",
    "经审理查明，原告与被告之间存在借款合同关系。", "本院认为，被告应当按照约定履行还款义务。",
    "患者自述近一周反复咳嗽，夜间加重，无发热。", "建议清淡饮食，注意休息，一周后复诊。",
    "该员工在试用期内表现良好，予以转正。", "您好，这边已经帮您登记了，请耐心等待。"};
inline const std::vector<std::string> kEnglish{
    "Please find the signed agreement attached for your review.",
    "The shipment is expected to arrive at the port next Tuesday.",
    "Let me know if you have any questions about the invoice.",
    "Thank you for your patience while we look into this issue."};
inline const std::vector<std::string> kEnglishNames{"John Smith", "Peter Chan", "Mark Evans",
                                                    "Xiaoming Wang", "Jane Doe"};
inline const std::vector<std::string> kHealth{"高血压", "糖尿病", "冠心病", "慢性胃炎"};
inline const std::vector<std::string> kEthnic{"汉族", "回族", "满族", "壮族"};
inline const std::vector<std::string> kPositions{"总经理", "财务总监", "部门经理", "主任医师"};
inline const std::vector<std::string> kPlates{"浙A", "京B", "沪C", "粤B", "苏A"};

// An 18-character identity number with a valid check character and a plausible birth date.
inline std::string id_number(Lcg& r) {
  static const int kWeights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
  static const char kCheck[] = "10X98765432";
  std::string s = "110105" + r.num(1950, 2004);
  const unsigned month = 1 + r.below(12), day = 1 + r.below(28);
  if (month < 10) s += '0';
  s += std::to_string(month);
  if (day < 10) s += '0';
  s += std::to_string(day);
  s += r.digits(3);
  int sum = 0;
  for (int i = 0; i < 17; ++i) sum += (s[static_cast<std::size_t>(i)] - '0') * kWeights[i];
  s.push_back(kCheck[sum % 11]);
  return s;
}

// A 19-digit bank card number that passes the Luhn test.
inline std::string bank_card(Lcg& r) {
  std::string s = "622202" + r.digits(12);
  int sum = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int d = s[s.size() - 1 - i] - '0';
    if (i % 2 == 0) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  s.push_back(static_cast<char>('0' + (10 - sum % 10) % 10));
  return s;
}

// A unified social credit code with a valid check character.
inline std::string credit_code(Lcg& r) {
  static const std::string_view kAlphabet = "0123456789ABCDEFGHJKLMNPQRTUWXY";
  static const int kWeights[17] = {1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28};
  std::string s = "91" + std::string("110108");
  while (s.size() < 17) s.push_back(kAlphabet[r.below(static_cast<std::uint32_t>(kAlphabet.size()))]);
  int sum = 0;
  for (int i = 0; i < 17; ++i)
    sum += static_cast<int>(kAlphabet.find(s[static_cast<std::size_t>(i)])) * kWeights[i];
  s.push_back(kAlphabet[static_cast<std::size_t>((31 - sum % 31) % 31)]);
  return s;
}

inline std::string mobile(Lcg& r) {
  std::string s = "1";
  s += r.num(3, 9);
  return s + r.digits(9);
}
inline std::string address(Lcg& r) {
  return r.pick(kStreets) + r.num(1, 399) + "号" + r.num(1, 20) + "栋" + r.num(1, 9) + "单元" +
         r.num(101, 2808) + "室";
}
inline std::string date(Lcg& r) { return r.num(2015, 2024) + "年" + r.num(1, 12) + "月" + r.num(1, 28) + "日"; }
inline std::string money(Lcg& r) { return "人民币" + r.num(1, 999) + "," + r.digits(3) + ".00元"; }

inline std::string contract(Lcg& r) {
  return "借款合同\n甲方（出借人）：" + r.pick(kNames) + "，身份证号码：" + id_number(r) +
         "，联系电话：" + mobile(r) + "。\n乙方（借款人）：" + r.pick(kCompanies) +
         "，统一社会信用代码：" + credit_code(r) + "，法定代表人：" + r.pick(kNames) + "，住所地：" +
         address(r) + "。\n借款金额为" + money(r) + "，借款期限自" + date(r) + "起至" + date(r) +
         "止。收款账户：中国工商银行杭州西湖支行，账号" + bank_card(r) + "。" + r.pick(kFiller) +
         "根据国发〔" + r.num(2015, 2023) + "〕" + r.num(1, 50) + "号文件执行。\n";
}

inline std::string judgment(Lcg& r) {
  return "民事判决书\n（" + r.num(2018, 2024) + "）京0105民初" + r.digits(5) + "号\n原告：" +
         r.pick(kNames) + "，男，" + r.num(1960, 2000) + "年" + r.num(1, 12) + "月" + r.num(1, 28) +
         "日出生，汉族，住" + address(r) + "。\n委托诉讼代理人：" + r.pick(kNames) + "，" +
         r.pick(kCompanies).substr(0, 6) + "律师事务所律师，执业证号：1110120" + r.digits(10) +
         "。\n被告：" + r.pick(kCompanies) + "，住所地" + address(r) + "。\n" + r.pick(kFiller) +
         r.pick(kFiller) + "判决被告于本判决生效之日起十日内支付原告" + money(r) + "。\n";
}

inline std::string medical(Lcg& r) {
  return "门诊病历\n患者：" + r.pick(kNames) + "，" + (r.below(2) ? "男" : "女") + "，" +
         r.num(18, 85) + "岁，" + r.pick(kEthnic) + "，病历号：ZY" + r.digits(8) + "，医保卡号：A" +
         r.digits(8) + "。\n诊断：" + r.pick(kHealth) + "，" + r.pick(kFiller) + "既往史：" +
         r.pick(kHealth) + "。主治医生：" + r.pick(kNames) + "（主任医师），座机 0571-" + r.digits(8) +
         "转" + r.digits(3) + "。" + r.pick(kFiller) + "\n";
}

inline std::string personnel(Lcg& r) {
  return "员工档案\n姓名：" + r.pick(kNames) + "  性别：" + (r.below(2) ? "男" : "女") +
         "  民族：" + r.pick(kEthnic) + "\n身份证号：" + id_number(r) + "  手机：" + mobile(r) +
         "\n邮箱：staff" + r.digits(4) + "@example.com  邮编：" + r.num(100000, 899999) +
         "\n职务：" + r.pick(kPositions) + "  入职日期：" + date(r) + "  月薪：" + r.num(8, 40) +
         ",000元\n车牌号：" + r.pick(kPlates) + r.digits(5) + "  护照号：E" + r.digits(8) + "\n" +
         r.pick(kFiller) + "\n";
}

inline std::string table(Lcg& r) {
  std::string s = "序号\t姓名\t手机号\t身份证号\t工资\n";
  const int rows = 3 + static_cast<int>(r.below(6));
  for (int i = 1; i <= rows; ++i)
    s += std::to_string(i) + "\t" + r.pick(kNames) + "\t" + mobile(r) + "\t" + id_number(r) + "\t" +
         r.digits(4) + ".00\n";
  s += "\n";
  return s;
}

inline std::string chat(Lcg& r) {
  return "客服：您好，请问有什么可以帮您？\n" + r.pick(kNames) + "：我的订单还没到，微信号：wx_" +
         r.digits(6) + "，QQ：" + r.num(10000, 99999) + r.digits(4) + "，手机" + mobile(r) +
         "\n客服：" + r.pick(kFiller) + "请提供收货地址。\n" + r.pick(kNames) + "：" + address(r) +
         "，快递单号SF" + r.digits(12) + "，IP 192.168." + r.num(0, 255) + "." + r.num(1, 254) +
         "，网址 https://shop.example.com/order/" + r.digits(6) + "\n";
}

inline std::string english(Lcg& r) {
  return "Dear " + r.pick(kEnglishNames) + ",\n" + r.pick(kEnglish) + " " + r.pick(kEnglish) +
         "\nContact: " + r.pick(kEnglishNames) + ", phone +1 415 555 " + r.digits(4) +
         ", email " + "j.smith" + r.digits(2) + "@example.org\nBest regards,\n" +
         r.pick(kEnglishNames) + "\n";
}

// A registration form: several labelled fields on every line.
inline std::string form(Lcg& r) {
  return "个人信息登记表\n姓名：" + r.pick(kNames) + "  性别：" + (r.below(2) ? "男" : "女") + "  出生日期：" +
         date(r) + "  民族：" + r.pick(kEthnic) + "\n身份证号：" + id_number(r) + "  联系电话：" +
         mobile(r) + "  邮箱：" + "user" + r.digits(5) + "@example.cn\n现住址：" + address(r) +
         "  邮编：" + r.num(100000, 899999) + "\n工作单位：" + r.pick(kCompanies) + "  职务：" +
         r.pick(kPositions) + "  座机：(010)" + r.digits(8) + "\n开户行：中国建设银行" +
         r.pick(kStreets).substr(0, 9) + "支行  卡号：" + bank_card(r) + "  紧急联系人：" +
         r.pick(kNames) + " " + mobile(r) + "\n\n";
}

// A chat export: a time stamp, a speaker and contact details on nearly every line.
inline std::string chat_log(Lcg& r) {
  std::string s;
  const int lines = 4 + static_cast<int>(r.below(5));
  for (int i = 0; i < lines; ++i) {
    s += "[";
    s += r.num(2020, 2024);
    s += "-0";
    s += r.num(1, 9);
    s += "-1";
    s += r.num(0, 9);
    s += " ";
    s += r.num(10, 23);
    s += ":";
    s += r.num(10, 59);
    s += "] ";
    s += r.pick(kNames);
    s += "：";
    switch (r.below(5)) {
      case 0: s += "我手机号" + mobile(r) + "，微信同号，身份证" + id_number(r); break;
      case 1: s += "打款到" + bank_card(r) + "，户名" + r.pick(kNames) + "，金额" + money(r); break;
      case 2: s += "寄到" + address(r) + "，收件人" + r.pick(kNames) + "，电话" + mobile(r); break;
      case 3: s += "车牌" + r.pick(kPlates) + r.digits(5) + "，邮箱 u" + r.digits(6) + "@qq.com，QQ " + r.num(10000, 99999) + r.digits(4); break;
      default: s += r.pick(kFiller); break;
    }
    s += "\n";
  }
  return s;
}

// Pipe- and comma-separated tables with a finding in most cells.
inline std::string delimited(Lcg& r) {
  const bool pipes = r.below(2) == 0;
  std::string s = pipes ? "| 姓名 | 手机号 | 身份证号 | 住址 |\n| --- | --- | --- | --- |\n"
                        : "姓名,手机号,身份证号,邮箱\n";
  const int rows = 3 + static_cast<int>(r.below(8));
  for (int i = 0; i < rows; ++i)
    s += pipes ? "| " + r.pick(kNames) + " | " + mobile(r) + " | " + id_number(r) + " | " + address(r) + " |\n"
               : r.pick(kNames) + "," + mobile(r) + "," + id_number(r) + ",m" + r.digits(5) + "@example.com\n";
  return s + "\n";
}

// A numbered list of parties, each item a person with contacts.
inline std::string party_list(Lcg& r) {
  std::string s = "当事人名单：\n";
  const int items = 3 + static_cast<int>(r.below(6));
  for (int i = 1; i <= items; ++i)
    s += std::to_string(i) + ". " + r.pick(kNames) + "，" + (r.below(2) ? "男" : "女") + "，" + r.num(1960, 2000) +
         "年生，身份证号" + id_number(r) + "，住" + address(r) + "，电话" + mobile(r) + "；\n";
  return s;
}

inline std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string s;
  s.reserve(bytes + unit.size());
  while (s.size() < bytes) s += unit;
  return s;
}

}  // namespace detail

// Realistic mixed text of at least `bytes` bytes (valid UTF-8, LF line ends).
inline std::string mixed_text(std::size_t bytes, std::uint64_t seed = 0x2545F4914F6CDD1DULL) {
  using namespace detail;
  Lcg r(seed);
  std::string s;
  s.reserve(bytes + 4096);
  while (s.size() < bytes) {
    switch (r.below(15)) {
      case 0: s += contract(r); break;
      case 1: s += judgment(r); break;
      case 2: s += medical(r); break;
      case 3: s += personnel(r); break;
      case 4: s += table(r); break;
      case 5: s += chat(r); break;
      case 6: s += english(r); break;
      case 7: case 8: s += form(r); break;
      case 9: case 10: s += chat_log(r); break;
      case 11: case 12: s += delimited(r); break;
      case 13: s += party_list(r); break;
      default: s += r.pick(kFiller) + r.pick(kFiller) + r.pick(kFiller) + "\n"; break;
    }
  }
  return s;
}

// 10,000 distinct two- to four-character Chinese words for the many-candidates case, and a text
// made of them with little else, so every position starts a candidate.
inline std::vector<std::string> dictionary_words() {
  std::vector<std::string> words;
  words.reserve(10000);
  std::string w;
  for (std::size_t i = 0; i < 10000; ++i) {
    // Distinct by construction: the index spelled in base 100 with Han characters, 2-4 long.
    w.clear();
    std::size_t v = i;
    const std::size_t len = 2 + i % 3;
    for (std::size_t k = 0; k < len; ++k, v /= 100) {
      const char32_t c = 0x4E00 + static_cast<char32_t>((v % 100) * 37 + k);
      w += static_cast<char>(0xE0 | (c >> 12));
      w += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      w += static_cast<char>(0x80 | (c & 0x3F));
    }
    words.push_back(w);
  }
  return words;
}

struct Hostile {
  std::string name;
  std::string text;
};

// Texts built to provoke super-linear work, each of at least `bytes` bytes. "many_candidates"
// is meant to be run with dictionary_words() in the user dictionary.
inline std::vector<Hostile> hostile_texts(std::size_t bytes) {
  using detail::repeat;
  std::vector<Hostile> out;
  out.push_back({"digits_one_line", repeat("1234567890", bytes)});
  out.push_back({"spaced_digits", repeat("1 ", bytes)});
  out.push_back({"one_char_repeated", repeat("张", bytes)});
  out.push_back({"letters_and_dots", repeat("a.", bytes)});
  out.push_back({"han_without_suffix", [&] {
                   // Ordinary characters, no organisation suffix, no label, no punctuation.
                   static const std::string_view kUnit = "我们今天在这里讨论一下明年的发展方向以及具体措施安排";
                   return repeat(kUnit, bytes);
                 }()});
  out.push_back({"short_lines", [&] {
                   Lcg r(3);
                   std::string s;
                   while (s.size() < bytes) s += "第" + r.num(1, 99) + "行 " + detail::kNames[r.below(20)] + "\n";
                   return s;
                 }()});
  out.push_back({"invalid_utf8_and_nul", [&] {
                   std::string s;
                   Lcg r(5);
                   while (s.size() < bytes) {
                     s += "张三电话1381234";
                     s.push_back('\0');
                     s += "5678\xE4\xB8";  // a truncated character
                     s.push_back(static_cast<char>(0x80 + r.below(64)));
                     s += "\xFF\xFE王五\xC0\xAF住址北京市\n";
                   }
                   return s;
                 }()});
  out.push_back({"many_candidates", [&] {
                   const std::vector<std::string> words = dictionary_words();
                   Lcg r(11);
                   std::string s;
                   while (s.size() < bytes) s += words[r.below(static_cast<std::uint32_t>(words.size()))];
                   return s;
                 }()});
  return out;
}

}  // namespace varlo::corpus
