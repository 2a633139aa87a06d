/*
 * Turns an original text of a given kind into masked text and remembers the answer for the next
 * time. Mapping::placeholder is the way in: it tries the user replacements, then the forward
 * cache, and then makes a new text in the current style. Placeholder texts and user replacements
 * also go into entries, the table that restoring reads, and rebuild derives forward and the
 * counters from it. The JSON functions carry entries, custom and style; the other tables are not
 * stored.
 */
#include "core/mapping.h"

#include <algorithm>
#include <optional>

#include "base/json_util.h"
#include "base/regex.h"
#include "base/utf8.h"

namespace varlo {
namespace {

constexpr std::array<std::string_view, 17> kCompoundSurnames{
    "欧阳", "司马", "上官", "诸葛", "东方", "皇甫", "尉迟", "公孙", "慕容",
    "长孙", "宇文", "司徒", "夏侯", "令狐", "端木", "独孤", "南宫"};

// Tried in order: the first suffix the name ends with is kept.
constexpr std::array<std::string_view, 39> kOrgSuffixes{
    "股份有限公司", "有限责任公司", "有限公司", "分公司", "公司", "集团", "银行", "支行",
    "分行", "医院", "卫生院", "诊所", "大学", "学院", "中学", "小学", "幼儿园", "学校",
    "律师事务所", "会计师事务所", "事务所", "研究院", "研究所", "委员会", "人民法院",
    "人民检察院", "法院", "检察院", "公安局", "派出所", "局", "厅", "办", "中心", "协会",
    "基金会", "合作社", "工作室", "店"};

constexpr std::u32string_view kAdminChars = U"省市区县州盟旗";
constexpr std::u32string_view kClashSuffixes = U"乙丙丁戊己庚辛壬癸";

std::string stars(std::size_t n) { return std::string(n, '*'); }

// The first `head` and last `tail` characters with at most 8 stars between them; an original
// too short to keep anything is all stars.
std::string keep(const std::vector<char32_t>& c, std::size_t head, std::size_t tail) {
  const std::size_t n = c.size();
  // An 11-digit phone with head 3 and tail 4 keeps 7 digits around 4 stars. A 19-digit card with
  // head 0 and tail 4 would need 15 stars but gets 8, so the result no longer shows the original
  // length.
  if (n <= head + tail) return stars(std::max<std::size_t>(n, 2));
  return utf8::encode(c, 0, head) + stars(std::min<std::size_t>(n - head - tail, 8)) +
         utf8::encode(c, n - tail, n);
}

std::string person_form(std::string_view original, const std::vector<char32_t>& c) {
  // Nothing to keep of an empty name; "某" alone still reads as "someone".
  if (c.empty()) return "某";
  const bool all_han = std::all_of(c.begin(), c.end(),
                                   [](char32_t ch) { return utf8::is_han(ch) || ch == U'\u00B7'; });
  // Six bytes is the size of a two-character compound surname. "欧阳" alone therefore already gives
  // "欧阳某", while other names keep just their first character.
  if (all_han && original.size() >= 6) {
    for (std::string_view s : kCompoundSurnames)
      if (original.starts_with(s)) return std::string(s) + "某";
  }
  return utf8::encode(c, 0, 1) + "某";
}

std::string email_form(std::string_view original, const std::vector<char32_t>& c) {
  const std::size_t at = original.find('@');
  // Without an "@" there is no domain to show, so only the first character is kept, and a single
  // character becomes two stars.
  if (at == std::string_view::npos) return keep(c, 1, 0);
  return utf8::encode(c, 0, 1) + "***" + std::string(original.substr(at));
}

std::string address_form(const std::vector<char32_t>& c) {
  std::size_t last = 0;  // 1-based position of the last administrative character seen
  // Only the first 14 characters are searched, and the last hit wins. "江苏省南京市中山路1号" has hits at
  // positions 3 and 6, so it becomes "江苏省南京市***".
  for (std::size_t i = 0; i < std::min<std::size_t>(c.size(), 14); ++i)
    if (kAdminChars.find(c[i]) != std::u32string_view::npos) last = i + 1;
  // A hit on the very last character would show the whole address, so that case is hidden
  // completely, as is an address with no hit.
  if (last == 0 || last >= c.size()) return "***";
  return utf8::encode(c, 0, last) + "***";
}

// The list puts a longer suffix before any shorter one that it ends with, so a name ending in
// "有限公司" gives "某有限公司" rather than "某公司". Reordering the list changes the results.
std::string org_form(std::string_view original) {
  for (std::string_view s : kOrgSuffixes)
    if (original.ends_with(s)) return "某" + std::string(s);
  return "某单位";
}

// The first holder of a form has no suffix and counts as number one. Attempt 0 is thus the second
// holder and gives "乙", attempt 8 gives "癸", and attempt 9 goes on with "11".
std::string clash_suffix(std::size_t attempt) {
  if (attempt < kClashSuffixes.size()) return utf8::encode(kClashSuffixes[attempt]);
  return std::to_string(attempt + 2);
}

std::string invalid_type(const nlohmann::json& j, std::string_view expected) {
  return "invalid type: " + std::string(j.type_name()) + ", expected " + std::string(expected);
}

// Stops at the first value that is not a string, so the caller gets either the full table or an
// error, never a part of it.
std::expected<std::map<std::string, std::string, std::less<>>, std::string> entries_from_json(
    const nlohmann::json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "a map"));
  std::map<std::string, std::string, std::less<>> out;
  for (const auto& [key, value] : j.items()) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    out.emplace(key, value.get<std::string>());
  }
  return out;
}

