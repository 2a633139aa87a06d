#include "detection/engine.h"

#include <algorithm>
#include <future>
#include <optional>
#include <thread>

#include "recognisers/aliases.h"
#include "recognisers/rules.h"
#include "detection/compact.h"
#include "detection/recognisers.h"
#include "core/resolve.h"
#include "base/utf8.h"

namespace varlo {
namespace {

// Texts from this many characters on are detected on two threads: below it, starting a thread
// costs more than the shorter of the two passes takes.
constexpr std::size_t kSideBySideChars = 1 << 14;


void sort_by_start(std::vector<Span>& spans) {
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
}

// Spans of `second` that overlap no span of `first` (both sorted by start), as Unsure.
std::vector<Span> unsure_only(const std::vector<Span>& first, const std::vector<Span>& second) {
  // Running maximum of the ends of `first` lets each candidate be checked with one binary search.
  std::vector<std::uint64_t> max_end(first.size());
  std::uint64_t m = 0;
  for (std::size_t i = 0; i < first.size(); ++i) max_end[i] = m = std::max(m, first[i].end);
  std::vector<Span> out;
  for (Span s : second) {
    // Spans of `first` that start before s ends are candidates; one of them overlaps s exactly
    // when the largest end among them lies after s.start.
    const auto it = std::lower_bound(first.begin(), first.end(), s.end,
                                     [](const Span& f, std::uint64_t e) { return f.start < e; });
    const std::size_t n = static_cast<std::size_t>(it - first.begin());
    if (n > 0 && max_end[n - 1] > s.start) continue;
    s.source = Source::Unsure;
    out.push_back(s);
  }
  return out;
}

// The model's findings over the text appended to the candidates, its uncertain ones to `unsure`;
// its error when it failed.
std::expected<void, std::string> add_model(
    std::optional<std::expected<NerFindings, std::string>>& model, std::vector<Span>& main,
    std::vector<Span>& unsure) {
  if (!model) return {};
  if (!*model) return std::unexpected(model->error());
  main.insert(main.end(), (*model)->found.begin(), (*model)->found.end());
  unsure = std::move((*model)->unsure);
  return {};
}

}  // namespace

Engine::Engine(std::unique_ptr<Ner> model) : ner(std::move(model)) {}

bool Engine::is_disabled(Kind k) const {
  return std::find(disabled.begin(), disabled.end(), k) != disabled.end();
}

std::expected<std::vector<Span>, std::string> Engine::detect_with(std::string_view text,
                                                                  bool plain_text) {
  const CharText ct(text);
  Recognisers road{dict, orgs_enabled, use_gazetteer, ner.get(), unsure_threshold};

  // The recognisers' pass over the compacted copy and the entity model need nothing of the
  // recognisers' pass over the text: on a long text the three run side by side (the model on
  // threads of its own as well). The model reads the text and its windows on the copy in one
  // call, as soon as the copy is made, so that its threads share out all of that work at once.
  // The findings are put together in the same order either way.
  std::optional<std::expected<NerFindings, std::string>> model;
  std::optional<CopyPass> copy;
  std::vector<Span> main;
  std::vector<Span> unsure;
  if (ct.size() >= kSideBySideChars) {
    // The dictionary builds its matcher on first use; built now, both passes only read it.
    dict.detect(CharText(std::string_view()));
    std::promise<void> copied;
    std::future<void> copy_made = copied.get_future();
    std::thread over_copy([&] {
      copy.emplace(ct.chars, plain_text, ner != nullptr);
      copied.set_value();
      copy->recognise(road);
    });
    std::vector<NerFindings> on_copy;  // the model's answer for each window on the copy
    std::optional<std::thread> over_text;
    if (ner) over_text.emplace([&] {
      copy_made.wait();
      std::vector<const CharText*> texts{&ct};
      for (const CharText& window : copy->model_windows()) texts.push_back(&window);
      auto all = ner->detect_all(texts, unsure_threshold);
      if (!all) {
        model = std::unexpected(all.error());
        return;
      }
      model = std::move(all->front());
      all->erase(all->begin());
      on_copy = std::move(*all);
    });
    main = recognise(ct, road, custom_);
    over_copy.join();
    if (over_text) over_text->join();
    if (auto r = add_model(model, main, unsure); !r) return std::unexpected(r.error());
    copy->finish_with(on_copy, main, unsure);
  } else {
    main = recognise(ct, road, custom_);
    if (ner) model = ner->detect(ct, unsure_threshold);
    if (auto r = add_model(model, main, unsure); !r) return std::unexpected(r.error());
    copy.emplace(road, ct.chars, plain_text);
    if (auto r = copy->finish(road, main, unsure); !r) return std::unexpected(r.error());
  }
  copy.reset();
  // The compacted copy's findings were cut from other neighbours than the text's own.
  rules::drop_inside_words(ct, main);

  std::erase_if(main, [this](const Span& s) { return s.source != Source::User && is_disabled(s.kind); });
  std::erase_if(unsure, [this](const Span& s) { return is_disabled(s.kind); });

  if (unsure.empty()) return finish(std::move(main), ct);
  // The two resolutions are independent; on a long text they too run side by side.
  std::vector<Span> with_unsure;
  with_unsure.reserve(main.size() + unsure.size());
  with_unsure.insert(with_unsure.end(), main.begin(), main.end());
  with_unsure.insert(with_unsure.end(), unsure.begin(), unsure.end());
  std::vector<Span> first, second;
  if (ct.size() >= kSideBySideChars) {
    std::thread side([&] { second = finish(std::move(with_unsure), ct); });
    first = finish(std::move(main), ct);
    side.join();
  } else {
    first = finish(std::move(main), ct);
    second = finish(std::move(with_unsure), ct);
  }
  std::vector<Span> extra = unsure_only(first, second);
  first.insert(first.end(), extra.begin(), extra.end());
  sort_by_start(first);
  return first;
}

std::vector<Span> Engine::finish(std::vector<Span> spans, const CharText& text) const {
  // The candidates are resolved again, with the aliases added, only when aliases are found;
  // resolving them from the list itself spares a copy of it for the first round.
  std::vector<Span> resolved = resolve_joined(spans, {}, text);
  if (const std::vector<Span> extra = aliases::detect(text, resolved); !extra.empty()) {
    // The second round may use up the candidates: resolving them in place spares a working copy
    // of the whole list at the moment the program needs the most memory.
    resolved = {};
    spans.reserve(spans.size() + extra.size());
    spans.insert(spans.end(), extra.begin(), extra.end());
    resolved = resolve(std::move(spans), text);
  }
  drop_whitelisted(resolved, text);
  return resolved;
}

void Engine::drop_whitelisted(std::vector<Span>& spans, const CharText& text) const {
  std::erase_if(spans, [this](const Span& s) { return s.source != Source::User && is_disabled(s.kind); });
  if (!whitelist_matcher_) return;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
  for (const Match& m : whitelist_matcher_->find_all(text.text))
    ranges.emplace_back(text.char_at(m.begin), text.char_at(m.end));
  if (ranges.empty()) return;
  // Whitelist occurrences do not overlap and come in text order, so the only one that can hold
  // a span is the last one starting at or before it.
  std::erase_if(spans, [&ranges](const Span& s) {
    if (s.source == Source::User) return false;
    auto it = std::upper_bound(ranges.begin(), ranges.end(), s.start,
                               [](std::uint64_t v, const auto& r) { return v < r.first; });
    if (it == ranges.begin()) return false;
    --it;
    return it->first <= s.start && s.end <= it->second;
  });
}

void Engine::set_whitelist(std::span<const std::string> lines) {
  whitelist_.clear();
  for (const std::string& line : lines) {
    const std::string_view w = utf8::trim(line);
    if (!w.empty()) whitelist_.emplace_back(w);
  }
  whitelist_matcher_.reset();
  if (!whitelist_.empty()) whitelist_matcher_.emplace(whitelist_, Matcher::Case::Sensitive);
}

std::vector<std::pair<std::size_t, std::string>> Engine::set_custom_rules(
    std::span<const std::pair<std::string, Kind>> rules) {
  custom_.clear();
  std::vector<std::pair<std::size_t, std::string>> failures;
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& [pattern, kind] = rules[i];
    if (utf8::is_blank(pattern)) continue;
    auto re = check_pattern(pattern);
    if (re)
      custom_.push_back(UserRule{std::move(*re), kind});
    else
      failures.emplace_back(i, re.error());
  }
  return failures;
}

bool migrate_disabled(std::vector<Kind>& disabled, std::vector<Kind>& known) {
  if (std::find(known.begin(), known.end(), Kind::Region) != known.end()) return false;
  known.push_back(Kind::Region);
  if (std::find(disabled.begin(), disabled.end(), Kind::Region) == disabled.end())
    disabled.push_back(Kind::Region);
  return true;
}

}  // namespace varlo
