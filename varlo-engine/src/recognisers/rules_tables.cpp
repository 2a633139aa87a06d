// Tables in plain text: cells typed by their column header (tab, pipe and comma tables) and
// blank-separated rosters with a number and a name column.
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <initializer_list>

#include "recognisers/rules_anchored.h"
#include "recognisers/rules_internal.h"

namespace varlo::rules {
namespace {

#include "recognisers/rules_words.inc"

using detail::add;
using detail::Spans;
using utf8::one_of;

using Words = std::initializer_list<std::string_view>;

// Finds substrings, not whole words: the header "身份证号码" contains "身份证". An empty word list gives
// false.
bool contains_any(std::string_view text, Words words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}
bool contains_any(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}
bool contains_any_of(std::string_view text, const std::vector<std::string_view>& words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}
// The column word lists, split once: the roster scan asks for every blank-separated token.
const std::vector<std::string_view>& person_columns() {
  // Built on the first call and then shared by reference, so table_persons can ask for it at every
  // token without splitting the list again.
  static const std::vector<std::string_view> words = lexicon::split_bar(kPersonColumns);
  return words;
}
// The first characters of the person column words: a token holds a column word only if it
// holds one of them.
const detail::CharSet& person_column_firsts() {
  static const detail::CharSet set = [] {
    detail::CharSet s;
    // front() needs a word with at least one character, so the list must not hold empty pieces.
    for (std::string_view w : person_columns()) s.insert(utf8::decode(w).front());
    return s;
  }();
  return set;
}
const std::vector<std::string_view>& money_columns() {
  static const std::vector<std::string_view> words = lexicon::split_bar(kMoneyColumns);
  return words;
}

constexpr std::u32string_view kMaskChars = U"*＊×";
// Besides digits and signs this holds the blank and the characters of words such as 退款, so a cell
// like "退款 50元" still counts as an amount.
constexpr std::u32string_view kMoneyChars = U"0123456789¥￥$.,，元- 退款赔付";
constexpr std::u32string_view kCurrencySigns = U"¥￥$";

using Chars = std::u32string_view;

std::string utf8_of(Chars s) {
  std::string out;
  for (char32_t c : s) utf8::append(out, c);
  return out;
}

// Counts ASCII letters and digits only, so blanks and hyphens that group a number do not make it
// look longer.
std::size_t alnum_count(Chars s) {
  return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), utf8::is_ascii_alnum));
}

// A cell of a line: where it starts in the line and how many characters it has.
struct Cell {
  std::size_t start, length;
};

// The loop runs one step past the last character to close the last cell. "a⇥⇥b" with two tabs
// gives three cells, the middle one {2, 0}: empty cells are kept because a cell's index is its
// column number.
std::vector<Cell> tab_cells(Chars line) {
  std::vector<Cell> cells;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || line[i] == U'\t') {
      cells.push_back({from, i - from});
      from = i + 1;
    }
  }
  return cells;
}

std::vector<Cell> pipe_cells(Chars line) {
  std::vector<Cell> cells;
  std::size_t i = 0;
  while (i < line.size() && utf8::is_space(line[i])) ++i;
  // A pipe at the start of the line is a border, not a separator; without this step each row would
  // open with an empty cell.
  if (i < line.size() && line[i] == U'|') ++i;
  std::size_t from = i;
  for (; i < line.size(); ++i) {
    if (line[i] == U'|') {
      cells.push_back({from, i - from});
      from = i + 1;
    }
  }
  // What follows the last pipe is a cell only if it holds more than white space, so a closing
  // border adds no empty column. `from` is at most line.size(), where substr still gives an empty
  // view.
  const Chars last = line.substr(from);
  if (std::any_of(last.begin(), last.end(), [](char32_t c) { return !utf8::is_space(c); }))
    cells.push_back({from, last.size()});
  return cells;
}

