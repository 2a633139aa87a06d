#include "core/types.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/json_util.h"
#include "base/utf8.h"

namespace varlo {
namespace {

struct KindInfo {
  std::string_view name;
  std::string_view label;
};

constexpr std::array<KindInfo, kKindCount> kKinds{{
    {"Person", "人名"},          {"Phone", "手机号"},        {"Landline", "座机"},
    {"IdNumber", "身份证"},      {"BankCard", "银行卡"},     {"Email", "邮箱"},
    {"Address", "地址"},         {"LicensePlate", "车牌"},   {"Passport", "护照"},
    {"Org", "机构"},             {"CreditCode", "信用代码"}, {"Ip", "IP"},
    {"WeChat", "微信号"},        {"QQ", "QQ"},               {"CaseNo", "案号"},
    {"OtherId", "编号"},         {"Url", "网址"},            {"Money", "金额"},
    {"Date", "日期"},            {"Number", "数值"},         {"DocNo", "文号"},
    {"TaxId", "税号"},           {"Invoice", "发票号"},      {"Policy", "保单号"},
    {"MedicalNo", "病历号"},     {"SocialCard", "医保卡号"}, {"Vin", "车架号"},
    {"EngineNo", "发动机号"},    {"PropertyCert", "不动产证号"}, {"Permit", "通行证"},
    {"Postcode", "邮编"},        {"Age", "年龄"},            {"Ethnicity", "民族"},
    {"Health", "健康信息"},      {"Region", "地区"},         {"Brand", "品牌"},
    {"Domain", "域名"},          {"LawyerLicense", "执业证号"}, {"BizRegNo", "注册号"},
    {"Position", "职务"},        {"Project", "项目"},        {"Product", "产品"},
    {"Account", "账号"},         {"Custom", "自定义"},
}};

constexpr std::array<std::string_view, 5> kSources{"Rule", "Dict", "Ner", "User", "Unsure"};

// The variant name carried by a JSON value: a string, or an object with exactly one key.
std::expected<std::string, std::string> variant_name(const nlohmann::json& j, std::string_view what) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_object() && j.size() == 1) return j.begin().key();
  return std::unexpected("invalid type: " + std::string(j.type_name()) + ", expected " +
                         std::string(what));
}

std::expected<std::uint64_t, std::string> index_from_json(const nlohmann::json& j,
                                                          std::string_view field) {
  if (j.is_number_unsigned()) return j.get<std::uint64_t>();
  if (j.is_number_integer())
    return std::unexpected("invalid value: integer `" + j.dump() + "` for `" + std::string(field) +
                           "`, expected u64");
  return std::unexpected("invalid type: " + std::string(j.type_name()) + " for `" +
                         std::string(field) + "`, expected u64");
}

template <class T>
T or_throw(std::expected<T, std::string> r) {
  if (!r) throw nlohmann::json::other_error::create(501, r.error(), nullptr);
  return *r;
}

}  // namespace

const std::array<Kind, kKindCount>& all_kinds() {
  static const std::array<Kind, kKindCount> kinds = [] {
    std::array<Kind, kKindCount> a{};
    for (std::size_t i = 0; i < kKindCount; ++i) a[i] = static_cast<Kind>(i);
    return a;
  }();
  return kinds;
}

std::string_view label(Kind k) { return kKinds[static_cast<std::size_t>(k)].label; }
std::string_view name(Kind k) { return kKinds[static_cast<std::size_t>(k)].name; }

std::optional<Kind> kind_from_label(std::string_view text) {
  for (std::size_t i = 0; i < kKindCount; ++i)
    if (kKinds[i].label == text) return static_cast<Kind>(i);
  return std::nullopt;
}

std::optional<Kind> kind_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kKindCount; ++i)
    if (kKinds[i].name == text) return static_cast<Kind>(i);
  return std::nullopt;
}

std::string_view name(Source s) { return kSources[static_cast<std::size_t>(s)]; }

std::optional<Source> source_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kSources.size(); ++i)
    if (kSources[i] == text) return static_cast<Source>(i);
  return std::nullopt;
}

std::expected<Kind, std::string> kind_from_json(const nlohmann::json& j) {
  auto n = variant_name(j, "enum Kind");
  if (!n) return std::unexpected(n.error());
  if (auto k = kind_from_name(*n)) return *k;
  return std::unexpected("unknown variant `" + *n + "` of enum Kind");
}

std::expected<Source, std::string> source_from_json(const nlohmann::json& j) {
  auto n = variant_name(j, "enum Source");
  if (!n) return std::unexpected(n.error());
  if (auto s = source_from_name(*n)) return *s;
  return std::unexpected("unknown variant `" + *n + "` of enum Source");
}

std::expected<Span, std::string> span_from_json(const nlohmann::json& j) {
  const nlohmann::json *start, *end, *kind, *source;
  if (j.is_array()) {
    if (j.size() != 4)
      return std::unexpected("invalid length " + std::to_string(j.size()) +
                             ", expected struct Span with 4 elements");
    start = &j[0];
    end = &j[1];
    kind = &j[2];
    source = &j[3];
  } else if (j.is_object()) {
    for (const char* field : {"start", "end", "kind", "source"})
      if (!j.contains(field)) return std::unexpected(std::string("missing field `") + field + "`");
    start = &j["start"];
    end = &j["end"];
    kind = &j["kind"];
    source = &j["source"];
  } else {
    return std::unexpected("invalid type: " + std::string(j.type_name()) +
                           ", expected struct Span");
  }
  Span s;
  auto st = index_from_json(*start, "start");
  if (!st) return std::unexpected(st.error());
  auto en = index_from_json(*end, "end");
  if (!en) return std::unexpected(en.error());
  auto k = kind_from_json(*kind);
  if (!k) return std::unexpected(k.error());
  auto so = source_from_json(*source);
  if (!so) return std::unexpected(so.error());
  s.start = *st;
  s.end = *en;
  s.kind = *k;
  s.source = *so;
  return s;
}

