// Person names: labelled and role names, names before contact words, polite and title forms,
// the 老/小 forms, names with a hidden character, transliterated names and attendance lines.
#include <algorithm>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "recognisers/rules_anchored.h"
#include "recognisers/rules_chars.h"
#include "recognisers/rules_internal.h"

namespace varlo::rules {
namespace {

#include "recognisers/rules_words.inc"

using detail::add;
using detail::Anchor;
using detail::chars_of;
using detail::CharSet;
using detail::AnchorWords;
using utf8::one_of;
using detail::scan_near_anchors;
using detail::slice;
using detail::Spans;

constexpr std::u32string_view kNameDots = U"·•・";

// Anchors at every character that is one of `set` (at most four rare characters).
std::vector<Anchor> anchors_at_chars(const CharText& t, std::u32string_view set, std::size_t reach) {
  std::vector<Anchor> out;
  detail::each_char_of(t, set, [&](std::size_t i) { detail::add_anchor(out, i, reach); });
  return out;
}

std::string surname_group() { return "(?:" + detail::surname_alternation() + ")"; }

// The patterns that begin with a surname would test the long surname class at nearly every
// position of Chinese text. Each gets a look-ahead in front that says, cheaply, what must follow
// one or two Han characters; it holds wherever the pattern itself can match, so the findings
// stay the same while most positions are dismissed at once.
std::string after_han(std::string_view count, std::string_view follow) {
  return detail::cat({"(?=\\p{Han}", count, "(?:", follow, "))"});
}
std::string name_chars() { return std::string(kNameClass); }

bool is_old_young(char32_t c) { return c == U'老' || c == U'小'; }

// Characters that follow a name as its verb (李娜借了, 王伟买的, 王刚辩称) and end no given name.
constexpr std::u32string_view kVerbsAfterNames =
    U"借还买卖拿送问找叫看去要想没不很都就又回走做写用吃喝请让帮跟交收转讲告听辩诉述称";

// More ordinary words that begin with a surname character, common right after a party's label
// in contracts and judgments (被上诉人房屋租赁, 原告利息损失), in technical text (人类易读的信息,
// 叫别名, 应用邮箱) and in menus (叫花鸡).
constexpr std::u32string_view kMoreNonNames[] = {
    U"房屋", U"房产", U"房租", U"房款", U"车款", U"车费", U"钱款", U"余款", U"利息", U"利润",
    U"利率", U"包含", U"包围", U"关联", U"关注", U"关键", U"连接", U"连续", U"路径", U"路线",
    U"程度", U"明细", U"明显", U"周期", U"任意", U"高于", U"高达", U"易读", U"别名", U"应用",
    U"花鸡"};

bool begins_with_more_non_names(std::span<const char32_t> name) {
  if (name.size() < 2) return false;
  for (std::u32string_view w : kMoreNonNames)
    if (w[0] == name[0] && w[1] == name[1]) return true;
  return false;
}

// Role words that begin with a surname character and hold a title or a name character after it
// (班主任 holds 主任, 班组长 组长, 师姐 姐): after a contact verb or a label they name a role, not a
// person. 车间 (车间主任) and 元组 (a tuple: 元组长度) are the same trap.
constexpr std::u32string_view kRolesOnSurnames[] = {
    U"班主任", U"班组长", U"班长", U"班干部", U"师兄", U"师姐", U"师哥", U"师妹",   U"师弟",
    U"师父",   U"空姐",   U"文员", U"宿管",   U"管家", U"包工头", U"车间", U"元组",
    U"党委",   U"纪委",   U"支部", U"高管",   U"农民工", U"班头", U"段长", U"车长", U"连长",
    U"师长",   U"董事",   U"任课", U"常务"};

bool begins_with_role(std::span<const char32_t> chars, std::size_t start) {
  static const CharSet firsts = [] {
    CharSet set;
    for (std::u32string_view w : kRolesOnSurnames) set.insert(w[0]);
    return set;
  }();
  if (start >= chars.size() || !firsts.contains(chars[start])) return false;
  const std::span<const char32_t> rest = chars.subspan(start);
  for (std::u32string_view w : kRolesOnSurnames)
    if (w.size() <= rest.size() && std::equal(w.begin(), w.end(), rest.begin())) return true;
  return false;
}

// Words that follow a name (今天, 一起, 马上 …) and whose first character could end a given name.
constexpr std::u32string_view kWordsAfterNames[] = {
    U"今天", U"明天", U"昨天", U"今年", U"明年", U"刚才", U"刚刚", U"正在", U"马上", U"一起",
    U"一直", U"一定", U"已经", U"上午", U"下午", U"晚上", U"早上", U"过来", U"可以", U"也是",
    U"也在", U"再次", U"太好", U"真的", U"主持", U"主动", U"答应", U"带着", U"会去", U"会来"};

bool word_after_name(char32_t last, char32_t next) {
  for (std::u32string_view w : kWordsAfterNames)
    if (w[0] == last && w[1] == next) return true;
  return false;
}

// The length of the surname that the name [start, end) begins with: two for a compound surname.
std::size_t surname_length(std::span<const char32_t> chars, std::size_t start, std::size_t end) {
  if (end - start < 2) return 1;
  for (std::string_view w : lexicon::surnames()) {
    const std::vector<char32_t> d = utf8::decode(w);
    if (d.size() != 2) break;  // the compound surnames head the list
    if (chars[start] == d[0] && chars[start + 1] == d[1]) return 2;
  }
  return 1;
}

// A surname character that is far more often an ordinary word's first character (和, 时, 能,
// 应 …): it starts a name only where something sets the name off from the word before it. 于,
// 付 and 费 are common surnames and have their own test of the character before them.
bool weak_surname(char32_t c) {
  return one_of(kAmbiguousSurnames, c) && c != U'于' && c != U'付' && c != U'费';
}

bool separator_char(char32_t ch) {
  return ch == U'：' || ch == U':' || utf8::is_space(ch);
}

// The last characters of the surnames (a title or polite word follows right after them).
const CharSet& surname_last_chars() {
  static const CharSet set = [] {
    CharSet s;
    for (const auto* list : {&lexicon::surnames(), &lexicon::common_surnames()})
      for (std::string_view w : *list) s.insert(utf8::decode(w).back());
    return s;
  }();
  return set;
}

// The first characters of the surnames (every name these patterns take begins with one).
const CharSet& surname_first_chars() {
  static const CharSet set = [] {
    CharSet s;
    for (std::string_view w : lexicon::surnames()) s.insert(utf8::decode(w).front());
    return s;
  }();
  return set;
}

constexpr std::string_view kPoliteWords = "先生|女士|小姐";
constexpr std::string_view kCommonTitles =
    "总|董|经理|师傅|律师|医生|老师|主任|局长|处长|科长|书记|工|警官|会计|大夫|教授|博士|姐|哥|"
    "先生|女士|小姐|同志|阿姨|法官|检察官";
constexpr std::string_view kTitles =
    "部长|行长|院长|校长|所长|镇长|乡长|厂长|站长|组长|队长|股长|馆长|护士长|主管|总监|老板|"
    "大姐|奶奶|爷爷|会长|社长|董事长|经理|主任|律师|医生|老师|师傅|大爷|大妈|大娘|主席|哥|姐";

// The words whose places the person patterns are tried near.
struct PersonWords {
  AnchorWords labels{kPersonLabels};
  AnchorWords roles{detail::cat({kRoleWords, "|", kContactVerbs})};
  AnchorWords objects{kContactObjects};
  AnchorWords polite{kPoliteWords};
  AnchorWords titles{detail::cat({kCommonTitles, "|", kTitles})};
};
const PersonWords& person_words() {
  static const PersonWords words;
  return words;
}

// Which anchor tests a character may begin, by bits over the BMP: one table look-up dismisses
// nearly every character of a text for all the passes at once. No word begins outside the BMP.
enum PersonLead : std::uint8_t {
  kLabelLead = 1,
  kRoleLead = 2,
  kObjectLead = 4,
  kPoliteLead = 8,
  kTitleLead = 16,  // a title word, or 老/小
};
const std::vector<std::uint8_t>& person_leads() {
  static const std::vector<std::uint8_t> leads = [] {
    std::vector<std::uint8_t> f(0x10000, 0);
    auto mark = [&f](std::string_view bar_list, std::uint8_t bit) {
      for (const std::u32string& w : detail::literal_words(bar_list))
        if (w.front() < 0x10000) f[w.front()] |= bit;
    };
    mark(kPersonLabels, kLabelLead);
    mark(kRoleWords, kRoleLead);
    mark(kContactVerbs, kRoleLead);
    mark(kContactObjects, kObjectLead);
    mark(kPoliteWords, kPoliteLead);
    mark(kCommonTitles, kTitleLead);
    mark(kTitles, kTitleLead);
    f[U'老'] |= kTitleLead;
    f[U'小'] |= kTitleLead;
    return f;
  }();
  return leads;
}

// The anchors of every person pass, found in one walk over the text.
struct PersonAnchors {
  std::vector<Anchor> labels, roles, contacts, polite, titles;
};

PersonAnchors person_anchors(const CharText& t) {
  const PersonWords& words = person_words();
  const std::vector<std::uint8_t>& leads = person_leads();
  const CharSet& surname_firsts = surname_first_chars();
  const CharSet& surname_ends = surname_last_chars();
  const auto& c = t.chars;
  const std::size_t n = c.size();
  PersonAnchors a;
  // Any character [：:\s] may take (a superset of the white space of the patterns).
  auto separator = [](char32_t ch) {
    return ch == U'：' || ch == U':' || ch <= 0x20 || ch == 0x85 || ch == 0xA0 || ch == 0x1680 || ch == 0x180E ||
           (ch >= 0x2000 && ch <= 0x205F) || ch == 0x3000;
  };
  // A labelled name begins right after the separators, with a surname: no surname starts with
  // a separator, so a word whose separators are not followed by a surname's first character
  // starts no match. Most role words are common and are dismissed so. A match starts with its
  // word. The separators after it are unbounded, so each window runs past the separators after
  // every word found there, then holds the four name characters and one more.
  auto labelled = [&](const AnchorWords& list, std::size_t i, std::vector<Anchor>& out) {
    std::size_t reach = 0;
    bool name_follows = false;
    list.each_at(c, i, [&](std::size_t length) {
      std::size_t k = i + length;
      while (k < n && separator(c[k])) ++k;
      reach = std::max(reach, k - i + 5);
      name_follows = name_follows || (k < n && surname_firsts.contains(c[k]));
    });
    if (name_follows) detail::add_anchor(out, i, reach);
  };
  // A name before a contact word starts two to five characters before the word.
  auto surname_before = [&](std::size_t i) {
    for (std::size_t d = 2; d <= 5 && d <= i; ++d)
      if (surname_firsts.contains(c[i - d])) return true;
    return false;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const char32_t ch = c[i];
    if (ch >= 0x10000) continue;
    const std::uint8_t lead = leads[ch];
    if (lead == 0) continue;
    if (lead & kLabelLead) labelled(words.labels, i, a.labels);
    if (lead & kRoleLead) labelled(words.roles, i, a.roles);
    if ((lead & kObjectLead) && words.objects.at(c, i) && surname_before(i)) detail::add_anchor(a.contacts, i, 16);
    // The polite word follows a surname of at most two characters; attempts read four.
    if ((lead & kPoliteLead) && words.polite.at(c, i) && i > 0 && surname_ends.contains(c[i - 1]))
      detail::add_anchor(a.polite, i, 6);
    // A title form starts with 老/小 and a surname, or with a surname whose last character
    // comes right before a title; surnames have at most two characters, and no attempt reads
    // more than five.
    if ((lead & kTitleLead) &&
        ((is_old_young(ch) && i + 1 < n && surname_firsts.contains(c[i + 1])) ||
         (words.titles.at(c, i) && i > 0 && surname_ends.contains(c[i - 1]))))
      detail::add_anchor(a.titles, i, 8);
  }
  return a;
}

// Labels, role words and contact verbs followed by a name.
void labelled_names(const CharText& t, const PersonAnchors& anchors, Spans& out) {
  static const Regex labels =
      Regex::builtin("(?:" + std::string(kPersonLabels) + ")[：:\\s]*(" + surname_group() +
                     name_chars() + "{1,2})");
  static const Regex roles = Regex::builtin(
      "(?:" + std::string(kRoleWords) + "|" + std::string(kContactVerbs) + ")[：:\\s]*((?:" +
      detail::joined_surname_alternation() + ")" + name_chars() + "{1,2})");
  for (const auto& [re, found_near] : {std::pair{&labels, &anchors.labels}, std::pair{&roles, &anchors.roles}}) {
    for (const RegexMatch& m : scan_near_anchors(*re, t, 0, *found_near)) {
      const auto [s, e] = chars_of(t, m, 1);
      // 用户名和口令, 验证签名时显示: a label that is the end of a longer word and runs into the
      // next word is no label before a name; and 和 straight after a label joins it to the next
      // word (签名和加密), while other surnames may follow it so (收件人向文晓). A colon sets a
      // name off either way (户名：和小红).
      if (const std::size_t w = chars_of(t, m).start; re == &labels && weak_surname(t.chars[s])) {
        const bool glued = w > 0 && utf8::is_han(t.chars[w - 1]);
        bool colon = false, separated = false;
        for (std::size_t k = s; k > w && separator_char(t.chars[k - 1]); --k) {
          separated = true;
          colon = colon || !utf8::is_space(t.chars[k - 1]);
        }
        if (!colon && (glued || (!separated && t.chars[s] == U'和')) && surname_length(t.chars, s, e) == 1)
          continue;
      }
      // 查找路径, 寻找单元文件, 呼叫中心: the verb is the end of another word.
      if (const std::size_t w = chars_of(t, m).start; w > 0 && re == &roles &&
          ((t.chars[w] == U'找' && one_of(U"查寻", t.chars[w - 1])) ||
           (t.chars[w] == U'叫' && one_of(U"呼喊尖鸣", t.chars[w - 1]))))
        continue;
      push_person(t.chars, out, s, e);
    }
  }
}

// Surname characters that end common words, with the characters those words begin with (有关,
// 任何, 打印, 进程, 正常, 字段, 容易, 背景, 选项, 单元, 级别, 相连, 语文, 音乐, 历史, 值班, 首席,
// 安全).
struct WordEnd {
  char32_t surname;
  std::u32string_view before;
};
constexpr WordEnd kWordEnds[] = {
    {U'关', U"有相无机海开攸过把难公通闯报玄"}, {U'何', U"任如为几奈若"},
    {U'印', U"打复排影盖刻烙手脚翻"},           {U'程', U"过进工课流日规章行全远编教历疗议方专启前里航射"},
    {U'常', U"正异非日经通平反照寻家无失"},     {U'段', U"字阶手片地路时分号网唱"},
    {U'易', U"容交贸简轻难不平变"},             {U'景', U"背风场前远全情光美夜街实布"},
    {U'项', U"事款选强弱各单多逐奖要"},         {U'元', U"单公美日欧港多纪状"},
    {U'别', U"类级区分特个性告识辨差离派"},     {U'连', U"相串牵接关"},
    // 语文老师, 音乐老师, 历史老师, 值班经理, 配班老师, 首席律师, 安全主管: a subject, a shift or
    // a field of work before a title.
    {U'文', U"语中英日法德韩俄作课散论"},       {U'乐', U"音快娱欢可"},
    {U'史', U"历文党病青"},                     {U'班', U"值加上下早晚夜跟领接交换轮配"},
    {U'席', U"首主出列缺"},                     {U'全', U"安完健齐保万"},
};

bool ends_word(char32_t surname, char32_t before) {
  for (const WordEnd& w : kWordEnds)
    if (w.surname == surname) return one_of(w.before, before);
  return false;
}

// Whether the contact word [from, to) after a name, when it is 在…路 / 在…号, ends on a
// place: 号 after a numeral (3号, 十号), a road word that is not the end of another word (括号,
// 引号, 拨号, 线路, 路径, 通道, 知道 are none).
bool place_after_name(const std::vector<char32_t>& c, std::size_t from, std::size_t to) {
  if (from < to && utf8::is_space(c[from])) ++from;
  if (from >= to || c[from] != U'在') return true;
  const char32_t last = c[to - 1];
  const char32_t before = c[to - 2];
  if (last == U'号')
    return utf8::is_ascii_digit(before) || one_of(U"一二三四五六七八九十百零〇两", before);
  if (last == U'路' && ((to < c.size() && c[to] == U'径') || one_of(U"线电网思道通", before)))
    return false;
  if (last == U'道' && one_of(U"通知频渠轨味管车隧街楼走过跑航坡弯赛行", before)) return false;
  return true;
}

// A name right before 的电话, 手机, 在…路 and the like.
void names_before_contacts(const CharText& t, const PersonAnchors& anchors, Spans& out) {
  static const Regex re = Regex::builtin(
      detail::cat({after_han("{2,4}", detail::cat({"\\s?(?:", kContactObjects, ")"})), "(",
                   surname_group(), name_chars(), "{1,2})\\s?(?:", kContactObjects, ")"}));
  // Each match ends with a contact word that starts at most five characters after the match
  // (two of surname, two of name, a blank); a look-ahead and a match read at most 15 characters.
  const auto& c = t.chars;
  for (const RegexMatch& m : scan_near_anchors(re, t, 5, anchors.contacts)) {
    auto [s, e] = chars_of(t, m, 1);
    // 请张伟: a three-character candidate whose second character is the surname.
    if (e - s == 3 && !lexicon::is_surname(c[s]) && lexicon::is_surname(c[s + 1])) ++s;
    // 可能少的信息, 相应组件的: the end of a word, not a name.
    if (s > 0 && utf8::is_han(c[s - 1]) && weak_surname(c[s])) continue;
    // 有关用户的信息, 进程数据的地址: the surname ends a word; 有关张伟的 names 张伟.
    if (s > 0 && ends_word(c[s], c[s - 1])) {
      if (e - s != 3 || !lexicon::is_surname(c[s + 1])) continue;
      ++s;
    }
    if (!place_after_name(c, e, chars_of(t, m).end)) continue;
    push_person(c, out, s, e);
  }
}

void polite_forms(const CharText& t, const PersonAnchors& anchors, Spans& out) {
  if (anchors.polite.empty()) return;  // the long surname pattern is built on first need
  static const Regex re =
      Regex::builtin(after_han("{1,2}", kPoliteWords) + surname_group() + "(?:先生|女士|小姐)");
  for (const RegexMatch& m : scan_near_anchors(re, t, 2, anchors.polite)) {
    const auto [s, e] = chars_of(t, m);
    add(out, s, e, Kind::Person);
  }
}

// 老王说, 小李的; 赵总, 王经理; 张部长. Group 1 is the surname of the 老/小 form.
void title_forms(const CharText& t, const PersonAnchors& anchors, Spans& out) {
  static const Regex re = Regex::builtin(detail::cat(
      {"(?:老|小)(", surname_group(),
       ")(?:[^\\p{Han}]|$|的|说|跟|在|来|去|那|这|也|都|让|叫|呢|吧|啊|负|帮|和|已|会|今|明|昨|再|刚|正|"
       "把|给|你|您|他|她|姐|哥)|",
       after_han("", kCommonTitles), "(?:", detail::alternation(lexicon::common_surnames()), ")(?:",
       kCommonTitles, ")|", after_han("{1,2}", kTitles), surname_group(), "(?:", kTitles, ")"}));
  const auto& c = t.chars;
  const std::size_t n = c.size();
  for (const RegexMatch& m : scan_near_anchors(re, t, 2, anchors.titles)) {
    const auto [s, m_end] = chars_of(t, m);
    const bool old_young = is_old_young(c[s]);
    // The character after 老X belongs to the match but not to the name; a two-character
    // surname belongs to the name whole.
    std::size_t end = old_young ? chars_of(t, m, 1).end : m_end;
    const char32_t prev = s > 0 ? c[s - 1] : U' ';
    const char32_t after = end < n ? c[end] : U' ';
    const char32_t sur = old_young ? c[s + 1] : c[s];
    const std::size_t rest_len = end - (s + 1);
    if (c[s] == U'任' && one_of(kOfficeHolderChars, prev)) continue;
    if (lexicon::glued_surname(c, s)) continue;
    if (!old_young && begins_with_role(c, s)) continue;
    // 任何总线, 进程会计, 字段总是: the surname is the end of a word, the title the next word's start.
    if (!old_young && s > 0 && ends_word(c[s], prev)) continue;
    if (one_of(kFunctionWordChars, sur)) continue;
    if (old_young && one_of(kOldYoungWordChars, sur)) continue;
    if (rest_len == 1) {
      const char32_t rest = c[s + 1];
      if (rest == U'总' && one_of(kAfterZongChars, after)) continue;
      if (rest == U'董' && after == U'事') continue;
      if (rest == U'工' && one_of(kAfterGongChars, after)) continue;
    }
    // 王小明: 小 and a surname after a surname are the middle of a full name.
    const std::size_t from = c[s] == U'小' && s > 0 && lexicon::is_surname(prev) &&
                                     !one_of(kAmbiguousSurnames, prev) && !lexicon::glued_surname(c, s - 1)
                                 ? s - 1
                                 : s;
    add(out, from, end, Kind::Person);
    if (old_young || rest_len == 0) continue;
    // 赵总、李总、张总: the same title after an enumeration comma names further people.
    const auto rest_begin = c.begin() + static_cast<std::ptrdiff_t>(s + 1);
    const auto rest_end = c.begin() + static_cast<std::ptrdiff_t>(end);
    while (end < n && c[end] == U'、' && end + 1 < n && utf8::is_han(c[end + 1]) &&
           end + 2 + rest_len <= n &&
           std::equal(rest_begin, rest_end, c.begin() + static_cast<std::ptrdiff_t>(end + 2))) {
      add(out, end + 1, end + 2 + rest_len, Kind::Person);
      end += 2 + rest_len;
    }
  }
}

}  // namespace

void push_person(std::span<const char32_t> chars, std::vector<Span>& spans, std::size_t start,
                 std::size_t end) {
  end = std::min(end, chars.size());
  if (start >= end) return;
  if (begins_with_role(chars, start)) return;
  const std::size_t surname = surname_length(chars, start, end);
  // 王某, 李某某, 欧阳某未到庭: a name that has already been hidden, whatever word follows it.
  if (end - start > surname && chars[start + surname] == U'某') {
    std::size_t k = start + surname;
    while (k < end && chars[k] == U'某') ++k;
    if (k == end || one_of(kMaskedNameStops, chars[k])) return;
  }
  // 李娜借, 李娜今天: the verb or the word after a two-character given name is not part of it.
  if (end - start == surname + 2 &&
      (one_of(kVerbsAfterNames, chars[end - 1]) ||
       (end < chars.size() && word_after_name(chars[end - 1], chars[end]))))
    --end;
  std::string name;
  for (std::size_t i = start; i < end; ++i) utf8::append(name, chars[i]);
  if (lexicon::begins_with_non_name(name)) return;
  if (begins_with_more_non_names(chars.subspan(start, end - start))) return;
  if (lexicon::glued_surname(chars, start)) return;
  if (end - start >= 2 && one_of(kAmbiguousSurnames, chars[start]) && one_of(kVerbChars, chars[start + 1]))
    return;
  add(spans, start, end, Kind::Person);
}

namespace detail {

const std::string& surname_alternation() {
  static const std::string joined = alternation(lexicon::surnames());
  return joined;
}

const std::string& joined_surname_alternation() {
  static const std::string joined = [] {
    std::vector<std::string_view> kept;
    for (std::string_view w : lexicon::surnames()) {
      const auto cs = utf8::decode(w);
      if (!(cs.size() == 1 && one_of(kAmbiguousSurnames, cs[0]))) kept.push_back(w);
    }
    return alternation(kept);
  }();
  return joined;
}

void persons(const CharText& t, Spans& out) {
  const PersonAnchors anchors = person_anchors(t);
  labelled_names(t, anchors, out);
  names_before_contacts(t, anchors, out);
  polite_forms(t, anchors, out);
  title_forms(t, anchors, out);
}

void masked_names(const CharText& t, Spans& out) {
  static constexpr std::string_view kRoles[] = {
      "原告",   "被告",   "上诉人", "申请人", "当事人",     "第三人", "受害人", "被害人",
      "患者",   "法定代表人", "负责人", "经营者", "委托代理人", "被告人", "罪犯"};
  struct Candidate {
    std::size_t start, end;
    std::string_view text;
  };
  const auto& c = t.chars;
  std::vector<Candidate> found;
  std::unordered_map<std::string_view, std::size_t> count;
  // The hiding character follows a surname of at most two characters; attempts read four.
  const auto anchors = anchors_at_chars(t, U"某*＊×", 6);
  if (anchors.empty()) return;  // the long surname pattern is built on first need
  static const Regex re =
      Regex::builtin(after_han("{1,2}", "[某*＊×]") + surname_group() + "[某*＊×][\\p{Han}]");
  const auto all = scan_near_anchors(re, t, 2, anchors);
  for (const RegexMatch& m : all) {
    const auto [s, e] = chars_of(t, m);
    if (one_of(kMaskedNameStops, c[e - 1])) continue;
    // 和某个数据库, 与某些用户: 某 and a measure word mean "some", no hidden name.
    if (c[e - 2] == U'某' && one_of(U"个些种位次项条件一类处", c[e - 1])) continue;
    if (e < c.size() && c[e] == U'某') continue;
    if (s > 0 && c[s - 1] == U'某') continue;
    found.push_back({s, e, m.str(t.text)});
    ++count[found.back().text];
  }
  for (const Candidate& k : found) {
    const std::string after = slice(t, k.end, k.end + 3);
    const std::string before = slice(t, k.start >= 6 ? k.start - 6 : 0, k.start);
    const bool gender = after.starts_with("，男") || after.starts_with("，女") ||
                        after.starts_with(",男") || after.starts_with(",女");
    const bool role = std::any_of(std::begin(kRoles), std::end(kRoles),
                                  [&](std::string_view r) { return before.ends_with(r); });
    if (gender || role || count[k.text] >= 2) add(out, k.start, k.end, Kind::Person);
  }
}

void dotted_names(const CharText& t, Spans& out) {
  static const Regex re = Regex::builtin(R"(\p{Han}{2,6}(?:[·•・]\p{Han}{2,8}){1,2})");
  const auto& c = t.chars;
  auto kept = [](char32_t ch) { return one_of(kNameDots, ch) || one_of(kTranslitChars, ch); };
  // The first dot comes after two to six characters; attempts read at most 24.
  const auto found = scan_near_anchors(re, t, 6, anchors_at_chars(t, kNameDots, 26));
  for (const RegexMatch& m : found) {
    auto [s, e] = chars_of(t, m);
    while (s < e && !kept(c[s])) ++s;
    while (e > s && !kept(c[e - 1])) --e;
    std::vector<std::size_t> part_lengths{0};
    std::size_t translit = 0, letters = 0;
    for (std::size_t i = s; i < e; ++i) {
      if (one_of(kNameDots, c[i])) {
        part_lengths.push_back(0);
        continue;
      }
      ++part_lengths.back();
      ++letters;
      translit += one_of(kTranslitChars, c[i]) ? 1 : 0;
    }
    if (part_lengths.size() < 2 ||
        std::any_of(part_lengths.begin(), part_lengths.end(), [](std::size_t n) { return n < 2; }))
      continue;
    if (translit * 10 >= letters * 8) add(out, s, e, Kind::Person);
  }
}

void meeting_lists(const CharText& t, Spans& out) {
  static const Regex line = Regex::builtin(
      "(?m)^[ \\t\\u{3000}]*(?:出[ \\t\\u{3000}]*席|列[ \\t\\u{3000}]*席|缺[ \\t\\u{3000}]*席|"
      "参[ \\t\\u{3000}]*加|主[ \\t\\u{3000}]*持|记[ \\t\\u{3000}]*录|参会人员|与会人员|出席人员|"
      "列席人员|缺席人员)[ \\t\\u{3000}]*[:：]([^\\n]*)");
  static const Regex name = Regex::builtin(
      "(?:^|[ \\t\\u{3000}、，,）)])(" + surname_group() +
      "\\p{Han}{1,2})(?:[（(]|[ \\t\\u{3000}、，,]|$)");
  for (auto sc = line.scan(t.text); auto m = sc.next();) {
    const ByteRange list = *m->group(1);
    const std::string_view rest = m->str(t.text, 1);
    for (std::size_t pos = 0; pos <= rest.size();) {
      const auto n = name.find(rest, pos);
      if (!n) break;
      const ByteRange g = *n->group(1);
      pos = g.end;
      if (lexicon::begins_with_non_name(n->str(rest, 1))) continue;
      const auto [s, e] = chars_of(t, ByteRange{list.begin + g.begin, list.begin + g.end});
      push_person(t.chars, out, s, e);
    }
  }
}

}  // namespace detail
}  // namespace varlo::rules
