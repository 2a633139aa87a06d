// ner_decode.h — from the entity model's scores to spans: windows over long token lists, the
// per-token prediction, the uncertain relabelling and the decoding of label sequences.
//
// Labels read "<prefix>-<type>": prefix B begins an entity, I continues it, E ends it, S is a
// one-token entity; anything else (such as "O") is outside. Types PERSON and name give Person;
// FAC, LOC, GPE and address give Address; ORG, company, government and organization give Org;
// other types give no span. Types compare exactly (case-sensitive).
// Thread safety: Labels is immutable after construction; the functions are pure.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/ner_tokenizer.h"
#include "core/types.h"

namespace varlo::ner {

inline constexpr std::size_t kWindowTokens = 254;   // plus [CLS] and [SEP]: 256 positions
inline constexpr std::size_t kWindowOverlap = 16;   // tokens shared by neighbouring windows

// The token ranges [begin, end) of the model runs over n tokens, in order: up to kWindowTokens
// each, every next one starting kWindowOverlap tokens before the previous one ends. None for 0.
std::vector<std::pair<std::size_t, std::size_t>> windows(std::size_t n);

// The model's label list, parsed once.
class Labels {
 public:
  explicit Labels(std::vector<std::string> names);

  const std::vector<std::string>& names() const { return names_; }
  // Index of the first label that is exactly "O"; 0 when there is none.
  std::size_t o_index() const { return o_index_; }

  // A class index read by the label grammar; indices past the list read as "O".
  struct Parsed {
    char prefix = 0;              // 'B', 'I', 'E', 'S', or 0 for outside
    std::string type;             // text after the first '-'
    std::optional<Kind> kind;     // what a finished entity of this type becomes
  };
  const Parsed& at(std::size_t index) const;

 private:
  std::vector<std::string> names_;
  std::vector<Parsed> parsed_;
  std::size_t o_index_ = 0;
};

// What one position's scores say: the best class (ties go to the later class, scores compared
// in IEEE total order), the best class other than "O" (the "O" index itself when there is no
// other class), and 1 - P(O) under the softmax of the scores.
struct Prediction {
  std::size_t best = 0;
  std::size_t alternative = 0;
  float uncertainty = 0;
};
Prediction predict(std::span<const float> scores, std::size_t o_index);

// The class sequence in which every token whose best class is "O" with an uncertainty of at
// least `threshold` takes its alternative instead.
std::vector<std::size_t> relabel(std::span<const Prediction> predictions, std::size_t o_index,
                                 float threshold);

// Appends to `out` the entities that `classes` (one per token) spell, in order, as spans with
// source Ner from the first token's start to the last token's end. Entities of types without a
// kind add nothing.
void decode(std::span<const Token> tokens, std::span<const std::size_t> classes,
            const Labels& labels, std::vector<Span>& out);

}  // namespace varlo::ner