std::expected<std::vector<CustomReplacement>, std::string> custom_from_json(
    const nlohmann::json& j) {
  if (!j.is_array()) return std::unexpected(invalid_type(j, "a sequence"));
  std::vector<CustomReplacement> out;
  for (const nlohmann::json& t : j) {
    if (!t.is_array()) return std::unexpected(invalid_type(t, "a tuple of size 3"));
    if (t.size() != 3)
      return std::unexpected("invalid length " + std::to_string(t.size()) +
                             ", expected a tuple of size 3");
    auto kind = kind_from_json(t[0]);
    if (!kind) return std::unexpected(kind.error());
    // Checked before the values are read, because get on a value of another type would throw
    // instead of returning an error.
    for (std::size_t i : {1, 2})
      if (!t[i].is_string()) return std::unexpected(invalid_type(t[i], "a string"));
    CustomReplacement r{*kind, t[1].get<std::string>(), t[2].get<std::string>()};
    // One replacement per (kind, original): a repeated pair keeps its first replacement, as
    // merging would.
    const bool seen = std::any_of(out.begin(), out.end(), [&](const CustomReplacement& o) {
      return o.kind == r.kind && o.original == r.original;
    });
    if (!seen) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

std::string placeholder_key(std::string_view label, std::string_view number) {
  std::string key;
  key.reserve(label.size() + number.size() + 2);
  key.push_back('[');
  key.append(label).append(number).push_back(']');
  return key;
}

std::string stars_form(std::string_view original) {
  return stars(std::clamp<std::size_t>(utf8::count(original), 2, 10));
}

// Depends only on its arguments, so different originals can get the same form; new_partial settles
// such clashes.
std::string partial_form(Kind kind, std::string_view original) {
  const std::vector<char32_t> c = utf8::decode(original);
  const std::size_t n = c.size();
  switch (kind) {
    case Kind::Person: return person_form(original, c);
    case Kind::Phone: return keep(c, 3, 4);
    case Kind::Landline: return keep(c, 4, 2);
    case Kind::IdNumber: return keep(c, 6, 4);
    case Kind::BankCard:
    case Kind::Invoice:
    case Kind::Policy:
    case Kind::SocialCard:
    case Kind::Account: return keep(c, 0, 4);
    case Kind::Email: return email_form(original, c);
    case Kind::Address: return address_form(c);
    case Kind::Org: return org_form(original);
    case Kind::Money:
    case Kind::Date:
    case Kind::Number:
    case Kind::Age:
    case Kind::Ethnicity:
    case Kind::Health:
    case Kind::Region:
    // No character is shown here, and the star count stays between 2 and 6, so a one-digit age
    // gives "**" and a long amount gives "******".
    case Kind::Brand: return stars(std::clamp<std::size_t>(n, 2, 6));
    // Eight characters is the shortest original that shows anything: it keeps 4 and hides 4. Seven
    // characters give seven stars.
    default: return n < 8 ? stars(std::max<std::size_t>(n, 2)) : keep(c, 2, 2);
  }
}

std::expected<Style, std::string> style_from_json(const nlohmann::json& j) {
  std::string n;
  if (j.is_string()) {
    n = j.get<std::string>();
  } else if (j.is_object() && j.size() == 1 && j.begin()->is_null()) {
    n = j.begin().key();
  } else {
    return std::unexpected(invalid_type(j, "enum Style"));
  }
  if (auto s = style_from_name(n)) return *s;
  return std::unexpected("unknown variant `" + n +
                         "`, expected one of `Placeholder`, `Partial`, `Stars`");
}

std::string Mapping::placeholder(Kind kind, std::string_view original) {
  // A user replacement returns before forward is read or changed. If it is cleared later, a number
  // the pair had earlier is still there and is used again.
  for (const CustomReplacement& r : custom)
    if (r.kind == kind && r.original == original) return r.replacement;
  std::pair<Kind, std::string> key{kind, std::string(original)};
  // The cache key does not include the style, so a pair that already has a text keeps it after
  // style changes, until forward is cleared.
  if (auto it = forward.find(key); it != forward.end()) return it->second;
  std::string masked;
  switch (style) {
    case Style::Placeholder: masked = new_placeholder(kind, original); break;
    case Style::Partial: masked = new_partial(kind, original); break;
    case Style::Stars: masked = stars_form(original); break;
  }
  // Texts of all three styles are remembered here, but only new_placeholder adds a key to entries,
  // so Partial and Stars texts have no way back.
  forward.emplace(std::move(key), masked);
  return masked;
}

std::string Mapping::new_placeholder(Kind kind, std::string_view original) {
  std::size_t& counter = counters[static_cast<std::size_t>(kind)];
  // A key can already exist without its number being counted (a user replacement written like
  // a placeholder). Taking it over would make earlier masked text restore to this original.
  std::string key;
  // The counter rises before the key is built, so numbering starts at 1. If "[人名1]" is already
  // taken, the loop moves on and hands out "[人名2]", leaving the counter at 2.
  do {
    ++counter;
    key = placeholder_key(label(kind), std::to_string(counter));
  } while (entries.contains(key));
  entries.emplace(key, std::string(original));
  return key;
}

// Searches for a form that is free or already belongs to this original. Kind is not part of the
// partial_forms key, so one original found under two kinds may share a form.
std::string Mapping::new_partial(Kind kind, std::string_view original) {
  const std::string f0 = partial_form(kind, original);
  std::string candidate = f0;
  for (std::size_t i = 0;; ++i) {
    auto it = partial_forms.find(candidate);
    if (it == partial_forms.end() || it->second == original) break;
    const std::string suffix = clash_suffix(i);
    // The suffix is added to f0 and not to the last candidate, so the third holder of "王某" gets
    // "王某丙" and not "王某乙丙". Other kinds use parentheses, as in "***（乙）".
    candidate = kind == Kind::Person ? f0 + suffix : f0 + "（" + suffix + "）";
  }
  partial_forms.insert_or_assign(candidate, std::string(original));
  return candidate;
}

// The old replacement is removed before the new one is stored. In the other order, setting the
// same text twice would erase the key just written.
void Mapping::set_custom(Kind kind, std::string_view original, std::string_view replacement) {
  const std::string_view r = utf8::trim(replacement);
  auto old = std::find_if(custom.begin(), custom.end(), [&](const CustomReplacement& c) {
    return c.kind == kind && c.original == original;
  });
  if (old != custom.end()) {
    // Moved out first, because erase destroys the element and the text is still needed to find its
    // key.
    const std::string old_text = std::move(old->replacement);
    custom.erase(old);
    auto e = entries.find(old_text);
    // The original is compared because another one may have taken over the same text through
    // insert_or_assign; its key must stay.
    if (e != entries.end() && e->second == original && !old_text.starts_with("["))
      entries.erase(e);
  }
  if (!r.empty() && r != original) {
    custom.push_back({kind, std::string(original), std::string(r)});
    entries.insert_or_assign(std::string(r), std::string(original));
  }
}

void Mapping::merge(const Mapping& other) {
  // emplace leaves existing keys alone. If this table has "[人名1]" and the other has "[人名1]" and
  // "[人名2]", only the second is added, and after the rebuild the next new person gets number 3.
  for (const auto& [key, original] : other.entries) entries.emplace(key, original);
  for (const CustomReplacement& r : other.custom) {
    const bool known = std::any_of(custom.begin(), custom.end(), [&](const CustomReplacement& c) {
      return c.kind == r.kind && c.original == r.original;
    });
    if (!known) custom.push_back(r);
  }
  rebuild();
}

void Mapping::rebuild() {
  // Both tables are emptied first, so the result depends on entries alone and not on numbers
  // handed out earlier.
  forward.clear();
  counters.fill(0);
  static const Regex shape = Regex::builtin(R"(^\[(\p{Han}+?|[A-Za-z]+?)(\d+)\]$)");
  for (const auto& [key, original] : entries) {
    // Keys set through set_custom come from the caller unchecked; the pattern needs valid UTF-8.
    if (!key.starts_with('[') || !utf8::valid(key)) continue;
    auto m = shape.find(key);
    if (!m) continue;
    const std::optional<Kind> kind = kind_from_label(m->str(key, 1));
    if (!kind) continue;
    // A number that cannot be read counts as 0 and leaves the counter as it is, but the key still
    // goes into forward.
    const std::size_t n = utf8::ascii_number(m->str(key, 2)).value_or(0);
    std::size_t& counter = counters[static_cast<std::size_t>(*kind)];
    counter = std::max(counter, n);
    // When one original has several keys of a kind, the last in byte order wins. "[人名10]" sorts
    // before "[人名2]", so the original gets "[人名2]" while the counter stays at 10.
    forward.insert_or_assign({*kind, original}, key);
  }
}

std::expected<Mapping, std::string> Mapping::from_json_text(std::string_view text) {
  auto parsed = json_parse_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& j = *parsed;
  // These point into parsed, which lives until the function returns. An absent optional part stays
  // null and keeps its default, while a JSON null is reported as a wrong type.
  const nlohmann::json *entries = nullptr, *custom = nullptr, *style = nullptr;
  if (j.is_object()) {
    // j is const, and indexing a const object with a missing key is undefined in this library, so
    // contains has to come first.
    if (!j.contains("entries")) return std::unexpected("missing field `entries`");
    entries = &j["entries"];
    if (j.contains("custom")) custom = &j["custom"];
    if (j.contains("style")) style = &j["style"];
  } else if (j.is_array()) {
    if (j.empty() || j.size() > 3)
      return std::unexpected("invalid length " + std::to_string(j.size()) +
                             ", expected struct Mapping with 3 elements");
    entries = &j[0];
    if (j.size() > 1) custom = &j[1];
    if (j.size() > 2) style = &j[2];
  } else {
    return std::unexpected(invalid_type(j, "struct Mapping"));
  }
  Mapping m;
  auto e = entries_from_json(*entries);
  if (!e) return std::unexpected(e.error());
  m.entries = std::move(*e);
  if (custom) {
    auto c = custom_from_json(*custom);
    if (!c) return std::unexpected(c.error());
    m.custom = std::move(*c);
  }
  if (style) {
    auto s = style_from_json(*style);
    if (!s) return std::unexpected(s.error());
    m.style = *s;
  }
  // No rebuild has run yet. In a table holding only "[人名1]", asking for that same original now
  // would give it "[人名2]", since new_placeholder merely skips taken keys.
  return m;
}

// partial_forms is not written, so a table read back hands out clash suffixes afresh, in the order
// the originals then arrive.
nlohmann::ordered_json Mapping::to_json() const {
  nlohmann::ordered_json out;
  out["entries"] = nlohmann::ordered_json::object();
  for (const auto& [key, original] : entries) out["entries"][key] = original;
  out["custom"] = nlohmann::ordered_json::array();
  for (const CustomReplacement& r : custom)
    out["custom"].push_back({std::string(name(r.kind)), r.original, r.replacement});
  out["style"] = std::string(name(style));
  return out;
}

}  // namespace varlo
