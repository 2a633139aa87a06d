// dict.h — the user dictionary: words the user wants always found, each with its kind.
//
// Every occurrence of a word is reported with source User. Matching is case-sensitive and
// leftmost-longest; among identical words the first added decides the kind. The matcher is built
// lazily at the first detection after a change, so a run of `add` calls costs one build.
// Thread safety: `detect` may build the cached matcher, so it needs exclusive access.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/matcher.h"
#include "core/types.h"

namespace varlo {

class Dict {
 public:
  // Adds `word` trimmed of white space; a blank word changes nothing (the matcher is kept).
  void add(std::string_view word, Kind kind);
  std::vector<Span> detect(const CharText& text);

  const std::vector<std::pair<std::string, Kind>>& entries() const { return entries_; }
  bool has_matcher() const { return matcher_.has_value(); }

 private:
  std::vector<std::pair<std::string, Kind>> entries_;
  std::optional<Matcher> matcher_;
};

// Builds a dictionary from the text of a dictionary file: one entry per line, a word optionally
// followed by a tab, "," or "，" and a kind label ("人名"); the first separator ends the word and
// the label runs to the next separator or the line end. A missing or unknown label gives Custom.
// Lines split at line feeds (a carriage return before one belongs to the line end).
Dict dict_from_text(std::string_view text);

}  // namespace varlo
