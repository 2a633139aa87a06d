// ner_model.h — the entity model on the model runtime: a token-classification network over a
// WordPiece vocabulary, loaded from a folder.
//
// The folder holds "model.int8.onnx" (loaded when `quantized`) or "model.onnx", "vocab.txt" (one
// token per line, id = zero-based line number) and "labels.json" (a JSON array of label names in
// the order of the model's output classes). The model takes "input_ids", "attention_mask" and
// "token_type_ids" (64-bit integers, [1, L]) and answers "logits" (32-bit floats, [1, L, classes]).
//
// `detect` tokenizes the text, runs the model once per window of up to 254 tokens (neighbouring
// windows share 16 tokens), and answers the spans of every window in window order; an entity in
// the shared tokens may be listed twice and one cut by a window's end is listed cut and whole.
// The engine's resolution sorts that out. With a threshold it also answers as `unsure`, per
// window, every entity of the sequence in which uncertain "O" tokens take their best other
// label, when that sequence differs from the best labels.
//
// The windows of a call (of every text, for `detect_each` and `detect_all`) run on a pool of
// threads sized to the processors the process may run on, each window on one thread; tokenizing
// a long text is shared out likewise. The answer is put together in window order, so it is the
// same whatever the number of threads.
//
// A failed run returns the runtime's error text (of the first failing window in text and window
// order); spans of other windows are dropped and the model stays usable.
// Thread safety: none; the engine's lock serialises every use.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/work_pool.h"
#include "models/ner.h"
#include "models/ner_decode.h"
#include "models/ner_tokenizer.h"
#include "models/ort.h"

namespace varlo {

class NerModel final : public Ner {
 public:
  // Opens the model first, then reads the vocabulary and the labels, so a folder without
  // "vocab.txt" fails only after the model has been opened. Errors:
  //   model missing or unusable: "加载模型失败: <model path>: <cause>";
  //   vocabulary or labels unreadable or not UTF-8: the file system's error text;
  //   labels not a JSON array of strings: the JSON reader's error text;
  //   runtime environment or session options: the runtime's error text.
  // A special token missing from the vocabulary gets id 100; an empty vocabulary or label list
  // is no error.
  // `threads` sizes the pool (the calling thread included); none means one per processor the
  // process may run on (4 when that is unknown).
  static std::expected<std::unique_ptr<NerModel>, std::string> load(
      const std::filesystem::path& folder, bool quantized,
      std::optional<unsigned> threads = std::nullopt);

  std::expected<NerFindings, std::string> detect(const CharText& text,
                                                 std::optional<float> unsure_threshold) override;
  std::expected<std::vector<NerFindings>, std::string> detect_all(
      std::span<const CharText* const> texts, std::optional<float> unsure_threshold) override;

  unsigned threads() const { return pool_->threads(); }

  const ner::Vocab& vocab() const { return vocab_; }
  const ner::Labels& labels() const { return labels_; }
  std::int64_t unk_id() const { return unk_id_; }
  std::int64_t cls_id() const { return cls_id_; }
  std::int64_t sep_id() const { return sep_id_; }
  const ort::Session& session() const { return session_; }

 private:
  NerModel(ort::Session session, ner::Vocab vocab, ner::Labels labels, unsigned threads);
  // The tokens of each text, long texts tokenized in pieces on the pool.
  std::vector<std::vector<ner::Token>> tokenize_each(std::span<const CharText* const> texts);
  // One model run over tokens [begin, end): appends its spans to `out.found` and, with a
  // threshold, its uncertain entities to `out.unsure`. Safe to call on several threads at once.
  std::expected<void, std::string> run_window(const std::vector<ner::Token>& tokens,
                                              std::size_t begin, std::size_t end,
                                              std::optional<float> unsure_threshold,
                                              NerFindings& out);

  ort::Session session_;
  ner::Vocab vocab_;
  ner::Labels labels_;
  std::int64_t unk_id_;
  std::int64_t cls_id_;
  std::int64_t sep_id_;
  // Behind a pointer: the pool's threads refer to it, so it must not move with the model.
  std::unique_ptr<WorkPool> pool_;
};

}  // namespace varlo
