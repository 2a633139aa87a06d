// types.h — the value types that detection and masking share: Kind, Source, Span, CharText.
//
// Every offset that leaves a module counts Unicode code points (characters), never bytes.
// Kind and Source are written to JSON as their variant names ("Person", "Rule").
#pragma once

#include <array>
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
// `byte_to_char` has one entry per byte of `text` plus a final entry equal to the number of
// characters; every byte of a character holds that character's index, so a byte range [bs, be)
// found by a regular expression becomes the character range [byte_to_char[bs], byte_to_char[be]).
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
  // Index of the character that holds byte `byte` of `text` (size() for the end).
  std::uint64_t char_at(std::size_t byte) const { return byte_to_char[byte]; }

  std::vector<char32_t> chars;
  std::vector<std::uint32_t> byte_to_char;
  std::string_view text;

 private:
  std::unique_ptr<std::string> repaired_;
};

}  // namespace varlo
