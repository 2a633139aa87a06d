// The shared word lists and the word tests built on them.
#include "recognisers/lexicon.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace varlo::lexicon {
namespace {

#include "recognisers/lexicon_words.inc"

// Surname character → the characters before it that make an ordinary word with it.
struct Glue {
  char32_t surname;
  // A set of single characters, not a word: glued_surname looks up one preceding character in it.
  std::u32string_view before;
};
// One row per surname: glued_surname answers from the first row whose surname matches, so a second
// row for the same character would never be read.
constexpr Glue kGlued[] = {
    {U'习', U"学实练复见研演补"},
    {U'于', U"属对由关等至在用基免归限处便易善敢忠终过高低大小多少鉴出急乐勇苦陷位源取"},
    {U'付', U"支交应偿预垫给对拨兑托寄"},
    {U'单', U"订下买账清名表菜传简报保运"},
    {U'司', U"公上总分子母寿官"},
    {U'后', U"售之以最然前往背身随落午其此今日稍"},
    {U'周', U"每本上下这那一二三四五六七八九十两几0123456789"},
    {U'方', U"甲乙丙丁双对我他各多官地南北东西前后上下"},
    {U'计', U"会审设统估合共预总伙算"},
    {U'费', U"服务维用消经学运话车电水税缴收付免路房旅会师"},
};

// UTF-8 form of `c` (a decoded character, so never a surrogate) into `out`; answers its length.
std::size_t encode_into(char32_t c, char* out) {
  auto byte = [](char32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
  if (c < 0x80) {
    out[0] = byte(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = byte(0xC0 | (c >> 6));
    out[1] = byte(0x80 | (c & 0x3F));
    return 2;
  }
  // 于 (U+4E8E) takes this branch: 0xE0 | 4, 0x80 | 0x3A and 0x80 | 0x0E give the bytes E4 BA 8E.
  if (c < 0x10000) {
    out[0] = byte(0xE0 | (c >> 12));
    out[1] = byte(0x80 | ((c >> 6) & 0x3F));
    out[2] = byte(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (c >> 18));
  out[1] = byte(0x80 | ((c >> 12) & 0x3F));
  out[2] = byte(0x80 | ((c >> 6) & 0x3F));
  out[3] = byte(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

// The pieces are views into `literal`, so its characters must outlive the result.
std::vector<std::string_view> split_bar(std::string_view literal) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  // Each turn moves `pos` past the bar it found; without a bar, `end` is the size and `pos`
  // becomes size + 1, which ends the loop. "a||b" gives "a" and "b": at position 2 the bar is
  // found at once, so the empty piece is dropped.
  while (pos <= literal.size()) {
    const std::size_t bar = literal.find('|', pos);
    const std::size_t end = bar == std::string_view::npos ? literal.size() : bar;
    if (end > pos) out.push_back(literal.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

const std::vector<std::string_view>& provinces() {
  static const auto v = split_bar(kProvinces);
  return v;
}
const std::vector<std::string_view>& cities() {
  static const auto v = split_bar(kCities);
  return v;
}
const std::vector<std::string_view>& surnames() {
  static const auto v = split_bar(kSurnames);
  return v;
}
const std::vector<std::string_view>& common_surnames() {
  static const auto v = split_bar(kCommonSurnames);
  return v;
}
const std::vector<std::string_view>& non_name_words() {
  static const auto v = split_bar(kNonNameWords);
  return v;
}

// The returned view points into `buf`: it holds only while `buf` lives and until the next call
// that fills it.
std::string_view context_window(std::span<const char32_t> chars, std::size_t pos,
                                ContextBuffer& buf) {
  pos = std::min(pos, chars.size());
  const std::size_t from = pos > 24 ? pos - 24 : 0;
  char32_t kept[12];
  std::size_t n = 0;
  // Walks backwards from `pos`, so `kept` holds the nearest character first. White space uses up
  // the 24-character reach but not the 12 places.
  for (std::size_t i = pos; i > from && n < 12; --i)
    if (!utf8::is_space(chars[i - 1])) kept[n++] = chars[i - 1];
  std::size_t len = 0;
  // Reads `kept` from its end to restore text order. Twelve characters of at most four bytes fill
  // no more than the 48 bytes of the buffer.
  for (std::size_t k = n; k > 0; --k) len += encode_into(kept[k - 1], buf.data() + len);
  return std::string_view(buf.data(), len);
}

bool window_has(std::string_view window, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view w) {
    // An empty word would be found in every window, so it is passed over.
    return !w.empty() && window.find(w) != std::string_view::npos;
  });
}

bool context_has(std::span<const char32_t> chars, std::size_t pos,
                 std::span<const std::string_view> words) {
  ContextBuffer buf;
  return window_has(context_window(chars, pos, buf), words);
}

bool starts_with_place(std::string_view text) {
  auto starts = [text](std::string_view w) { return text.starts_with(w); };
  return std::any_of(provinces().begin(), provinces().end(), starts) ||
         std::any_of(cities().begin(), cities().end(), starts);
}

bool is_surname(char32_t c) {
  static const std::u32string singles = [] {
    std::u32string s;
    for (std::string_view w : surnames()) {
      const auto cs = utf8::decode(w);
      // Surnames of two characters are left out, since a single character cannot equal them.
      if (cs.size() == 1) s.push_back(cs[0]);
    }
    return s;
  }();
  return singles.find(c) != std::u32string::npos;
}

// For 公司 with `pos` at 司, the row of 司 holds 公, so the answer is true. The first character of a
// text has nothing before it and is never glued.
bool glued_surname(std::span<const char32_t> chars, std::size_t pos) {
  if (pos == 0 || pos >= chars.size()) return false;
  for (const Glue& g : kGlued)
    if (g.surname == chars[pos]) return g.before.find(chars[pos - 1]) != std::u32string_view::npos;
  return false;
}

bool begins_with_non_name(std::string_view text) {
  // Names are checked by the thousand: the words are grouped by their first two bytes, so that
  // a test compares only the few words that can begin the text.
  struct Keyed {
    std::uint16_t key;
    std::string_view word;
  };
  // Reads two bytes, so callers must check the length first. The casts to unsigned keep bytes from
  // 0x80 up from being sign-extended into the key.
  auto key = [](std::string_view s) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(s[0]) << 8 | static_cast<unsigned char>(s[1]));
  };
  struct Index {
    std::vector<Keyed> keyed;          // words of two bytes or more, by key
    std::vector<std::string_view> short_words;
  };
  static const Index index = [&] {
    Index ix;
    for (std::string_view w : non_name_words()) {
      if (w.size() >= 2) ix.keyed.push_back({key(w), w});
      else ix.short_words.push_back(w);
    }
    // The binary search below needs this order by key.
    std::stable_sort(ix.keyed.begin(), ix.keyed.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    return ix;
  }();
  auto starts = [text](std::string_view w) { return text.starts_with(w); };
  // Words under two bytes have no key and are tried one by one, before the length test, so that a
  // one-byte text can still match them.
  if (std::any_of(index.short_words.begin(), index.short_words.end(), starts)) return true;
  if (text.size() < 2) return false;
  const std::uint16_t k = key(text);
  // Finds the first word with the text's key; its equals follow directly. A Chinese character
  // takes three bytes in UTF-8, so different first characters can share a key and the whole word
  // must still be compared.
  auto it = std::lower_bound(index.keyed.begin(), index.keyed.end(), k,
                             [](const Keyed& a, std::uint16_t v) { return a.key < v; });
  for (; it != index.keyed.end() && it->key == k; ++it)
    if (starts(it->word)) return true;
  return false;
}

}  // namespace varlo::lexicon