std::expected<Span, std::string> span_from_json_text(std::string_view text) {
  auto j = json_parse_strict(text);
  if (!j) return std::unexpected(j.error());
  return span_from_json(*j);
}

void to_json(nlohmann::json& j, Kind k) { j = std::string(name(k)); }
void from_json(const nlohmann::json& j, Kind& k) { k = or_throw(kind_from_json(j)); }
void to_json(nlohmann::json& j, Source s) { j = std::string(name(s)); }
void from_json(const nlohmann::json& j, Source& s) { s = or_throw(source_from_json(j)); }
void from_json(const nlohmann::json& j, Span& s) { s = or_throw(span_from_json(j)); }

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

std::uint64_t load8(const unsigned char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// Bit j set when byte j of the little-endian word `x` begins a character (is no continuation
// byte 10xxxxxx): bit 7 of each byte clear, or bit 6 set.
std::uint64_t lead_bits8(std::uint64_t x) {
  const std::uint64_t lead_high = ~(x & ~(x << 1)) & kHighBits;  // bit 7 of each lead byte
  // Gathers the eight bit-7s into the top byte; the partial products never collide.
  return ((lead_high >> 7) * 0x0102040810204080ULL) >> 56;
}

}  // namespace

// Decodes well-formed UTF-8 into the characters and character starts of `ct`; false (leaving
// them to be overwritten) at the first ill-formed sequence, which the caller then repairs.
bool decode_into(std::string_view in, CharText& ct) {
  const auto* s = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  // First the lead bytes, eight at a time: they are the character starts of well-formed text,
  // and their count sizes the character vector exactly (each decoded character consumes one
  // lead byte, so the writes below stay inside it even when the text turns out ill-formed).
  const std::size_t blocks = (n + 63) / 64;
  ct.starts_.resize(blocks);
  ct.block_base_.resize(blocks);
  std::uint32_t before = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    const std::size_t at = k * 64;
    std::uint64_t bits = 0;
    if (at + 64 <= n) {
      for (std::size_t w = 0; w < 8; ++w) bits |= lead_bits8(load8(s + at + 8 * w)) << (8 * w);
    } else {
      for (std::size_t j = 0; at + j < n; ++j)
        bits |= static_cast<std::uint64_t>((s[at + j] & 0xC0) != 0x80) << j;
    }
    ct.starts_[k] = bits;
    ct.block_base_[k] = before;
    before += static_cast<std::uint32_t>(std::popcount(bits));
  }
  ct.chars.resize(before);
  char32_t* out = ct.chars.data();
  std::size_t b = 0;
  while (b < n) {
    const unsigned char b0 = s[b];
    if (b0 < 0x80) {
      // Runs of ASCII go eight bytes at a time.
      if (b + 8 <= n && (load8(s + b) & kHighBits) == 0) {
        for (std::size_t j = 0; j < 8; ++j) out[j] = s[b + j];
        out += 8;
        b += 8;
      } else {
        *out++ = b0;
        ++b;
      }
      continue;
    }
    // Three-byte sequences (most Han text and full-width punctuation). The decoded value is
    // well formed exactly when it is neither overlong nor a surrogate, the limits that the lead
    // bytes E0 and ED put on the second byte.
    if ((b0 & 0xF0) == 0xE0 && b + 2 < n && (s[b + 1] & 0xC0) == 0x80 && (s[b + 2] & 0xC0) == 0x80) {
      const char32_t c = (static_cast<char32_t>(b0 & 0x0F) << 12) |
                         (static_cast<char32_t>(s[b + 1] & 0x3F) << 6) | (s[b + 2] & 0x3F);
      if (c >= 0x800 && c - 0xD800 >= 0x800) {
        *out++ = c;
        b += 3;
        continue;
      }
    }
    std::size_t len;
    const char32_t c = utf8::decode_at(in, b, len);
    if (c == utf8::kIllFormed) return false;
    *out++ = c;
    b += len;
  }
  return static_cast<std::size_t>(out - ct.chars.data()) == before;
}

CharText::CharText(std::string_view input) {
  if (!decode_into(input, *this)) {
    repaired_ = std::make_unique<std::string>(utf8::repair(input));
    input = *repaired_;
    decode_into(input, *this);
  }
  text = input;
}

std::size_t CharText::byte_of(std::size_t index) const {
  if (index >= chars.size()) return text.size();
  // Every block of 64 bytes begins at least 16 characters, so the bases strictly increase.
  const auto after = std::upper_bound(block_base_.begin(), block_base_.end(), index);
  const std::size_t block = static_cast<std::size_t>(after - block_base_.begin()) - 1;
  std::uint64_t bits = starts_[block];
  for (std::size_t skip = index - block_base_[block]; skip > 0; --skip) bits &= bits - 1;
  return block * 64 + static_cast<std::size_t>(std::countr_zero(bits));
}

std::string CharText::slice(std::size_t start, std::size_t end) const {
  return utf8::encode(chars, start, end);
}

}  // namespace varlo
