// matcher.h — multi-pattern search over UTF-8 bytes.
//
// A Matcher finds every non-overlapping, leftmost-longest occurrence of a fixed set of words:
// at each position the longest word that starts there wins and the search continues after its
// end. Among identical words the one added first is reported. With Case::FoldAscii, A-Z and a-z
// compare equal (no other folding). Empty words are ignored. Matches start and end on character
// boundaries of valid UTF-8 text.
//
// The search is linear in the text: one backward Aho-Corasick pass records the longest word
// starting at each byte where one starts, one forward pass picks the non-overlapping matches.
//
// Thread safety: built once, then const; any number of threads may search at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace varlo {

struct Match {
  std::size_t begin, end;  // byte offsets, end exclusive
  std::size_t pattern;     // index of the word in the list given to the constructor
  bool operator==(const Match&) const = default;
};

class Matcher {
 public:
  enum class Case { Sensitive, FoldAscii };
  Matcher(std::span<const std::string> words, Case c);
  Matcher(std::span<const std::string_view> words, Case c);

  std::vector<Match> find_all(std::string_view text) const;
  std::size_t word_count() const { return word_count_; }

 private:
  struct Node {
    std::vector<std::pair<unsigned char, uint32_t>> next;  // sorted by byte
    uint32_t fail = 0;
    uint32_t out = 0;      // node whose word is the longest word ending here (0: none)
    uint32_t word = 0;     // 1 + index of the word ending exactly at this node (0: none)
    uint32_t depth = 0;    // length in bytes of the path from the root
  };
  void build(std::span<const std::string_view> words);
  void add(std::string_view word, uint32_t index);
  // While building: the child of `node` on byte `b` (0: none).
  uint32_t child(uint32_t node, unsigned char b) const;
  // Once built: the same from the flat edge arrays, which keep a search's memory reads close.
  uint32_t flat_child(uint32_t node, unsigned char b) const;
  uint32_t step(uint32_t node, unsigned char b) const;
  void flatten();
  // The automaton as a table with one row per node and one column per byte class, every
  // failure link followed in advance: a search then costs one load per byte. Not built when the
  // table would be too large; the search then walks the edges and failure links.
  void build_table();
  unsigned char fold(unsigned char b) const {
    return fold_ && b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
  }

  bool fold_;
  std::size_t word_count_ = 0;
  std::vector<Node> nodes_;
  uint32_t root_next_[256] = {};  // dense transitions of the root (0: back to the root)
  // Edges of node n: bytes and targets [edge_begin_[n], edge_begin_[n + 1]), sorted by byte.
  std::vector<uint32_t> edge_begin_;
  std::vector<unsigned char> edge_bytes_;
  std::vector<uint32_t> edge_targets_;
  // table_[node * classes_ + class_of_[byte]]: the next node, with kHasWord set when a word
  // starts at the byte just read (nodes_[next].out != 0).
  static constexpr uint32_t kHasWord = 0x80000000u;
  std::vector<uint32_t> table_;
  unsigned char class_of_[256] = {};
  std::size_t classes_ = 0;
};

}  // namespace varlo
