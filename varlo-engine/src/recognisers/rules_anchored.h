// rules_anchored.h — pattern scans that try only the start positions near an anchor character.
//
// Many rule patterns begin with a Han character class or a long alternation, so a plain scan
// runs the pattern at nearly every character of Chinese text although matches are rare. When
// every match contains an anchor (a character or word that a cheap test finds) close to its
// start, only the few starts before each anchor need trying.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/regex.h"
#include "core/types.h"

namespace varlo::rules::detail {

// The `count` characters from `at` on taken as anchors, and how many characters past the last
// of them a window must hold (see below). Taking characters between anchors as anchors too only
// adds starts to try.
struct Anchor {
  std::size_t at;
  std::size_t reach;
  std::size_t count = 1;
  std::size_t last() const { return at + count - 1; }
};

// Appends an anchor at character `at` (after those already there). Close to the previous one
// it extends it, so that dense anchors take few entries.
inline void add_anchor(std::vector<Anchor>& anchors, std::size_t at, std::size_t reach) {
  constexpr std::size_t kJoin = 16;
  if (!anchors.empty() && at <= anchors.back().last() + kJoin) {
    Anchor& a = anchors.back();
    a.reach = std::max(a.last() + a.reach, at + reach) - at;
    a.count = at - a.at + 1;
    return;
  }
  anchors.push_back({at, reach});
}

// Anchors at every character `i` where `is_anchor(i)` holds, each with the same reach.
template <class F>
std::vector<Anchor> anchors_where(const CharText& t, std::size_t reach, F&& is_anchor) {
  std::vector<Anchor> out;
  for (std::size_t i = 0; i < t.size(); ++i)
    if (is_anchor(i)) add_anchor(out, i, reach);
  return out;
}

// The matches `re.scan(t.text)` gives for a pattern that never matches the empty string,
// provided that every match has an anchor of `anchors` (ascending) at most `before` characters
// after its start, and that no attempt of the pattern at a start up to an anchor reads beyond
// `reach` characters after that anchor (look-aheads, greedy quantifiers and end tests
// included). Each search runs on a window of the text that ends there, so it answers what the
// search over the whole text answers. Anchors close together share one search; a reach of more
// than 256 characters searches the whole text instead (its match serves the anchors up to it),
// so dense anchors and long windows stay linear.
std::vector<RegexMatch> scan_near_anchors(const Regex& re, const CharText& t, std::size_t before,
                                          std::span<const Anchor> anchors);

// The words of a "|" list as characters; an alternative that is a pattern fragment gives its
// literal beginning (在 of 在[^…]{0,8}?[路街道号]).
std::vector<std::u32string> literal_words(std::string_view bar_list);
// True when one of `words` starts at character `i` of `c`.
bool word_at(std::span<const char32_t> c, std::size_t i, const std::vector<std::u32string>& words);

// A set of characters with a constant-time test, for anchor tests at every character.
class CharSet {
 public:
  CharSet() = default;
  explicit CharSet(std::u32string_view chars) {
    for (char32_t c : chars) insert(c);
  }
  void insert(char32_t c) {
    if (c < kBmp) bmp_[c / 64] |= std::uint64_t{1} << (c % 64);
    else if (other_.find(c) == std::u32string::npos) other_.push_back(c);
  }
  bool contains(char32_t c) const {
    return c < kBmp ? (bmp_[c / 64] >> (c % 64)) & 1 : other_.find(c) != std::u32string::npos;
  }

 private:
  static constexpr char32_t kBmp = 0x10000;
  std::array<std::uint64_t, kBmp / 64> bmp_{};
  std::u32string other_;
};

// Words to anchor at, grouped by their first character so that a test at a character compares
// only the words that begin with it. The tests run at every character of the text and most
// first characters are common ones, so a table of the words' first two characters dismisses
// most positions before any word is compared.
class AnchorWords {
 public:
  explicit AnchorWords(std::string_view bar_list) : words_(literal_words(bar_list)) {
    std::stable_sort(words_.begin(), words_.end(), [](const std::u32string& a, const std::u32string& b) {
      return a.front() < b.front();
    });
    for (std::size_t k = 0; k < words_.size(); ++k) {
      const std::u32string& w = words_[k];
      first_.insert(w.front());
      if (w.size() == 1) single_.insert(w.front());
      else pairs_[pair_slot(w[0], w[1]) / 64] |= std::uint64_t{1} << (pair_slot(w[0], w[1]) % 64);
      if (firsts_.empty() || firsts_.back() != w.front()) {
        firsts_.push_back(w.front());
        begins_.push_back(k);
      }
    }
    begins_.push_back(words_.size());
  }
  // Calls f(length) for each word that starts at character `i` of `c`.
  template <class F>
  void each_at(std::span<const char32_t> c, std::size_t i, F&& f) const {
    const char32_t ch = c[i];
    if (!first_.contains(ch)) return;
    if (!single_.contains(ch)) {
      if (i + 1 >= c.size()) return;
      const std::size_t slot = pair_slot(ch, c[i + 1]);
      if (!((pairs_[slot / 64] >> (slot % 64)) & 1)) return;
    }
    const std::size_t g = static_cast<std::size_t>(std::lower_bound(firsts_.begin(), firsts_.end(), ch) - firsts_.begin());
    for (std::size_t k = begins_[g]; k < begins_[g + 1]; ++k) {
      const std::u32string& w = words_[k];
      if (i + w.size() > c.size()) continue;
      std::size_t j = 1;
      while (j < w.size() && c[i + j] == w[j]) ++j;
      if (j == w.size()) f(w.size());
    }
  }
  bool at(std::span<const char32_t> c, std::size_t i) const {
    bool found = false;
    each_at(c, i, [&](std::size_t) { found = true; });
    return found;
  }

 private:
  static std::size_t pair_slot(char32_t a, char32_t b) {
    return ((static_cast<std::uint32_t>(a) * 0x9E3779B1u) ^ (static_cast<std::uint32_t>(b) * 0x85EBCA77u)) >> 16;
  }
  std::vector<std::u32string> words_;  // by first character, in list order among equals
  std::vector<char32_t> firsts_;        // the distinct first characters, ascending
  std::vector<std::size_t> begins_;     // words_ index of each first character's words, and the end
  CharSet first_, single_;              // first characters; those that are a word alone
  std::array<std::uint64_t, 65536 / 64> pairs_{};  // slots of the first two characters
};

}  // namespace varlo::rules::detail