// A comma between double quotes does not separate, and a pair of quotes around a whole cell is
// left out of it. The line "a,b",c with its first cell quoted gives {1, 3} and {6, 1}. After a
// quote that is never closed, the rest of the line is one cell.
std::vector<Cell> comma_cells(Chars line) {
  std::vector<Cell> cells;
  bool quoted = false;
  std::size_t from = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] == U'"') quoted = !quoted;
    if (i == line.size() || (line[i] == U',' && !quoted)) {
      Cell c{from, i - from};
      // The length test keeps a cell made of one quote from counting as both the opening and the
      // closing one, which would make c.length - 2 wrap around.
      if (c.length >= 2 && line[c.start] == U'"' && line[c.start + c.length - 1] == U'"')
        c = {c.start + 1, c.length - 2};
      cells.push_back(c);
      from = i + 1;
    }
  }
  return cells;
}

// The first position from `i` whose character is `limit` or below, or the end: most characters
// of a text are above the line breaks, tabs and commas that the line scans look for.
std::size_t skip_above(Chars s, std::size_t i, char32_t limit) {
  const char32_t* p = s.data();
  // Four characters are settled by one comparison of their smallest. A block that holds a hit is
  // left to the second loop, which finds the exact position and also handles the last three or
  // fewer characters.
  const std::size_t n = s.size();
  while (i + 4 <= n && std::min({p[i], p[i + 1], p[i + 2], p[i + 3]}) > limit) i += 4;
  while (i < n && p[i] > limit) ++i;
  return i;
}

// `leading` receives the number of characters dropped at the front, which the caller adds to get
// back to positions in the text. For a cell of nothing but white space it is the cell's whole
// length and the result is empty.
Chars trim(Chars s, std::size_t* leading = nullptr) {
  std::size_t b = 0, e = s.size();
  while (b < e && utf8::is_space(s[b])) ++b;
  while (e > b && utf8::is_space(s[e - 1])) --e;
  if (leading) *leading = b;
  return s.substr(b, e - b);
}

// Marks a cell as data, which a header row must not contain. "1,200.50" and "2023-01-05" are
// numeric, and so is a lone "-"; an empty cell is not, so a header may have untitled columns.
bool numeric_cell(Chars cell) {
  const Chars t = trim(cell);
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char32_t c) {
    return utf8::is_ascii_digit(c) || c == U',' || c == U'-' || c == U'.' || c == U'，';
  });
}

// Two to four characters, a Han character first, at least one mask character after it and nothing
// but Han and mask characters: "张*" and "张*三" pass, "**" and "张三" do not. The length test comes
// first because cell[0] is read next.
bool masked_name(Chars cell) {
  return cell.size() >= 2 && cell.size() <= 4 && utf8::is_han(cell[0]) &&
         std::any_of(cell.begin() + 1, cell.end(), [](char32_t c) { return one_of(kMaskChars, c); }) &&
         std::all_of(cell.begin(), cell.end(),
                     [](char32_t c) { return utf8::is_han(c) || one_of(kMaskChars, c); });
}

// John Smith, O'Neil, Jean-Luc: every blank-separated word capitalised.
bool english_name(Chars cell) {
  std::size_t from = 0;
  for (std::size_t i = 0; i <= cell.size(); ++i) {
    if (i < cell.size() && cell[i] != U' ') continue;
    const Chars word = cell.substr(from, i - from);
    // Two blanks in a row, a blank at either end or an empty cell give an empty word, which
    // rejects the cell before word[0] is read.
    if (word.empty() || word[0] < U'A' || word[0] > U'Z') return false;
    for (char32_t c : word.substr(1))
      if (!((c >= U'a' && c <= U'z') || c == U'\'' || c == U'-')) return false;
    from = i + 1;
  }
  return true;
}

bool dotted(Chars cell) { return cell.find_first_of(U"·•") != Chars::npos; }

// Expects a trimmed cell and tries the masked form, then the English form, then the Han form. The
// column title is the main evidence, so no surname is asked for.
bool person_cell(Chars cell) {
  if (masked_name(cell)) return true;
  const auto blanks = std::count(cell.begin(), cell.end(), U' ');
  // At most two blanks, so at most three words, in 30 characters or fewer.
  if (blanks < 3 && cell.size() < 31 && english_name(cell)) return true;
  // Two to six characters is the usual limit; a cell with a middle dot may have up to 16, as
  // transliterated names run longer. Either way only Han characters and dots are allowed, and a
  // cell that begins with a listed non-name word is refused.
  if ((cell.size() >= 2 && cell.size() <= 6) || (cell.size() < 17 && dotted(cell))) {
    return std::all_of(cell.begin(), cell.end(),
                       [](char32_t c) { return utf8::is_han(c) || c == U'·' || c == U'•'; }) &&
           !lexicon::begins_with_non_name(utf8_of(cell));
  }
  return false;
}

