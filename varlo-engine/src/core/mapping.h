// mapping.h — the placeholder mapping table: what replaces each finding, and how to undo it.
//
// A Mapping decides, for one finding (its kind and original text), the text that stands for it
// in a masked text or document, and remembers the decision: the same (kind, original) always
// gets the same masked text; two different originals never share one Partial form; every
// Placeholder-style text it hands out ("[人名1]") is a key of `entries`, so it can be restored.
// It also holds the user's own replacement texts for single findings.
//
// The table is a plain value with no lock: the application keeps one behind its own mutex and
// works on a copy where a change must not be seen (the preview). Copyable and movable.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/style.h"
#include "core/types.h"

namespace varlo {

// One user replacement: `original` of `kind` is written as `replacement`.
struct CustomReplacement {
  Kind kind = Kind::Custom;
  std::string original;
  std::string replacement;
  bool operator==(const CustomReplacement&) const = default;
};

class Mapping {
 public:
  struct KeyHash {
    std::size_t operator()(const std::pair<Kind, std::string>& k) const {
      return std::hash<std::string>{}(k.second) * 31 + static_cast<std::size_t>(k.first);
    }
  };

  // The masked text of one finding. A user replacement for exactly (kind, original) wins;
  // otherwise the text given to that pair before; otherwise a new one by `style`, remembered in
  // `forward`. A new Placeholder text takes the kind's next number that is not already a key of
  // `entries` (so an older key is never taken over by another original), and is entered in
  // `entries`. Partial forms that another original already holds get a suffix (乙, 丙, …, 癸,
  // 11, 12, …; in full-width parentheses except for persons). Stars forms are not recorded.
  std::string placeholder(Kind kind, std::string_view original);

  // Sets or clears the user's replacement for (kind, original). The replacement is trimmed of
  // white space; a blank one, or one equal to the original, only clears. Clearing removes the
  // old replacement's `entries` key when it still maps to this original and does not begin
  // with "[" (a placeholder-like text may still be needed to restore earlier output).
  void set_custom(Kind kind, std::string_view original, std::string_view replacement);

  // Adds the other table's entries whose keys are new here (a shared key keeps this table's
  // original), appends its user replacements for pairs not yet replaced here, then rebuilds.
  void merge(const Mapping& other);

  // Refills `forward` and `counters` from the Placeholder-shaped keys of `entries` ("[" + a
  // kind label + ASCII digits + "]"), so known originals get their placeholder back and new
  // numbers continue after the highest one. Partial and Stars forms are forgotten by `forward`;
  // `partial_forms` still gives the same original its old Partial form.
  void rebuild();

  // Reads a table from JSON text: an object with "entries" (required: key text to original),
  // "custom" (array of [kind name, original, replacement]; default empty) and "style" (default
  // Placeholder); other members are ignored; a repeated member is an error. An array
  // [entries, custom?, style?] is read the same way. `forward`, `counters` and `partial_forms`
  // start empty. The error is a one-line message naming what was wrong.
  static std::expected<Mapping, std::string> from_json_text(std::string_view text);
  // The form read by from_json_text: {"entries": {...}, "custom": [...], "style": "..."}.
  nlohmann::ordered_json to_json() const;

  // The highest placeholder number handed out or known for `kind` (0 when none).
  std::size_t counter(Kind kind) const { return counters[static_cast<std::size_t>(kind)]; }

  std::vector<CustomReplacement> custom;
  std::unordered_map<std::pair<Kind, std::string>, std::string, KeyHash> forward;
  std::array<std::size_t, kKindCount> counters{};
  std::unordered_map<std::string, std::string> partial_forms;
  // Restorable texts (placeholders and user replacements) to their originals, in byte order.
  std::map<std::string, std::string, std::less<>> entries;
  Style style = Style::Placeholder;

 private:
  std::string new_placeholder(Kind kind, std::string_view original);
  std::string new_partial(Kind kind, std::string_view original);
};

// The key of a placeholder in `entries`: "[" + label + number + "]", with nothing between them.
std::string placeholder_key(std::string_view label, std::string_view number);

// The Partial form of an original before any clash suffix (exposed for tests).
std::string partial_form(Kind kind, std::string_view original);
// The Stars form: one "*" per character, at least 2 and at most 10.
std::string stars_form(std::string_view original);

// Style as JSON: the variant name, or the one-key object {"Partial": null}.
std::expected<Style, std::string> style_from_json(const nlohmann::json& j);

}  // namespace varlo
