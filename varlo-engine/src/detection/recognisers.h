// recognisers.h — the recognisers of one detection, written once for the text itself and for its
// compacted copy.
//
// `recognise` runs the built-in rule recognisers, the user's rules, the dictionary and the
// organisation recogniser over a text, in that order, and answers their candidates unresolved.
// The order is part of the answer: resolution breaks ties between candidates of equal rank and
// length by it. The entity model is not run here: the engine runs it over the whole text and the
// compaction pass over windows of the copy.
//
// Thread safety: the dictionary caches its matcher, so one Recognisers is used by one thread at
// a time (the engine's lock).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/dict.h"
#include "models/ner.h"
#include "core/types.h"
#include "core/user_rules.h"

namespace varlo {

// What a detection runs, borrowed from the engine for the length of one detection.
struct Recognisers {
  Dict& dict;
  bool orgs = true;       // the organisation recogniser at all
  bool gazetteer = true;  // its list of known names
  Ner* ner = nullptr;     // may be null
  std::optional<float> unsure_threshold;
};

// The candidates of `text`: rules::detect, then each user rule of `user_rules` (a rule that hits
// its match limit is skipped for this text with a message on standard error), the dictionary,
// and the organisations when enabled.
std::vector<Span> recognise(const CharText& text, const Recognisers& r, std::span<const UserRule> user_rules);

}  // namespace varlo