// The span of a cell under a column of kind `kind`, relative to the trimmed cell, or none.
struct Found {
  std::size_t skip;  // characters of the trimmed cell left out at its start
  Kind kind;
};
// The header only proposes a kind; the cell must also look like it, so that dashes and remarks in
// a column are not reported. The cell must be trimmed already, and an empty one gives none for
// each kind. The kind returned can differ from the column's, as for phones.
std::optional<Found> typed_cell(Kind kind, Chars cell) {
  const std::size_t n = cell.size();
  switch (kind) {
    case Kind::Person:
      if (person_cell(cell)) return Found{0, kind};
      return std::nullopt;
    case Kind::Email:
      if (cell.find(U'@') != Chars::npos) return Found{0, kind};
      return std::nullopt;
    case Kind::Address:
      if (n >= 4) return Found{0, kind};
      return std::nullopt;
    case Kind::Ethnicity:
      // The lower bound also keeps back() from being called on an empty cell.
      if (n >= 2 && n <= 6 && cell.back() == U'族') return Found{0, kind};
      return std::nullopt;
    case Kind::Money: {
      const bool digit = std::any_of(cell.begin(), cell.end(), utf8::is_ascii_digit);
      // An amount of zero, such as "0.00", has no digit from 1 to 9 and is not reported.
      const bool nonzero =
          std::any_of(cell.begin(), cell.end(), [](char32_t c) { return c >= U'1' && c <= U'9'; });
      const bool all = std::all_of(cell.begin(), cell.end(), [](char32_t c) { return one_of(kMoneyChars, c); });
      if (!digit || !nonzero || !all) return std::nullopt;
      // Moves the start to the first digit or currency sign: "退款￥50" gives 2, so the span is
      // "￥50". A leading minus is left out the same way. The loop stops before the end because a
      // digit is known to be there.
      std::size_t k = 0;
      while (k < n && !utf8::is_ascii_digit(cell[k]) && !one_of(kCurrencySigns, cell[k])) ++k;
      return Found{k, kind};
    }
    case Kind::Phone: {
      const std::size_t digits = alnum_count(cell);
      // More than four characters must be letters or digits, which also means that the search for
      // the first one below succeeds and *first may be read.
      if (digits <= 4) return std::nullopt;
      const auto first = std::find_if(cell.begin(), cell.end(), utf8::is_ascii_alnum);
      // Eleven characters starting with 1 make a mobile number. "010-12345678" has eleven as well
      // but starts with 0, so it becomes a Landline.
      return Found{0, digits == 11 && *first == U'1' ? Kind::Phone : Kind::Landline};
    }
    default:
      // Identity, card and other numbers share this test: five or more ASCII letters or digits.
      // Blanks and hyphens between them stay in the span.
      if (alnum_count(cell) > 4) return Found{0, kind};
      return std::nullopt;
  }
}

// Tokens of a roster line: runs of characters other than tab, line break, blank and U+3000.
struct Token {
  // Position in the whole text, not in the line, so a token's span can be added without
  // conversion.
  std::size_t start;
  Chars text;
};

// Compares the whole token, unlike contains_any: a token such as "编号表" does not count as "编号".
bool exactly_one_of(Chars token, std::initializer_list<Chars> words) {
  return std::find(words.begin(), words.end(), token) != words.end();
}

}  // namespace

