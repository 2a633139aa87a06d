// mask.h — applying the mapping table to a flat text: masking, restoring, preview segments.
//
// Spans count characters of the text (end exclusive); only their kind is used. Spans are taken
// in order of start (stable, so of two spans with one start the first given wins); a span that
// starts inside text already replaced is skipped, as is a span that is empty, reversed
// (start > end) or reaches past the end of the text. Text that is not valid UTF-8 is repaired
// first, and offsets count the repaired text.
//
// The functions keep no state. Thread safety: as that of the Mapping passed in; the caller
// holds the table's lock for the whole call.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/mapping.h"
#include "core/types.h"

namespace varlo {

// One piece of a preview: unchanged text, or a finding with its masked form and kind.
struct Segment {
  std::string text;                        // the piece's characters (the original, if masked)
  std::optional<std::string> placeholder;  // absent for unchanged text
  std::optional<Kind> kind;                // absent for unchanged text
  bool operator==(const Segment&) const = default;
};

// {"text": …, "placeholder": … or null, "kind": variant name or null}, in that order.
nlohmann::ordered_json to_json(const Segment& s);

namespace mask {

// The spans that get replaced, in text order: spans are taken in order of start (stable), and a
// span is left out when it starts before the end of the previous kept span, is empty or
// reversed, or reaches past `length` characters. Masking of flat text and of documents both
// go by this, so the same spans replace the same characters everywhere.
std::vector<Span> kept_spans(std::span<const Span> spans, std::uint64_t length);

// The text with every kept span replaced by the table's masked form for it. Numbers are handed
// out in text order, one table call per replaced span.
std::string mask(std::string_view text, std::span<const Span> spans, Mapping& table);

// The text with placeholders and user replacements turned back into their originals.
// Placeholders are found also with full-width brackets (【】, ［］, in any mix with [ ]) and with
// white space around the label and the number; a placeholder the table does not know stays as
// written. Then every user replacement currently in `custom` is replaced by its original, longest
// first, in one left-to-right pass. Partial and Stars forms are never restored, nor are
// `entries` keys that are neither placeholders nor current user replacements.
std::string restore(std::string_view text, const Mapping& table);

// A placeholder in a text that the table knows: its byte range and the original it stands for.
struct KnownPlaceholder {
  std::size_t begin = 0, end = 0;
  const std::string* original = nullptr;  // points into the table's `entries`
};
// The placeholders `restore` turns back, in text order (non-overlapping): every placeholder
// written in any of the bracket forms, with or without white space inside, whose key
// (placeholder_key of its label and number) is in `entries`. The document writer restores
// exactly these places.
std::vector<KnownPlaceholder> known_placeholders(std::string_view text, const Mapping& table);

// The text cut into unchanged and masked pieces, in order; joining each piece's placeholder (or
// its text when it has none) gives what `mask` gives. No spans: one unchanged piece; empty
// text: no pieces.
std::vector<Segment> segments(std::string_view text, std::span<const Span> spans, Mapping& table);

}  // namespace mask
}  // namespace varlo
