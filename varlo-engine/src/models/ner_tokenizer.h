// ner_tokenizer.h — the entity model's WordPiece vocabulary and tokenizer.
//
// Tokens carry character offsets (Unicode code points) into the text they came from, so spans
// built from them use the same offsets as every other recogniser.
// Thread safety: a Vocab is immutable after parsing; the functions are pure.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace varlo::ner {

// Token text to id. An id is the token's zero-based line number in the vocabulary file.
class Vocab {
 public:
  Vocab() = default;
  // Lines split at line feeds; a carriage return right before a line feed goes with it, one
  // anywhere else is part of the token; a final line feed does not start another line; nothing
  // is trimmed, and an empty line is the token "". A token repeated on several lines takes the
  // id of the last one.
  static Vocab parse(std::string_view text);

  // The id of `token`; none when the vocabulary lacks it.
  std::optional<std::int64_t> find(std::string_view token) const;
  // The id of the token that is the one character `c` (its UTF-8 form): find(encode(c)), without
  // the hashing, for the characters most text is made of.
  std::optional<std::int64_t> find_char(char32_t c) const;
  std::size_t size() const { return ids_.size(); }
  // Length in bytes of the longest token; no longer candidate can match.
  std::size_t longest() const { return longest_; }
  // The longest token that `word` (ASCII digits and lower-case letters) begins with, preceded by
  // "##" when `continuing`: its length in bytes and its id; none when no token fits.
  std::optional<std::pair<std::size_t, std::int64_t>> longest_prefix(std::string_view word,
                                                                     bool continuing) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::int64_t, Hash, std::equal_to<>> ids_;
  std::size_t longest_ = 0;
  // Ids of the one-character tokens of the Basic Multilingual Plane by character, -1 for none.
  std::vector<std::int32_t> bmp_ids_;
  // The tokens made of ASCII digits and lower-case letters (after "##" for the continuing ones)
  // as a tree of their characters: node 0 is the root of the first pieces of a word, node 1 that
  // of the continuing ones. Words are split by walking it instead of hashing every candidate.
  struct Node {
    std::array<std::int32_t, 36> next;  // by digit, then letter; -1 for none
    std::int64_t id = -1;               // the token ending here, -1 for none
    Node() { next.fill(-1); }
  };
  std::vector<Node> pieces_;
};

struct Token {
  std::int64_t id = 0;
  std::uint64_t start = 0;  // characters [start, end) of the text
  std::uint64_t end = 0;
  bool operator==(const Token&) const = default;
};

// The tokens of `chars` in text order. White space yields nothing. A run of ASCII letters and
// digits is lower-cased and split greedily, longest piece first, into vocabulary pieces (later
// pieces prefixed "##"); when no piece fits, the rest of the run becomes one `unk` token. Every
// other character is a token of its own, looked up by its full lower-case mapping (`unk` when
// absent).
std::vector<Token> tokenize(std::span<const char32_t> chars, const Vocab& vocab, std::int64_t unk);

}  // namespace varlo::ner