namespace {

// The words that give a column its kind, tried in this order (each with the words that overrule it).
constexpr auto kIdColumns = std::to_array<std::string_view>({"身份证", "证件号", "身份号码"});
constexpr auto kSocialColumns = std::to_array<std::string_view>({"社保", "医保卡", "医保号", "社会保障号"});
// Such titles name contributions or amounts rather than a card number. A hit does not end the
// search in col_kind: the title goes on to the later lists and can still become Money.
constexpr auto kNotSocial = std::to_array<std::string_view>({"部分", "基数", "单位", "个人)", "个人）", "缴", "金额", "费"});
// These titles also contain "账号" or "账户", so they have to be tried before the bank card words;
// "公积金账号" would otherwise be a BankCard.
constexpr auto kFundColumns = std::to_array<std::string_view>({"公积金账号", "公积金个人账号", "公积金账户"});
constexpr auto kCardColumns = std::to_array<std::string_view>({"银行卡", "账号", "卡号", "帐号", "账户"});
// "会员卡号" contains "卡号" from the list above. This word makes col_kind pass over BankCard, and the
// title then reaches the member words and becomes OtherId.
constexpr auto kNotCard = std::to_array<std::string_view>({"会员卡", "会员号"});
constexpr auto kPhoneColumns = std::to_array<std::string_view>({"手机", "电话", "联系方式", "联系电话"});
constexpr auto kEmailColumns = std::to_array<std::string_view>({"邮箱", "Email", "email", "E-mail"});
constexpr auto kAddressColumns = std::to_array<std::string_view>({"地址", "住址", "住所", "家庭住址"});
constexpr auto kNumberColumns = std::to_array<std::string_view>({"学号", "工号", "考号", "考生号"});
constexpr auto kRecordColumns = std::to_array<std::string_view>({"学籍号", "准考证", "证书编号", "车牌", "订单号", "运单号", "快递单号", "物流单号"});
constexpr auto kMemberColumns = std::to_array<std::string_view>({"会员卡号", "会员号", "微信号", "病历号", "住院号", "门诊号", "病案号", "保单号"});
constexpr auto kContractColumns = std::to_array<std::string_view>({"合同编号", "工单号", "售后单号"});
// Compared with the whole title, not searched for inside it.
constexpr std::string_view kEthnicityColumn = "民族";
// A date, share, count or remark column can have a money word in its title without holding
// amounts.
constexpr auto kNotMoney = std::to_array<std::string_view>({"日期", "时间", "比例", "%", "人数", "数量", "说明", "备注", "方式", "类型", "原因"});
// A hit here ends the search without a kind, as a title with one of these words is about an
// organisation or a label rather than a person.
constexpr auto kNotPerson = std::to_array<std::string_view>({"单位", "公司", "名称", "昵称", "部门"});

// The first characters of every word that gives a column a kind: a header cell without any of
// them has none.
const detail::CharSet& column_word_firsts() {
  // Each list that col_kind consults has to be added here too. tab_tables does not call col_kind
  // for a cell without one of these characters, so the words of a list left out would go
  // unnoticed.
  static const detail::CharSet set = [] {
    detail::CharSet s;
    const auto add_words = [&s](const auto& words) {
      for (std::string_view w : words) s.insert(utf8::decode(w).front());
    };
    add_words(kIdColumns);
    add_words(kSocialColumns);
    add_words(kFundColumns);
    add_words(kCardColumns);
    add_words(kPhoneColumns);
    add_words(kEmailColumns);
    add_words(kAddressColumns);
    add_words(kNumberColumns);
    add_words(kRecordColumns);
    add_words(kMemberColumns);
    add_words(kContractColumns);
    s.insert(utf8::decode(kEthnicityColumn).front());
    add_words(money_columns());
    add_words(person_columns());
    return s;
  }();
  return set;
}

}  // namespace

