/*
 * Runs the entity model over one or more texts and collects the spans it finds. load opens the
 * session and reads the vocabulary and labels; detect and detect_each both end in detect_all,
 * which does the work. There, tokenize_each turns the texts into tokens, the tokens are cut into
 * windows, and run_window scores and decodes each window on the pool. Workers share the session,
 * vocabulary and labels and write to slots of their own, which the calling thread joins in order
 * once the pool is done.
 */
#include "models/ner_model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "base/utf8.h"

namespace varlo {
namespace {

// A special token the vocabulary lacks falls back to the id it has in the common BERT layout.
constexpr std::int64_t kMissingSpecialId = 100;

std::expected<std::string, std::string> read_text(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  std::string text;
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  // The read error is saved before fclose, which may overwrite errno.
  const int err = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (err) return std::unexpected(std::string(std::strerror(err)));
  if (!utf8::valid(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

// Malformed JSON and JSON of another shape both throw types derived from nlohmann's exception, so
// one handler turns either into an error value.
std::expected<std::vector<std::string>, std::string> parse_labels(const std::string& text) {
  try {
    return nlohmann::json::parse(text).get<std::vector<std::string>>();
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Characters per piece when a long text is tokenized on several threads: large enough that
// handing pieces out costs nothing next to the work, small enough to share a text of a few
// hundred kilobytes evenly.
constexpr std::size_t kTokenizePiece = 1 << 15;

// Whether tokenizing may cut the text before character `at`: anywhere but inside a run of ASCII
// letters and digits, the only thing the tokenizer reads as more than one character.
bool may_cut_before(std::span<const char32_t> chars, std::size_t at) {
  // Needs 0 < at < chars.size(), as it reads both neighbours of the cut. In "ab c" a cut before
  // index 1 is refused, since it would split "ab"; a cut before 2 or 3 is allowed.
  return !(utf8::is_ascii_alnum(chars[at - 1]) && utf8::is_ascii_alnum(chars[at]));
}

}  // namespace

// The special ids are looked up in the member vocab_, not in the parameter, which has been moved
// from by then. This relies on vocab_ being declared before the ids in the class, because members
// are initialised in declaration order.
NerModel::NerModel(ort::Session session, ner::Vocab vocab, ner::Labels labels, unsigned threads)
    : session_(std::move(session)),
      vocab_(std::move(vocab)),
      labels_(std::move(labels)),
      unk_id_(vocab_.find("[UNK]").value_or(kMissingSpecialId)),
      cls_id_(vocab_.find("[CLS]").value_or(kMissingSpecialId)),
      sep_id_(vocab_.find("[SEP]").value_or(kMissingSpecialId)),
      pool_(std::make_unique<WorkPool>(threads)) {}

std::expected<std::unique_ptr<NerModel>, std::string> NerModel::load(
    const std::filesystem::path& folder, bool quantized, std::optional<unsigned> threads) {
  const std::filesystem::path model = folder / (quantized ? "model.int8.onnx" : "model.onnx");
  // Environment and options fail without context; only opening the file names the model.
  if (auto e = ort::env(); !e) return std::unexpected(e.error());
  if (auto o = ort::session_options(); !o) return std::unexpected(o.error());
  // Windows run side by side, each on the thread that runs it.
  auto session = ort::Session::open(model, ort::Memory::Own, ort::Threads::Caller);
  if (!session) return std::unexpected("加载模型失败: " + model.string() + ": " + session.error());

  auto vocab_text = read_text(folder / "vocab.txt");
  if (!vocab_text) return std::unexpected(vocab_text.error());
  ner::Vocab vocab = ner::Vocab::parse(*vocab_text);
  auto labels_text = read_text(folder / "labels.json");
  if (!labels_text) return std::unexpected(labels_text.error());
  auto labels = parse_labels(*labels_text);
  if (!labels) return std::unexpected(labels.error());

  unsigned pool = threads.value_or(0);
  // A request for 0 threads is treated like no request. The std::max below also covers a processor
  // count of 0, so the pool is given at least 1.
  if (pool == 0) pool = ort::available_processors().value_or(4);
  return std::unique_ptr<NerModel>(new NerModel(std::move(*session), std::move(vocab),
                                                ner::Labels(std::move(*labels)), std::max(pool, 1u)));
}

std::expected<NerFindings, std::string> NerModel::detect(const CharText& text,
                                                         std::optional<float> unsure_threshold) {
  // The inherited detect_each forwards to this class's detect_all. That override must stay: the
  // base detect_all calls detect, and the two would then recurse without end. front() is valid
  // because detect_all answers one entry per text.
  auto each = detect_each(std::span<const CharText>(&text, 1), unsure_threshold);
  if (!each) return std::unexpected(each.error());
  return std::move(each->front());
}

std::vector<std::vector<ner::Token>> NerModel::tokenize_each(std::span<const CharText* const> texts) {
  struct Piece {
    std::size_t text, begin, end;
  };
  // Pieces are listed text by text and left to right, and the joining below depends on that order.
  // An empty text adds no piece and ends up with an empty token list.
  std::vector<Piece> pieces;
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const std::span<const char32_t> chars = texts[t]->chars;
    for (std::size_t begin = 0; begin < chars.size();) {
      // A piece is nominally 32768 characters, but its end moves right while it would fall inside
      // an alphanumeric run. A text that is one long run therefore stays a single piece.
      std::size_t end = std::min(begin + kTokenizePiece, chars.size());
      while (end < chars.size() && !may_cut_before(chars, end)) ++end;
      pieces.push_back({t, begin, end});
      begin = end;
    }
  }
  std::vector<std::vector<ner::Token>> piece_tokens(pieces.size());
  pool_->for_each(pieces.size(), [&](std::size_t i) {
    const Piece& p = pieces[i];
    const std::span<const char32_t> chars(texts[p.text]->chars);
    piece_tokens[i] = ner::tokenize(chars.subspan(p.begin, p.end - p.begin), vocab_, unk_id_);
    // tokenize counts from the start of its piece, so offsets are moved back into the text: in a
    // piece beginning at 32768, a token at [5, 8) becomes [32773, 32776).
    for (ner::Token& token : piece_tokens[i]) {
      token.start += p.begin;
      token.end += p.begin;
    }
  });
  std::vector<std::vector<ner::Token>> out(texts.size());
  std::vector<std::size_t> counts(texts.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) counts[pieces[i].text] += piece_tokens[i].size();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::vector<ner::Token>& whole = out[pieces[i].text];
    // This also holds when the text's other pieces gave no tokens, for example white space alone;
    // they then append nothing to the moved vector.
    if (whole.empty() && piece_tokens[i].size() == counts[pieces[i].text]) {
      whole = std::move(piece_tokens[i]);  // the text's only piece
      continue;
    }
    whole.reserve(counts[pieces[i].text]);
    whole.insert(whole.end(), piece_tokens[i].begin(), piece_tokens[i].end());
  }
  return out;
}

std::expected<std::vector<NerFindings>, std::string> NerModel::detect_all(
    std::span<const CharText* const> texts, std::optional<float> unsure_threshold) {
  const std::vector<std::vector<ner::Token>> tokens = tokenize_each(texts);
  struct Window {
    std::size_t text, begin, end;
  };
  // A text without tokens gets no window, so its entry in the answer stays empty and the model is
  // not run for it.
  std::vector<Window> windows;
  for (std::size_t t = 0; t < texts.size(); ++t)
    for (const auto& [begin, end] : ner::windows(tokens[t].size())) windows.push_back({t, begin, end});

  // Each window answers into a place of its own; the places are joined in window order below.
  std::vector<NerFindings> found(windows.size());
  std::vector<std::optional<std::string>> failed(windows.size());
  pool_->for_each(windows.size(), [&](std::size_t i) {
    const Window& w = windows[i];
    // Relaxed order is enough because the flag announces no other data. A window already running
    // is finished; those that start later fail at once, and one such failure makes the whole call
    // fail.
    if (stop && stop->load(std::memory_order_relaxed)) {
      failed[i] = std::string(kNerStopped);
      return;
    }
    if (auto ok = run_window(tokens[w.text], w.begin, w.end, unsure_threshold, found[i]); !ok)
      failed[i] = std::move(ok.error());
  });

  // The scan goes by window index, not by which thread failed first, so the reported error does
  // not depend on timing among the windows that failed.
  for (std::optional<std::string>& error : failed)
    if (error) return std::unexpected(std::move(*error));
  std::vector<NerFindings> out(texts.size());
  for (std::size_t i = 0; i < windows.size(); ++i) {
    NerFindings& mine = out[windows[i].text];
    mine.found.insert(mine.found.end(), found[i].found.begin(), found[i].found.end());
    mine.unsure.insert(mine.unsure.end(), found[i].unsure.begin(), found[i].unsure.end());
  }
  return out;
}

std::expected<void, std::string> NerModel::run_window(const std::vector<ner::Token>& tokens,
                                                      std::size_t begin, std::size_t end,
                                                      std::optional<float> unsure_threshold,
                                                      NerFindings& out) {
  const std::size_t k = end - begin;
  // One extra position at each end for [CLS] and [SEP]: 3 tokens give 5 positions and the shape
  // [1, 5].
  const std::size_t positions = k + 2;
  std::vector<std::int64_t> ids;
  ids.reserve(positions);
  ids.push_back(cls_id_);
  for (std::size_t i = begin; i < end; ++i) ids.push_back(tokens[i].id);
  ids.push_back(sep_id_);
  // Each run holds exactly one window, so there is no padding to mask out, and the single segment
  // has type 0 throughout.
  std::vector<std::int64_t> mask(positions, 1);
  std::vector<std::int64_t> types(positions, 0);
  const std::int64_t shape[] = {1, static_cast<std::int64_t>(positions)};

  auto ids_t = ort::int64_tensor(ids, shape);
  if (!ids_t) return std::unexpected(ids_t.error());
  auto mask_t = ort::int64_tensor(mask, shape);
  if (!mask_t) return std::unexpected(mask_t.error());
  auto types_t = ort::int64_tensor(types, shape);
  if (!types_t) return std::unexpected(types_t.error());

  static constexpr const char* kInputs[] = {"input_ids", "attention_mask", "token_type_ids"};
  static constexpr const char* kOutputs[] = {"logits"};
  const OrtValue* inputs[] = {ids_t->get(), mask_t->get(), types_t->get()};
  auto outputs = session_.run(kInputs, inputs, kOutputs);
  if (!outputs) return std::unexpected(outputs.error());
  auto logits = ort::read_float_tensor((*outputs)[0].get());
  if (!logits) return std::unexpected(logits.error());

  // A model that does not answer one score row per position cannot be decoded; refuse it
  // rather than read past its output.
  const auto& dims = logits->shape;
  if (dims.size() != 3 || dims[0] != 1 || dims[1] != static_cast<std::int64_t>(positions) ||
      dims[2] < 1 || logits->data.size() != positions * static_cast<std::size_t>(dims[2]))
    return std::unexpected(std::string("logits do not have the shape [1, positions, classes]"));
  const std::size_t classes = static_cast<std::size_t>(dims[2]);
  const std::size_t o = labels_.o_index();
  // The "O" index comes from labels.json and the class count from the model, so the two can
  // disagree. Past the row's end, predict would leave the uncertainty at 0.
  if (o >= classes) return std::unexpected(std::string("the model has no score for label \"O\""));

  std::vector<ner::Prediction> predictions;
  std::vector<std::size_t> best;
  predictions.reserve(k);
  best.reserve(k);
  // Row 0 belongs to [CLS] and row k + 1 to [SEP]; both are skipped. Row p scores token begin + p
  // - 1, so predictions[0] lines up with window[0] below.
  for (std::size_t p = 1; p <= k; ++p) {
    predictions.push_back(ner::predict(logits->data.subspan(p * classes, classes), o));
    best.push_back(predictions.back().best);
  }
  // Only the view starts at begin. The tokens keep their offsets into the whole text, so the
  // decoded spans need no shift.
  const std::span<const ner::Token> window(tokens.data() + begin, k);
  ner::decode(window, best, labels_, out.found);
  if (unsure_threshold) {
    const std::vector<std::size_t> relabelled = ner::relabel(predictions, o, *unsure_threshold);
    // An unchanged sequence would only repeat the spans already in out.found.
    if (relabelled != best) ner::decode(window, relabelled, labels_, out.unsure);
  }
  return {};
}

}  // namespace varlo
