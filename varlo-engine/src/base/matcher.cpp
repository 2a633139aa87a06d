#include "base/matcher.h"

#include <algorithm>
#include <deque>

namespace varlo {

Matcher::Matcher(std::span<const std::string> words, Case c) : fold_(c == Case::FoldAscii) {
  std::vector<std::string_view> views(words.begin(), words.end());
  build(views);
}

Matcher::Matcher(std::span<const std::string_view> words, Case c) : fold_(c == Case::FoldAscii) {
  build(words);
}

// Words are inserted reversed: the automaton runs over the text backwards, so a word "ending"
// at a backward position is a word starting there in the text.
void Matcher::add(std::string_view word, uint32_t index) {
  uint32_t node = 0;
  for (std::size_t i = word.size(); i-- > 0;) {
    const unsigned char b = fold(static_cast<unsigned char>(word[i]));
    uint32_t next = child(node, b);
    if (next == 0) {
      next = static_cast<uint32_t>(nodes_.size());
      nodes_.push_back(Node{});
      nodes_[next].depth = nodes_[node].depth + 1;
      auto& edges = nodes_[node].next;
      edges.insert(std::lower_bound(edges.begin(), edges.end(), std::make_pair(b, 0u)),
                   {b, next});
      if (node == 0) root_next_[b] = next;
    }
    node = next;
  }
  if (nodes_[node].word == 0) nodes_[node].word = index + 1;  // first added wins
}

uint32_t Matcher::child(uint32_t node, unsigned char b) const {
  if (node == 0) return root_next_[b];
  const auto& edges = nodes_[node].next;
  auto it = std::lower_bound(edges.begin(), edges.end(), std::make_pair(b, 0u));
  return it != edges.end() && it->first == b ? it->second : 0;
}

uint32_t Matcher::flat_child(uint32_t node, unsigned char b) const {
  if (node == 0) return root_next_[b];
  const unsigned char* first = edge_bytes_.data() + edge_begin_[node];
  const unsigned char* last = edge_bytes_.data() + edge_begin_[node + 1];
  const unsigned char* it = std::lower_bound(first, last, b);
  return it != last && *it == b ? edge_targets_[static_cast<std::size_t>(it - edge_bytes_.data())] : 0;
}

uint32_t Matcher::step(uint32_t node, unsigned char b) const {
  while (true) {
    const uint32_t next = flat_child(node, b);
    if (next != 0) return next;
    if (node == 0) return 0;
    node = nodes_[node].fail;
  }
}

void Matcher::build(std::span<const std::string_view> words) {
  nodes_.assign(1, Node{});
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    add(words[i], static_cast<uint32_t>(i));
    ++word_count_;
  }
  // Breadth-first failure links; `out` points at the longest word that is a suffix of the path.
  std::deque<uint32_t> queue;
  for (const auto& [b, n] : nodes_[0].next) {
    nodes_[n].fail = 0;
    nodes_[n].out = nodes_[n].word ? n : 0;
    queue.push_back(n);
  }
  while (!queue.empty()) {
    const uint32_t node = queue.front();
    queue.pop_front();
    for (const auto& [b, n] : nodes_[node].next) {
      uint32_t f = nodes_[node].fail;
      uint32_t target = child(f, b);
      while (target == 0 && f != 0) {
        f = nodes_[f].fail;
        target = child(f, b);
      }
      nodes_[n].fail = target == n ? 0 : target;
      nodes_[n].out = nodes_[n].word ? n : nodes_[nodes_[n].fail].out;
      queue.push_back(n);
    }
  }
  flatten();
  build_table();
}

void Matcher::build_table() {
  // Bytes that occur in no word all behave alike (back to the root); the others get a class
  // each, a folded letter sharing its lower-case form's.
  std::size_t classes = 1;
  bool seen[256] = {};
  for (std::size_t n = 0; n < nodes_.size(); ++n)
    for (uint32_t e = edge_begin_[n]; e < edge_begin_[n + 1]; ++e) seen[edge_bytes_[e]] = true;
  for (unsigned b = 0; b < 256; ++b)
    if (seen[b]) class_of_[b] = static_cast<unsigned char>(classes++);
  if (fold_)
    for (unsigned b = 'A'; b <= 'Z'; ++b) class_of_[b] = class_of_[b + 32];
  constexpr std::size_t kMaxCells = std::size_t{1} << 21;  // 8 MiB
  if (nodes_.size() * classes > kMaxCells || nodes_.size() >= kHasWord) return;
  classes_ = classes;
  table_.assign(nodes_.size() * classes_, 0);
  // Breadth first, so a node's failure target has its row filled before the node itself.
  std::vector<uint32_t> order{0};
  for (std::size_t k = 0; k < order.size(); ++k) {
    const uint32_t n = order[k];
    uint32_t* row = table_.data() + n * classes_;
    if (n != 0) {
      const uint32_t* fail_row = table_.data() + nodes_[n].fail * classes_;
      std::copy(fail_row, fail_row + classes_, row);
    }
    for (uint32_t e = edge_begin_[n]; e < edge_begin_[n + 1]; ++e) {
      const uint32_t target = edge_targets_[e];
      row[class_of_[edge_bytes_[e]]] = target;
      order.push_back(target);
    }
  }
  for (uint32_t& cell : table_)
    if (nodes_[cell].out != 0) cell |= kHasWord;
}

void Matcher::flatten() {
  edge_begin_.assign(nodes_.size() + 1, 0);
  for (std::size_t n = 0; n < nodes_.size(); ++n)
    edge_begin_[n + 1] = edge_begin_[n] + static_cast<uint32_t>(nodes_[n].next.size());
  edge_bytes_.reserve(edge_begin_.back());
  edge_targets_.reserve(edge_begin_.back());
  for (Node& node : nodes_) {
    for (const auto& [b, target] : node.next) {
      edge_bytes_.push_back(b);
      edge_targets_.push_back(target);
    }
    std::vector<std::pair<unsigned char, uint32_t>>().swap(node.next);
  }
}

std::vector<Match> Matcher::find_all(std::string_view text) const {
  std::vector<Match> out;
  if (word_count_ == 0 || text.empty()) return out;
  // Only the bytes where some word starts are recorded (usually a small share of the text), from
  // the end backwards: (byte, node of the longest word starting there).
  std::vector<std::pair<std::size_t, uint32_t>> starts;
  if (!table_.empty()) {
    const uint32_t* table = table_.data();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t classes = classes_;
    uint32_t cell = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
      cell = table[(cell & ~kHasWord) * classes + class_of_[bytes[i]]];
      if (cell & kHasWord) starts.emplace_back(i, nodes_[cell & ~kHasWord].out);
    }
  } else {
    uint32_t node = 0;
    for (std::size_t i = text.size(); i-- > 0;) {
      node = step(node, fold(static_cast<unsigned char>(text[i])));
      if (const uint32_t w = nodes_[node].out; w != 0) starts.emplace_back(i, w);
    }
  }
  std::size_t free_from = 0;
  for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
    const auto [i, w] = *it;
    if (i < free_from) continue;
    const std::size_t len = nodes_[w].depth;
    out.push_back(Match{i, i + len, nodes_[w].word - 1});
    free_from = i + len;
  }
  return out;
}

}  // namespace varlo
