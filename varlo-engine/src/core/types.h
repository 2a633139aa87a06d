// types.h — the value types that detection and masking share: Kind, Source, Span, CharText.
//
// Every offset that leaves a module counts Unicode code points (characters), never bytes.
// Kind and Source are written to JSON as their variant names ("Person", "Rule").
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace varlo {

// The 44 information categories. The order is fixed: it is the serialised index, the order of
// the label table and of every per-kind table in the system.
enum class Kind : std::uint8_t {
  Person, Phone, Landline, IdNumber, BankCard, Email, Address, LicensePlate, Passport, Org,
  CreditCode, Ip, WeChat, QQ, CaseNo, OtherId, Url, Money, Date, Number,
  DocNo, TaxId, Invoice, Policy, MedicalNo, SocialCard, Vin, EngineNo, PropertyCert, Permit,
  Postcode, Age, Ethnicity, Health, Region, Brand, Domain, LawyerLicense, BizRegNo, Position,
  Project, Product, Account, Custom,
};
inline constexpr std::size_t kKindCount = 44;

// Every kind in kind order.
const std::array<Kind, kKindCount>& all_kinds();
// The Chinese label users see and placeholders carry ("人名"; "IP" and "QQ" are ASCII).
std::string_view label(Kind k);
// The variant name used in JSON ("Person").
std::string_view name(Kind k);
// The kind whose label equals `text` byte for byte; none for anything else (no trimming, no
// case folding).
std::optional<Kind> kind_from_label(std::string_view text);
std::optional<Kind> kind_from_name(std::string_view text);

// Where a finding came from.
enum class Source : std::uint8_t { Rule, Dict, Ner, User, Unsure };
std::string_view name(Source s);
std::optional<Source> source_from_name(std::string_view text);

// One finding: characters [start, end) of the examined text.
struct Span {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  Kind kind = Kind::Person;
  Source source = Source::Rule;
  bool operator==(const Span&) const = default;
};

// JSON forms. Kind and Source: a variant-name string, or the one-key object {"Person": null}.
// Span: an object with "start", "end", "kind" and "source" (other members ignored), or the
// array [start, end, kind, source]. Errors name the offending text.
std::expected<Kind, std::string> kind_from_json(const nlohmann::json& j);
std::expected<Source, std::string> source_from_json(const nlohmann::json& j);
std::expected<Span, std::string> span_from_json(const nlohmann::json& j);
// Parses one span from JSON text; unlike span_from_json this also refuses a repeated member.
std::expected<Span, std::string> span_from_json_text(std::string_view text);

// nlohmann adapters; from_json throws nlohmann::json::other_error with the message above, for
// use inside larger readers that catch at their boundary.
void to_json(nlohmann::json& j, Kind k);
void from_json(const nlohmann::json& j, Kind& k);
void to_json(nlohmann::json& j, Source s);
void from_json(const nlohmann::json& j, Source& s);
void from_json(const nlohmann::json& j, Span& s);

// A text prepared for detection: its characters and a byte-to-character map.
//
// `char_at` maps every byte of `text` to the index of the character that holds it, and the end
// of the text to the number of characters, so a byte range [bs, be) found by a regular
// expression becomes the character range [char_at(bs), char_at(be)). The map keeps one bit per
// byte (which bytes begin a character) and a count per 64 bytes: a twentieth of a plain table,
// which matters because detection holds two of them at once over texts of many megabytes.
// Input that is not valid UTF-8 is repaired (U+FFFD) into a copy that the CharText owns; then
// `text` views that copy. Otherwise `text` views the caller's text, which must outlive it.
// Immutable after construction; movable, not copyable.
class CharText {
 public:
  explicit CharText(std::string_view text);
  CharText(CharText&&) noexcept = default;
  CharText& operator=(CharText&&) noexcept = default;
  CharText(const CharText&) = delete;
  CharText& operator=(const CharText&) = delete;

  std::size_t size() const { return chars.size(); }
  // Characters [start, end) as UTF-8; requires start <= end <= size().
  std::string slice(std::size_t start, std::size_t end) const;
  // Index of the character that holds byte `byte` of `text` (size() for the end); requires
  // byte <= text.size().
  std::uint64_t char_at(std::size_t byte) const {
    if (byte >= text.size()) return chars.size();
    const std::size_t block = byte >> 6;
    // Leads up to and including this byte, of which the last begins its character.
    const std::uint64_t upto = starts_[block] & ((std::uint64_t{2} << (byte & 63)) - 1);
    return block_base_[block] + static_cast<std::uint64_t>(std::popcount(upto)) - 1;
  }

  // The first byte of character `index` of `text` (text.size() for size()); requires
  // index <= size(). Logarithmic in the text length.
  std::size_t byte_of(std::size_t index) const;

  std::vector<char32_t> chars;
  std::string_view text;

 private:
  // Bit j of starts_[k]: byte 64k + j begins a character. block_base_[k]: characters that
  // begin before byte 64k.
  std::vector<std::uint64_t> starts_;
  std::vector<std::uint32_t> block_base_;
  std::unique_ptr<std::string> repaired_;
  friend bool decode_into(std::string_view in, CharText& ct);
};

}  // namespace varlo
