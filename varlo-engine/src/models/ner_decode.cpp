/*
 * Turns the scores a model gives each token into entity spans. predict boils one row of scores
 * down to a best class, a runner-up other than "O" and an uncertainty; relabel swaps in the
 * runner-up where an "O" is uncertain enough; decode walks a class sequence, read through Labels,
 * and emits spans. windows cuts a long token list into overlapping ranges beforehand. Nothing is
 * carried from one call to the next, so an entity still open at the end of a sequence ends there.
 */
#include "models/ner_decode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace varlo::ner {
namespace {

std::optional<Kind> kind_of_type(std::string_view type) {
  if (type == "PERSON" || type == "name") return Kind::Person;
  if (type == "FAC" || type == "LOC" || type == "GPE" || type == "address") return Kind::Address;
  if (type == "ORG" || type == "company" || type == "government" || type == "organization")
    return Kind::Org;
  return std::nullopt;
}

// A key whose integer order is the IEEE 754 total order of the floats (-NaN < -inf < ... <
// -0 < +0 < ... < +inf < +NaN), so NaN scores order deterministically.
std::int32_t total_order_key(float f) {
  const auto bits = std::bit_cast<std::int32_t>(f);
  // The bits of negative floats grow with their magnitude, so flipping all but the sign bit
  // reverses their order: -0 (0x80000000) becomes -1, just below +0 at 0.
  return bits < 0 ? bits ^ 0x7fffffff : bits;
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> windows(std::size_t n) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t o = 0; o < n;) {
    const std::size_t end = std::min(o + kWindowTokens, n);
    out.emplace_back(o, end);
    // Without this exit the step back would land before n again and the loop would not end. For n
    // = 300 the windows are [0, 254) and [238, 300).
    if (end == n) break;
    o = end - kWindowOverlap;
  }
  return out;
}

Labels::Labels(std::vector<std::string> names) : names_(std::move(names)) {
  const auto o = std::find(names_.begin(), names_.end(), "O");
  o_index_ = o == names_.end() ? 0 : static_cast<std::size_t>(o - names_.begin());
  parsed_.reserve(names_.size());
  for (const std::string& name : names_) {
    Parsed p;
    const std::size_t dash = name.find('-');
    // A dash at index 1 also proves that name[0] exists. "B-ORG" is split here; "BB-ORG" keeps
    // prefix 0 and reads as outside.
    if (dash == 1 && std::string_view("BIES").find(name[0]) != std::string_view::npos) {
      p.prefix = name[0];
      p.type = name.substr(2);
      p.kind = kind_of_type(p.type);
    }
    parsed_.push_back(p);
  }
}

const Labels::Parsed& Labels::at(std::size_t index) const {
  static const Parsed outside;
  return index < parsed_.size() ? parsed_[index] : outside;
}

Prediction predict(std::span<const float> z, std::size_t o_index) {
  Prediction p;
  p.alternative = o_index;
  bool have_alternative = false;
  for (std::size_t c = 0; c < z.size(); ++c) {
    const std::int32_t k = total_order_key(z[c]);
    if (k >= total_order_key(z[p.best])) p.best = c;
    // The alternative starts out as "O", whose score must not compete, so the first other class is
    // taken whatever its score.
    if (c != o_index && (!have_alternative || k >= total_order_key(z[p.alternative]))) {
      p.alternative = c;
      have_alternative = true;
    }
  }
  if (z.empty() || o_index >= z.size()) return p;
  // Shifting by the best score keeps every exponent at most 1.
  const float top = z[p.best];
  float sum = 0;
  for (const float s : z) sum += std::exp(s - top);
  // With "O" and one other class both at 2.0, sum is 2 and the uncertainty 0.5.
  p.uncertainty = 1.0f - std::exp(z[o_index] - top) / sum;
  return p;
}

std::vector<std::size_t> relabel(std::span<const Prediction> predictions, std::size_t o_index,
                                 float threshold) {
  std::vector<std::size_t> out;
  out.reserve(predictions.size());
  for (const Prediction& p : predictions)
    out.push_back(p.best == o_index && p.uncertainty >= threshold ? p.alternative : p.best);
  return out;
}

void decode(std::span<const Token> tokens, std::span<const std::size_t> classes,
            const Labels& labels, std::vector<Span>& out) {
  struct Entity {
    std::uint64_t start = 0, end = 0;
    const Labels::Parsed* label = nullptr;  // null: no entity is open
  };
  Entity open;
  const auto close = [&] {
    if (open.label && open.label->kind)
      out.push_back({open.start, open.end, *open.label->kind, Source::Ner});
    open.label = nullptr;
  };
  const std::size_t n = std::min(tokens.size(), classes.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Token& t = tokens[i];
    const Labels::Parsed& label = labels.at(classes[i]);
    switch (label.prefix) {
      case 'B':
      case 'S':
        close();
        open = Entity{t.start, t.end, &label};
        if (label.prefix == 'S') close();
        break;
      case 'I':
      case 'E':
        if (open.label && open.label->type == label.type) {
          open.end = t.end;
        } else {
          close();
          open = Entity{t.start, t.end, &label};
        }
        if (label.prefix == 'E') close();
        break;
      default:
        close();
    }
  }
  // An entity that runs up to the last token has no later label to close it.
  close();
}

}  // namespace varlo::ner