namespace {

// Which of the column word lists may occur in a header: bit k when one of its characters begins
// a word of list k. Most headers hold the first character of a few lists at most.
enum ColumnList : std::uint8_t { kIdList, kSocialList, kFundList, kCardList, kPhoneList,
                                 kEmailList, kAddressList, kNumberList, kRecordList, kMemberList,
                                 kContractList, kMoneyList, kPersonList };
// Returns the union of the bits of all characters in the header. A clear bit proves that no word
// of that list occurs, since the word would bring its first character along; a set bit only says
// that the search is worth making. "手机" sets the phone bit through 手, for instance.
std::uint16_t column_lists_in(std::string_view h) {
  static const std::vector<std::uint16_t> kListsOf = [] {
    // One entry for each character of the basic plane, 128 KiB in all, so that a lookup is a plain
    // index. The thirteen lists fit into the sixteen bits.
    std::vector<std::uint16_t> of(0x10000);
    const auto add_words = [&of](const auto& words, ColumnList k) {
      for (std::string_view w : words) {
        const char32_t c = utf8::decode(w).front();
        if (c < 0x10000) of[c] |= static_cast<std::uint16_t>(1u << k);
      }
    };
    add_words(kIdColumns, kIdList);
    add_words(kSocialColumns, kSocialList);
    add_words(kFundColumns, kFundList);
    add_words(kCardColumns, kCardList);
    add_words(kPhoneColumns, kPhoneList);
    add_words(kEmailColumns, kEmailList);
    add_words(kAddressColumns, kAddressList);
    add_words(kNumberColumns, kNumberList);
    add_words(kRecordColumns, kRecordList);
    add_words(kMemberColumns, kMemberList);
    add_words(kContractColumns, kContractList);
    add_words(money_columns(), kMoneyList);
    add_words(person_columns(), kPersonList);
    return of;
  }();
  std::uint16_t lists = 0;
  // decode_at writes the byte length of the character to len, and the loop steps by it.
  for (std::size_t i = 0, len = 0; i < h.size(); i += len) {
    const char32_t c = utf8::decode_at(h, i, len);
    // A word beginning beyond the basic plane would be in every list.
    lists |= c < 0x10000 ? kListsOf[c] : static_cast<std::uint16_t>(0xFFFF);
  }
  return lists;
}

}  // namespace

// The first test that succeeds decides, so the order is part of the meaning: "联系电话及地址" holds a
// phone and an address word and becomes Phone. The person words come last, after each more
// specific kind has had its turn.
std::optional<Kind> col_kind(std::string_view header) {
  const std::string_view h = utf8::trim(header);
  // A title longer than 20 characters is taken for a sentence; 20 is still allowed. The count is
  // in characters, not bytes.
  if (h.empty() || utf8::count(h) > 20) return std::nullopt;
  const std::uint16_t lists = column_lists_in(h);
  // Tests the bit first, so the word search runs only for lists that can match.
  const auto has = [&](ColumnList k, const auto& words) {
    return ((lists >> k) & 1u) && contains_any(h, words);
  };
  if (has(kIdList, kIdColumns)) return Kind::IdNumber;
  if (has(kSocialList, kSocialColumns) && !contains_any(h, kNotSocial)) return Kind::SocialCard;
  if (has(kFundList, kFundColumns)) return Kind::OtherId;
  if (has(kCardList, kCardColumns) && !contains_any(h, kNotCard)) return Kind::BankCard;
  if (has(kPhoneList, kPhoneColumns)) return Kind::Phone;
  if (has(kEmailList, kEmailColumns)) return Kind::Email;
  if (has(kAddressList, kAddressColumns)) return Kind::Address;
  if (has(kNumberList, kNumberColumns)) return Kind::OtherId;
  if (has(kRecordList, kRecordColumns)) return Kind::OtherId;
  if (has(kMemberList, kMemberColumns)) return Kind::OtherId;
  if (has(kContractList, kContractColumns)) return Kind::OtherId;
  if (h == kEthnicityColumn) return Kind::Ethnicity;
  if (((lists >> kMoneyList) & 1u) && contains_any_of(h, money_columns()) &&
      !contains_any(h, kNotMoney))
    return Kind::Money;
  if (((lists >> kPersonList) & 1u) && contains_any_of(h, person_columns())) {
    if (contains_any(h, kNotPerson)) return std::nullopt;
    return Kind::Person;
  }
  return std::nullopt;
}

