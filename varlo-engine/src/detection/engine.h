// engine.h — the detection engine: one object that turns a text into resolved, sorted findings.
//
// The application keeps one Engine behind a mutex and assigns several fields directly (the
// dictionary, the disabled kinds, the models, the threshold); the whitelist and the user rules,
// which are checked and compiled, only through their setters. The engine holds no lock of its
// own: whoever holds it exclusively may detect. `detect_with` changes only the dictionary's
// cached matcher.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dict.h"
#include "base/matcher.h"
#include "models/ner.h"
#include "models/ocr.h"
#include "core/types.h"
#include "core/user_rules.h"

namespace varlo {

class Engine {
 public:
  // An engine with an empty dictionary, Region disabled, no whitelist, no rules, no OCR model,
  // no threshold and both organisation switches on. `ner` may be null.
  explicit Engine(std::unique_ptr<Ner> ner = nullptr);

  // The findings of `text`, sorted by start, every one inside the text: built-in recognisers,
  // user rules, dictionary, organisations and the entity model, a second pass over a compacted
  // copy, the disabled-kind filter, resolution, aliases, the whitelist, and last the entity
  // model's uncertain candidates (source Unsure) that collide with nothing found. `plain_text`
  // says the text is the user's own, so hard-wrapped lines may be joined. Invalid UTF-8 is
  // repaired first (offsets then count the repaired text). Fails only with the entity model's
  // error, and then returns nothing else. A long text is read by several threads at once (the
  // recognisers over the text, over the compacted copy and the entity model side by side); the
  // answer is the same as one thread's.
  std::expected<std::vector<Span>, std::string> detect_with(std::string_view text, bool plain_text);

  // Resolution, aliases and whitelist over one candidate list; answers spans sorted by start.
  std::vector<Span> finish(std::vector<Span> spans, const CharText& text) const;
  // Removes, keeping order, spans of disabled kinds and spans lying inside an occurrence of a
  // whitelist word; spans with source User always stay.
  void drop_whitelisted(std::vector<Span>& spans, const CharText& text) const;

  // Replaces the whitelist with the given lines trimmed, blank ones dropped.
  void set_whitelist(std::span<const std::string> lines);
  // Replaces the user rules; blank patterns are skipped silently. Answers (index, message) for
  // each rule that check_pattern refused.
  std::vector<std::pair<std::size_t, std::string>> set_custom_rules(
      std::span<const std::pair<std::string, Kind>> rules);

  // The whitelist as set, and the user rules in force.
  const std::vector<std::string>& whitelist() const { return whitelist_; }
  std::span<const UserRule> custom_rules() const { return custom_; }

  Dict dict;
  std::vector<Kind> disabled{Kind::Region};
  std::unique_ptr<Ner> ner;
  std::shared_ptr<const Ocr> ocr;
  std::optional<float> unsure_threshold;
  bool orgs_enabled = true;
  bool use_gazetteer = true;

  bool is_disabled(Kind k) const;

 private:
  // Set together by set_whitelist, so the matcher always holds the words.
  std::vector<std::string> whitelist_;
  std::optional<Matcher> whitelist_matcher_;
  std::vector<UserRule> custom_;
};

// Settings migration: the first time the settings meet Region it becomes known and disabled.
// Answers whether the lists changed (the caller then writes the settings back).
bool migrate_disabled(std::vector<Kind>& disabled, std::vector<Kind>& known);

}  // namespace varlo
