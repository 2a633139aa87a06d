/*
 * Keeps a list of words with their kinds and reports where they occur in a text. Adding a word
 * throws the matcher away, and the next detection builds it again from the whole list. The text
 * reader cuts each line into word and label and passes it through the same add call, which also
 * drops blank lines.
 */
#include "core/dict.h"

#include "base/utf8.h"

namespace varlo {

void Dict::add(std::string_view word, Kind kind) {
  const std::string_view trimmed = utf8::trim(word);
  if (trimmed.empty()) return;
  entries_.emplace_back(std::string(trimmed), kind);
  matcher_.reset();
}

std::vector<Span> Dict::detect(const CharText& text) {
  std::vector<Span> out;
  if (entries_.empty()) return out;
  if (!matcher_) {
    std::vector<std::string_view> words;
    words.reserve(entries_.size());
    for (const auto& [w, k] : entries_) words.push_back(w);
    matcher_.emplace(words, Matcher::Case::Sensitive);
  }
  // Match offsets are bytes, so char_at converts them to character positions. Pattern numbers
  // follow the order of entries_, because words was filled in that order.
  for (const Match& m : matcher_->find_all(text.text)) {
    out.push_back(Span{text.char_at(m.begin), text.char_at(m.end),
                       entries_[m.pattern].second, Source::User});
  }
  return out;
}

namespace {

// Position and length of the first tab, "," or "，" at or after `from`.
std::pair<std::size_t, std::size_t> find_separator(std::string_view line, std::size_t from) {
  for (std::size_t i = from; i < line.size(); ++i) {
    if (line[i] == '\t' || line[i] == ',') return {i, 1};
    // The full-width comma takes three bytes in UTF-8, hence the length 3.
    if (line.substr(i).starts_with("，")) return {i, 3};
  }
  return {std::string_view::npos, 0};
}

}  // namespace

Dict dict_from_text(std::string_view text) {
  Dict dict;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto [sep, sep_len] = find_separator(line, 0);
    if (sep == std::string_view::npos) {
      dict.add(line, Kind::Custom);
      continue;
    }
    // For "甲,人名,x", sep is 3, the label starts at byte 4 and next is 10, so the label is "人名" and
    // the rest is ignored.
    const std::size_t label_begin = sep + sep_len;
    const auto [next, next_len] = find_separator(line, label_begin);
    const std::string_view label_text = utf8::trim(line.substr(label_begin, next == std::string_view::npos ? std::string_view::npos : next - label_begin));
    dict.add(line.substr(0, sep), kind_from_label(label_text).value_or(Kind::Custom));
  }
  return dict;
}

}  // namespace varlo