// Goes through the text line by line in one of two states. Outside a table it looks for a header
// row and keeps the kind of each column; inside, it types each row's cells by those kinds. A table
// lasts until a line splits into fewer than two cells, and until then no row is tried as a new
// header.
void tab_tables(const CharText& text, std::vector<Span>& out) {
  const Chars all(text.chars.data(), text.chars.size());
  std::vector<std::optional<Kind>> header;
  bool in_table = false;
  char32_t delim = 0;
  bool after_header = false;
  // The bound includes all.size(), so a last line without a line break is handled like the others;
  // line_start then becomes all.size() + 1 and the loop ends.
  for (std::size_t line_start = 0; line_start <= all.size();) {
    // One pass finds the end of the line and counts what the delimiter tests below ask for;
    // separate searches went over every line of the text several times.
    std::size_t nl = line_start;
    bool tab = false;
    std::size_t commas = 0;
    for (; nl < all.size(); ++nl) {
      // Tab, line break and comma are the three sought, and the comma has the highest code. Other
      // characters up to it, such as the blank, stop the skip too and are simply counted as
      // nothing.
      nl = skip_above(all, nl, U',');  // beyond all three
      if (nl == all.size()) break;
      const char32_t c = all[nl];
      if (c == U'\n') break;
      tab = tab || c == U'\t';
      commas += c == U',' ? 1 : 0;
    }
    const Chars line = all.substr(line_start, nl - line_start);
    // The spans below need the start of this line, while line_start already moves on so that each
    // `continue` leads to the next line.
    const std::size_t this_start = line_start;
    line_start = nl + 1;

    char32_t d = 0;
    if (in_table) {
      // Inside a table only the header's delimiter counts. A line without it leaves d at 0, gets
      // no cells and so ends the table.
      if (line.find(delim) != Chars::npos) d = delim;
    } else if (tab) {
      d = U'\t';
    } else if (const Chars t = trim(line);
               t.starts_with(U'|') && std::count(line.begin(), line.end(), U'|') > 2) {
      d = U'|';
    } else if (commas >= 3 && line.find(U'，') == Chars::npos) {
      // Commas are also common in prose, so three are needed, and a full-width comma anywhere
      // rules the line out.
      d = U',';
    }
    const std::vector<Cell> cells = d == U'\t'   ? tab_cells(line)
                                    : d == U'|' ? pipe_cells(line)
                                    : d == U',' ? comma_cells(line)
                                                : std::vector<Cell>{};
    if (cells.size() < 2) {
      // One line of at most 12 characters directly below the header, such as an empty one, does
      // not end the table. after_header is cleared right after, so a second one does.
      if (!(line.size() < 13 && after_header)) {
        in_table = false;
        header.clear();
      }
      after_header = false;
      continue;
    }
    // Skipped before after_header is cleared, so a short line is still allowed below this row.
    if (d == U'|' && std::all_of(line.begin(), line.end(), [](char32_t c) {
          return c == U'\t' || c == U' ' || c == U'-' || c == U':' || c == U'|';
        }))
      continue;  // the separator row under a header
    if (!in_table) {
      const detail::CharSet& firsts = column_word_firsts();
      std::vector<std::optional<Kind>> kinds;
      bool ok = true;
      for (const Cell& c : cells) {
        const Chars cell = line.substr(c.start, c.length);
        // One numeric or overlong cell disqualifies the row as a header. The loop still goes on,
        // because `kinds` needs one entry for each cell.
        ok = ok && !numeric_cell(cell) && cell.size() <= 20;
        const bool worded = std::any_of(cell.begin(), cell.end(),
                                        [&](char32_t ch) { return firsts.contains(ch); });
        // A column without a known kind is stored as nullopt, which keeps header[i] in step with
        // cells[i].
        kinds.push_back(worded ? col_kind(utf8_of(cell)) : std::nullopt);
      }
      const auto typed = std::count_if(kinds.begin(), kinds.end(), [](auto k) { return k.has_value(); });
      // Comma lines need two columns of a known kind, as a sentence can easily contain one column
      // word; for tabs and pipes one is enough.
      if (ok && typed >= (d == U',' ? 2 : 1)) {
        header = std::move(kinds);
        in_table = true;
        delim = d;
        after_header = true;
      }
      continue;
    }
    after_header = false;
    // Rows may be shorter or longer than the header: cells beyond it have no kind and are ignored.
    for (std::size_t i = 0; i < cells.size() && i < header.size(); ++i) {
      if (!header[i]) continue;
      std::size_t c0 = 0;
      const Chars cell = trim(line.substr(cells[i].start, cells[i].length), &c0);
      if (auto f = typed_cell(*header[i], cell)) {
        // Adds up three offsets. With the line at 100, the cell at 3 and one blank trimmed, base
        // is 104; for "退款￥50" the skip of 2 gives the span 106 to 109, end exclusive.
        const std::size_t base = this_start + cells[i].start + c0;
        add(out, base + f->skip, base + cell.size(), f->kind);
      }
    }
  }
}

