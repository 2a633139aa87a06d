// ner.h — the named-entity model as the detection engine sees it.
//
// The engine owns at most one Ner. Before every detection it writes `unsure_threshold` (copied
// from its own setting, present or absent) and empties `unsure`; after each call of `detect` it
// takes `unsure` out, leaving it empty.
//
// `detect` answers the entity findings of the text (kinds Person, Address and Org, source Ner,
// character offsets into that CharText, any order, possibly overlapping other findings). While a
// threshold is present it also appends to `unsure` the spans of the second labelling that treats
// uncertain "outside" tokens as entities. An error comes only from a failing model run; the model
// stays usable for the next call.
//
// Thread safety: none; the caller holds the engine exclusively.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "types.h"

namespace varlo {

class Ner {
 public:
  virtual ~Ner() = default;
  virtual std::expected<std::vector<Span>, std::string> detect(const CharText& text) = 0;

  std::optional<float> unsure_threshold;
  std::vector<Span> unsure;
};

}  // namespace varlo
