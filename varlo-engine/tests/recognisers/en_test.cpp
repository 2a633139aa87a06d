#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "recognisers/en.h"
#include "recogniser_cases.h"
#include "recognisers/rules.h"

namespace varlo::en {
namespace {

std::vector<Span> run(std::string_view text) {
  const CharText t(text);
  std::vector<Span> spans;
  detect(t, spans);
  return spans;
}

using test::Case;

const test::Step kDetect = [](const CharText& t, std::vector<Span>& out) { detect(t, out); };

std::vector<std::string> texts_of(Kind kind, std::string_view text) {
  return test::texts_of(kDetect, kind, text);
}

void check(Kind kind, std::initializer_list<Case> cases) { test::check(kDetect, kind, cases); }

TEST(EnWords, ListsKeepTheirCountsAndOrder) {
  struct Row { WordList list; std::size_t count; std::string_view first, last; };
  for (const Row& r : std::initializer_list<Row>{
           {WordList::Stop, 47, "The", "Ms"},
           {WordList::Given, 260, "James", "Wilson"},
           {WordList::Place, 26, "Road", "Mountain"},
           {WordList::PinyinSurnames, 77, "Wang", "Tan"},
           {WordList::PinyinSyllables, 209, "a", "zong"},
           {WordList::Lead, 26, "The", "Ask"},
           {WordList::Court, 44, "The", "Arbitration"},
       }) {
    const auto words = word_list(r.list);
    ASSERT_EQ(words.size(), r.count) << r.first;
    EXPECT_EQ(words.front(), r.first);
    EXPECT_EQ(words.back(), r.last);
  }
  const auto court = word_list(WordList::Court);
  EXPECT_NE(std::find(court.begin(), court.end(), "People\u2019s"), court.end());
  EXPECT_NE(std::find(court.begin(), court.end(), "People's"), court.end());
}

TEST(En, TextWithoutAsciiCapitalYieldsNothing) {
  EXPECT_TRUE(run("passport no: 12345678，电话 +1 415 555 2671，123-45-6789").empty());
  EXPECT_EQ(texts_of(Kind::Passport, "Passport no: 12345678"), std::vector<std::string>{"12345678"});
}

TEST(EnPersons, TitlesLabelsAndGivenNames) {
  check(Kind::Person, {
      // The title is left out; the given-name scan finds the same name again.
      {"Mr. John Smith", {"John Smith", "John Smith"}},
      // The given-name scan refuses Jane: an initial follows it.
      {"致 Dr Jane A. Doe：", {"Jane A. Doe"}},
      // A Han character is a word character: no word boundary before a glued title.
      {"致Dr Jane Doe", {}},
      {"Prof. Xiaoming Wang", {"Xiaoming Wang", "Xiaoming Wang"}},
      // A stop word after a label drops the whole name.
      {"Dear Customer Service", {}},
      {"Contact: Peter Chan", {"Peter Chan", "Peter Chan"}},
      {"Signed by Alan Turing-Smith", {"Alan Turing-Smith"}},
      // Chinese label or title around a Latin name.
      {"联系人Peter Smith电话", {"Peter Smith", "Peter Smith"}},
      {"请联系Mark Evans先生", {"Mark Evans"}},
      {"客户：Thank You", {}},
      // A given name must stand apart from other Latin words.
      {"Peter Smith Jones", {}},
      {"Peter Street", {}},
      {"会议由Kevin主持", {"Kevin"}},
      {"Hello, Kevin", {}},
      {"Kevin.", {}},
      {"ID-Kevin", {}},
  });
}

TEST(EnPersons, PinyinNames) {
  check(Kind::Person, {
      {"联系 Xiaoming Wang。", {"Xiaoming Wang"}},
      {"联系 Wang Xiaoming。", {"Wang Xiaoming"}},
      {"联系 Li Ming 和", {"Li Ming"}},
      {"Wei Wang", {}},           // the given-name part must be longer than three letters
      {"Hong Kong", {}},
      {"Li Ning", {}},
      {"Wang Xiaoming Road", {}},  // a place, not a person
      {"Wang Xiaoming, Street", {}},
      {"张Wang Xiaoming", {}},     // glued to a Han character: no word boundary
      {"Zhang Smith", {}},
  });
}

// Romanised names are matched by hand where their neighbours are ASCII; the pattern decides
// beside wider characters.
TEST(EnPersons, PinyinNamesAtTheirBoundaries) {
  check(Kind::Person, {
      {"联系（Wang Xiaoming）", {"Wang Xiaoming"}},
      {"联系 éWang Xiaoming", {}},              // a Latin letter beyond ASCII is a word character
      {"联系 Wang Xiaomingé", {}},
      {"联系 Wang Xiaoming_", {}},
      {"联系 Wang Xiaoming9", {}},
      {"联系 Wang\tXiaoming.", {"Wang\tXiaoming"}},
      {"联系 Wang  Xiaoming", {}},
      {"联系 Wang Xiaomingmingming", {}},      // more than eleven small letters
      {"联系 Wangwangwangwang Xiaoming Li", {"Xiaoming Li"}},
      {"联系 X Wang Xiaoming", {"Wang Xiaoming"}},
      {"联系 Wang Xiaoming Li Ming", {"Wang Xiaoming", "Li Ming"}},
      {"联系 Ming Wang Xiao", {"Ming Wang"}},   // the first pair wins, the next starts after it
  });
}

TEST(EnPersons, PinyinGivenNames) {
  struct Row { std::string_view word; bool want; };
  for (const Row& r : std::initializer_list<Row>{
           {"Xiaoming", true}, {"Ming", true}, {"XIAOMING", true}, {"a", true},
           {"Smith", false}, {"Xiaomingming", false}, {"", false}, {"Wang", false},
       }) {
    EXPECT_EQ(is_pinyin_given(r.word), r.want) << r.word;
  }
}

TEST(EnOrgs, CompanyNames) {
  check(Kind::Org, {
      {"The Lotus Trading Co., Ltd.", {"Lotus Trading Co., Ltd."}},
      {"供应商：Acme Widgets Inc.，", {"Acme Widgets Inc."}},
      {"Our Company Limited", {"Our Company Limited"}},
      {"The Bank", {}},
      {"A Big Holdings", {"Big Holdings"}},
      {"Blue Ocean Pte Ltd", {"Blue Ocean Pte Ltd"}},
      // The ending follows a blank, a tab too; glued to the name it is part of a longer word.
      {"Blue Ocean,\tLimited", {"Blue Ocean,\tLimited"}},
      {"BlueOceanLimited", {}},
      {"Blue Ocean-Group", {}},
  });
}

TEST(EnOrgs, CourtsSolicitorsAndBranches) {
  check(Kind::Org, {
      {"The High Court", {}},                     // leading The with only three words
      {"Federal District Court", {}},             // court words only
      {"Haidian District Court", {"Haidian District Court"}},
      {"Via Smith Solicitors", {"Smith Solicitors"}},
      {"Bank of China Haidian Sub-branch", {"Bank of China Haidian Sub-branch"}},
      {"提交 Beijing Intermediate People’s Court 审理", {"Beijing Intermediate People’s Court"}},
      {"提交Beijing Intermediate People's Court审理", {}},  // glued to Han text on both sides
  });
}

TEST(EnAddresses, StreetsAndBoxes) {
  check(Kind::Address, {
      {"寄至 1600 Pennsylvania Avenue, Washington, DC 20500。",
       {"1600 Pennsylvania Avenue, Washington, DC 20500"}},
      {"地址：12 Nathan Road, Tsim Sha Tsui 香港", {"12 Nathan Road, Tsim Sha Tsui"}},
      {"Flat 5B, 8 Queen Street", {"Flat 5B, 8 Queen Street"}},
      {"寄至1600 Pennsylvania Avenue", {}},  // no word boundary after a Han character
      {"P.O. Box 1234", {"P.O. Box 1234"}},
      {"Post Office Box 88", {"Post Office Box 88"}},
      {"Flat 2, 8\tQueen\tSt.", {"Flat 2, 8\tQueen\tSt"}},  // no word boundary after a final full stop
      {"8 QueenStreet", {}},
  });
}

TEST(EnNumbers, PhonesAndIdentityNumbers) {
  check(Kind::Phone, {
      {"Tel +1 415 555 2671", {"+1 415 555 2671"}},
      {"Tel +44 20 7946 0958", {"+44 20 7946 0958"}},
      {"Tel +1 2 34 567", {}},                  // 7 digits
      {"Tel +12 3456 7890 1234 56", {}},        // 16 digits
      {"Tel +86 138 1234 5678", {}},            // never here
  });
  check(Kind::IdNumber, {
      {"SSN 123-45-6789", {"123-45-6789"}},
      {"SSN 0123-45-6789", {}},
      {"ID Card: 440301199001011234", {"440301199001011234"}},
      {"Driver's Licence No. D1234567", {"D1234567"}},
  });
}

// The identity-number scan starts from hyphens and decides plain ASCII by hand; the pattern's
// Unicode reading (\d takes any decimal digit, \b sees Han characters as word characters) must
// hold at the edges of the text and beside characters beyond ASCII.
TEST(EnNumbers, IdentityNumbersBesideOtherCharacters) {
  check(Kind::IdNumber, {
      {"123-45-6789 A", {"123-45-6789"}},
      {"A 123-45-6789", {"123-45-6789"}},
      {"A（123-45-6789）", {"123-45-6789"}},
      {"A 号123-45-6789", {}},          // a Han character is a word character
      {"A 123-45-6789号", {}},
      {"A é123-45-6789", {}},           // so is a Latin letter beyond ASCII
      {"A 123-45-6789_", {}},
      {"A x123-45-6789", {}},
      {"A １２３-45-6789", {"１２３-45-6789"}},  // wide digits are digits
      {"A 123-４５-6789 and 987-65-4321", {"123-４５-6789", "987-65-4321"}},
      {"A 123-45-67890", {}},
      {"A 2024-07-16 123-45-6789-", {"123-45-6789"}},
      {"A 123-45-6789-12-3456", {"123-45-6789"}},  // the second would overlap the first
      {"A 12-345-6789 1-23-45-6789", {}},
  });
}

TEST(EnNumbers, LabelledIdentifiers) {
  check(Kind::Passport, {
      {"Passport No: E12345678", {"E12345678"}},
      {"PASSPORT NUMBER：G1234567 issued", {"G1234567"}},
  });
  check(Kind::OtherId, {
      {"Order #: ABCDEFG", {}},               // no digit
      {"Order #: AB-12345", {"AB-12345"}},
      {"Employee ID: EMP0042", {"EMP0042"}},
  });
  check(Kind::BankCard, {{"Account No. 6222 0212 3456 7890", {"6222 0212 3456 7890"}}});
  check(Kind::MedicalNo, {{"MRN: 20230001", {"20230001"}}});
}

TEST(EnNumbers, LabelKinds) {
  struct Row { std::string_view label; Kind want; };
  for (const Row& r : std::initializer_list<Row>{
           {"passport", Kind::Passport},   {"ID Card", Kind::IdNumber},
           {"identity card", Kind::IdNumber}, {"national id", Kind::IdNumber},
           {"driver's license", Kind::IdNumber}, {"Licence", Kind::IdNumber},
           {"ACCOUNT", Kind::BankCard},    {"acct", Kind::BankCard},
           {"IBAN", Kind::BankCard},       {"swift", Kind::BankCard},
           {"policy", Kind::Policy},       {"invoice", Kind::Invoice},
           {"patient id", Kind::MedicalNo}, {"medical record", Kind::MedicalNo},
           {"MRN", Kind::MedicalNo},       {"case", Kind::CaseNo},
           {"order", Kind::OtherId},       {"membership id", Kind::OtherId},
           {"contract", Kind::OtherId},
       }) {
    EXPECT_EQ(labelled_id_kind(r.label), r.want) << r.label;
  }
}

TEST(EnNumbers, CaseNumbersAndCitations) {
  check(Kind::CaseNo, {
      // The court number scan runs before the labelled-phrase scan.
      {"Action No. HCA1234/2020", {"HCA1234/2020", "Action No. HCA1234/2020"}},
      {"Action No. HCA 1234/2020", {"HCA 1234/2020"}},
      {"见[2021] HKCFI 1234 (Comm)判决", {"[2021] HKCFI 1234 (Comm)"}},
      {"Claim No. 2020-0001 OF 2020", {"Claim No. 2020-0001 OF 2020"}},
      {"XHCA1234/2020", {}},
  });
}

// "Case No." phrases are tried where one of their caseless labels begins.
TEST(EnNumbers, CaseNumberPhrasesInAnyCase) {
  check(Kind::CaseNo, {
      {"见 CLAIM NO. 2020-0001。", {"CLAIM NO. 2020-0001"}},
      {"Ref: appeal no 123/2020", {"appeal no 123/2020"}},
      {"见 Application No.\tA12-3", {"Application No.\tA12-3"}},
      {"见 Arbitration No. ABC", {}},           // no digit
      {"见 Actions No. 12345", {}},             // the label must end at a blank
      {"见 Reaction No. 12345", {}},            // and begin a word
      {"见Claim No. 12345", {}},                // a Han character is a word character
      {"见 Caſe No. 12345", {"Caſe No. 12345"}},  // long s folds to s
  });
}

// The scans search the stretches of Latin text between Han characters: a match may end the text,
// touch Han text on either side, or hold characters beyond ASCII.
TEST(En, MatchesAtTheEdgesOfLatinText) {
  check(Kind::Address, {
      {"12 Nathan Road", {"12 Nathan Road"}},
      {"12 Nathan Road中", {}},  // a Han character right after: no word boundary
  });
  check(Kind::Person, {
      {"甲方代表 Peter Chan，乙方代表Mary Lee",
       {"Peter Chan", "Mary Lee", "Peter Chan", "Mary Lee"}},
      {"Zhang San先生", {"Zhang San"}},
  });
  check(Kind::Phone, {{"Tel +1 415 555 2671中", {"+1 415 555 2671"}}});
  check(Kind::CaseNo, {{"案号Case No. HCA 1234/2023。", {"HCA 1234/2023", "HCA 1234/2023"}}});
  // Long s folds to s in a caseless label; a wide digit ends the identifier.
  check(Kind::OtherId, {{"Paſſport No: E12345678", {"E12345678"}}});
  check(Kind::Passport, {{"ＡＢＣ Passport No: E1234567８", {"E1234567"}}});
}

// Given names are matched by hand as the pattern ([A-Z][a-z]+)(?:[ \t](NAME))? would match them:
// each part greedy, a hyphen or apostrophe joining a second part with or without its capital,
// and each match resuming the scan where it ended.
TEST(EnPersons, GivenNamesWithTheirSurnames) {
  check(Kind::Person, {
      {"见Mary-Ann Lee。", {}},                       // Mary is followed by a hyphen
      {"见Mary O'Neil。", {}},                        // O alone is no surname
      {"见Mary Da'Silva。", {"Mary Da'Silva"}},
      {"见Mary Da'silva。", {"Mary Da'silva"}},
      {"见Mary Smith-Jones。", {"Mary Smith-Jones"}},
      {"见Mary Smith-J。", {}},                       // the second part needs a small letter
      {"见Mary Smith-。", {}},
      {"见Mary McDonald。", {}},                      // Mc ends at a capital: a longer word
      {"见Mary\tLee，John。", {"Mary\tLee", "John"}},
      {"见Mary  Lee。", {}},                          // two blanks: Mary alone, then Lee
      {"见Mary L。", {}},
      {"见MARY Lee。", {}},
      {"见Mary Lee John Wu。", {}},                   // John follows a letter once Mary Lee ends
      {"见John Road。", {}},                          // a place word is no surname
  });
}

// The English labels are looked for where a label begins; each label form is one case, and a
// label written in another case is none.
TEST(EnPersons, EveryEnglishLabel) {
  for (std::string_view label :
       {"Name:", "Full Name:", "Legal Name:", "Contact Name:", "Client Name:", "Patient Name:",
        "Employee Name:", "Applicant Name:", "Customer Name:", "Contact:", "Contact Person:",
        "Attn:", "Attention:", "Signed by", "Signature:", "Prepared by", "Approved by", "Dear",
        "From:", "To:", "CC:", "Cc:", "Passenger:", "Insured:", "Beneficiary:", "Plaintiff:",
        "Defendant:", "Tenant:", "Landlord:", "Borrower:", "Lender:", "Name：", "Dear\t"}) {
    const std::string text = "。" + std::string(label) + " Bo Ta，";
    EXPECT_EQ(texts_of(Kind::Person, text), std::vector<std::string>{"Bo Ta"}) << text;
  }
  check(Kind::Person, {
      {"。DEAR Bo Ta，", {}},
      {"。dear Bo Ta，", {}},
      {"。Deary Bo Ta，", {}},
  });
}

// A name after a Chinese label or before a Chinese title is searched only where the label ends
// or the title begins at the edge of the Latin text; each label and title is one case.
TEST(EnPersons, EveryChineseLabelAndTitle) {
  for (std::string_view label : {"联系人", "负责人", "姓名", "法定代表人", "代表", "经理", "总监",
                                 "董事", "律师", "医生", "患者", "客户", "收件人", "申请人",
                                 "被申请人", "原告", "被告", "甲方代表", "乙方代表"}) {
    const std::string text = "。" + std::string(label) + "：Bo Ta Lu，";
    EXPECT_EQ(texts_of(Kind::Person, text), std::vector<std::string>{"Bo Ta Lu"}) << text;
  }
  for (std::string_view title : {"先生", "女士", "博士", "教授", "律师", "总", "经理"}) {
    const std::string text = "。Bo Ta " + std::string(title) + "，";
    EXPECT_EQ(texts_of(Kind::Person, text), std::vector<std::string>{"Bo Ta"}) << text;
  }
  check(Kind::Person, {
      {"。Bo Ta，", {}},
      {"的Bo Ta的", {}},
      {"联系人：Bo Ta 和 Lu Ke 先生", {"Bo Ta", "Lu Ke"}},
  });
}

TEST(En, SpansCountCharactersNotBytes) {
  const CharText t("张三（Mr. John Smith）");
  std::vector<Span> spans;
  detect(t, spans);
  ASSERT_FALSE(spans.empty());
  EXPECT_EQ(spans[0], (Span{7, 17, Kind::Person, Source::Rule}));
}

// The rule recogniser hands plain text to the English, identifier and quantity recognisers.
TEST(RuleRecogniser, CarriesEnglishQuantityAndIdentifierFindings) {
  const CharText t(
      "Mr. John Smith 代表 The Lotus Trading Co., Ltd. 签约，货款壹万贰仟元整，于2023年3月5日 "
      "14:30 签署。VIN 1M8GDM9AXKP042788 ，患者张三，男，35岁，汉族，诊断：高血压。");
  const std::vector<Span> spans = rules::detect(t);
  const auto found = [&](Kind kind, std::string_view text) {
    return std::any_of(spans.begin(), spans.end(), [&](const Span& s) {
      return s.kind == kind && t.slice(s.start, s.end) == text;
    });
  };
  EXPECT_TRUE(found(Kind::Person, "John Smith"));
  EXPECT_TRUE(found(Kind::Org, "Lotus Trading Co., Ltd."));
  EXPECT_TRUE(found(Kind::Money, "壹万贰仟元整"));
  EXPECT_TRUE(found(Kind::Date, "2023年3月5日 14:30"));
  EXPECT_TRUE(found(Kind::Vin, "1M8GDM9AXKP042788"));
  EXPECT_TRUE(found(Kind::Age, "35岁"));
  EXPECT_TRUE(found(Kind::Ethnicity, "汉族"));
  EXPECT_TRUE(found(Kind::Health, "高血压"));
}

}  // namespace
}  // namespace varlo::en