// Handles lists whose columns are separated by blanks, matching a column by the index of its token
// in the header, not by its position in the line. Tokens are collected up to the line break, and
// then the line is judged as a header or as a row.
void table_persons(const CharText& text, std::vector<Span>& out) {
  const Chars all(text.chars.data(), text.chars.size());
  std::vector<std::size_t> name_columns;
  bool roster = false;
  bool id_column = false;
  std::vector<Token> tokens;
  auto separator = [](char32_t c) {
    return c <= U' ' ? c == U'\t' || c == U'\n' || c == U' ' : c == U'\u3000';
  };
  const detail::CharSet& column_firsts = person_column_firsts();
  bool line_start = true;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (line_start && !roster) {
      // Before the first roster header, a line without the first character of a person column
      // word can neither start a roster nor be a row: it is passed over without tokens.
      std::size_t j = i;
      while (j < all.size() && all[j] != U'\n' && !column_firsts.contains(all[j])) ++j;
      // Jumping to the line break ends the line with no tokens. If a column character was found, i
      // stays at the start of the line, as the tokens before it are needed to recognise the
      // header.
      if (j == all.size() || all[j] == U'\n') i = j;
    }
    line_start = false;
    if (i < all.size() && all[i] != U'\n') {
      if (separator(all[i])) continue;
      std::size_t j = i;
      while (j < all.size() && !separator(all[j])) ++j;
      tokens.push_back({i, all.substr(i, j - i)});
      // The loop's own increment then lands on the separator, which may be the line break that
      // closes this line and must not be skipped.
      i = j - 1;
      continue;
    }
    // End of a line (the text counts as ending with a line break).
    std::vector<std::size_t> names;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      const Chars tok = tokens[k].text;
      // Every column word has two characters or more, none of them ASCII.
      if (tok.size() > 10 || tok.size() < 2 ||
          std::all_of(tok.begin(), tok.end(), [](char32_t c) { return c < 0x80; }) ||
          std::none_of(tok.begin(), tok.end(), [&](char32_t c) { return column_firsts.contains(c); }))
        continue;
      const std::string s = utf8_of(tok);
      // A title that also mentions 身份证 or 电话 heads a column of numbers, even if it contains a
      // person word.
      if (contains_any_of(s, person_columns()) && !contains_any(s, {"身份证", "电话"}))
        names.push_back(k);
    }
    const bool numbered = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
      return exactly_one_of(t.text, {U"序", U"号", U"序号", U"编号"});
    });
    const bool id_first =
        !tokens.empty() &&
        exactly_one_of(tokens[0].text, {U"准考证号", U"证书编号", U"证件号", U"学号", U"工号", U"考号", U"编号"});
    // A header needs three tokens, a name column and a number column, so a sentence that merely
    // mentions a person word does not start a roster.
    if (tokens.size() > 2 && !names.empty() && (numbered || id_first)) {
      // Stays set for the rest of the text. A later header replaces the columns, and lines that do
      // not begin with a number are passed over.
      roster = true;
      name_columns = std::move(names);
      id_column = id_first;
    } else if (roster && !tokens.empty() &&
               std::all_of(tokens[0].text.begin(), tokens[0].text.end(), utf8::is_ascii_digit)) {
      // Only numbers of six digits or more are reported, which leaves out running numbers such as
      // 1, 2, 3.
      if (id_column && tokens[0].text.size() > 5)
        add(out, tokens[0].start, tokens[0].start + tokens[0].text.size(), Kind::OtherId);
      for (std::size_t k : name_columns) {
        // A row can have fewer tokens than the header.
        if (k >= tokens.size()) continue;
        const Chars tok = tokens[k].text;
        if (tok.size() >= 2 && tok.size() <= 5 &&
            std::all_of(tok.begin(), tok.end(), [](char32_t c) { return utf8::is_han(c) || c == U'·'; }) &&
            !lexicon::begins_with_non_name(utf8_of(tok)))
          add(out, tokens[k].start, tokens[k].start + tok.size(), Kind::Person);
      }
    }
    tokens.clear();
    line_start = true;
  }
}

}  // namespace varlo::rules
