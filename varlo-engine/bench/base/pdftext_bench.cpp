// Reflow of extracted PDF text, by number of input lines (a page holds about 40).
#include <benchmark/benchmark.h>

#include <string>

#include "base/pdftext.h"

namespace {

std::string page_text(std::size_t lines) {
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    switch (i % 8) {
      case 0: s += "第 " + std::to_string(i / 40 + 1) + " 页\n"; break;
      case 1: s += "甲 方 名 称 某 某 科 技 有 限 公 司\n"; break;
      case 2: s += "一、合同标的与付款方式\n"; break;
      default: s += "本合同自双方签字盖章之日起生效，有效期为三年，期满后双方另行协商续约事宜，\n";
    }
  }
  return s;
}

void BM_Reflow(benchmark::State& state) {
  // Built outside the timed loop, so only the reflow is measured.
  const std::string text = page_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(varlo::pdftext::reflow(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Reflow)->Arg(40)->Arg(400)->Arg(4000);

// Uses the same text and sizes as BM_Reflow, so the two results compare directly.
void BM_ReflowIndexed(benchmark::State& state) {
  const std::string text = page_text(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(varlo::pdftext::reflow_indexed(text));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReflowIndexed)->Arg(40)->Arg(400)->Arg(4000);

}  // namespace

BENCHMARK_MAIN();
