// Tokenizing text for the entity model: mixed Chinese and English prose, and one long encoded
// blob (a single ASCII run), by input size in characters.
#include <benchmark/benchmark.h>

#include <string>

#include "models/ner_tokenizer.h"
#include "core/types.h"

namespace {

using varlo::ner::Vocab;

// Parsed once on first use and shared by both benchmarks. The 20,000 filler entries w0 to w19999
// bring the table to 20,025 lines, so lookups run against a large vocabulary. Characters such as 签
// and 了 are left out, so the mixed text also meets characters with no entry.
const Vocab& vocab() {
  static const Vocab v = [] {
    std::string text = "[PAD]\n[UNK]\n[CLS]\n[SEP]\n";
    for (const char* t : {"张", "三", "在", "北", "京", "的", "公", "司", "合", "同", "，", "。",
                          "the", "contract", "sign", "##ed", "by", "20", "##24", "co", "##ltd"})
      text.append(t).append("\n");
    for (int i = 0; i < 20000; ++i) text.append("w").append(std::to_string(i)).append("\n");
    return Vocab::parse(text);
  }();
  return v;
}

// Appends whole units until the count is reached, so the result rounds up: 1000 wanted at 55 per
// unit gives 19 copies. unit_chars must be above zero or the loop never ends.
std::string repeat(std::string_view unit, std::size_t chars_wanted, std::size_t unit_chars) {
  std::string s;
  for (std::size_t n = 0; n < chars_wanted; n += unit_chars) s += unit;
  return s;
}

void BM_TokenizeMixed(benchmark::State& state) {
  const std::string_view unit = "张三在北京的公司签了合同，the contract signed by ACME Co Ltd 2024。";
  const varlo::CharText text(repeat(unit, state.range(0), 55));
  for (auto _ : state) benchmark::DoNotOptimize(varlo::ner::tokenize(text.chars, vocab(), 1));
  state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_TokenizeMixed)->Arg(1000)->Arg(100000);

// The run has no space or punctuation to break it, so comparing the two sizes shows whether the
// cost per character grows with run length.
void BM_TokenizeBlob(benchmark::State& state) {
  const varlo::CharText text(std::string(state.range(0), 'q'));
  for (auto _ : state) benchmark::DoNotOptimize(varlo::ner::tokenize(text.chars, vocab(), 1));
  state.SetItemsProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_TokenizeBlob)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
