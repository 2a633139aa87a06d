// Speed of the shipped entity model on realistic mixed text of 100 KB and 1 MB: the model alone
// (`NerModel::detect`, tokenizing, model runs and decoding) and the whole detection with the model
// (`Engine::detect_with`, set up as the application sets it), in characters per second; and the
// time it takes to load.
//
// The model runs its windows side by side on one thread per processor the process may run on;
// measure at 2 processors with `taskset -c 0,1 build/varlo-engine/ner_bench`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "detection/engine.h"
#include "models/ner_model.h"
#include "text_corpus.h"

namespace {

using varlo::CharText;
using varlo::Engine;
using varlo::NerModel;

constexpr std::size_t kKB = 1024;

const std::string& mixed(std::size_t bytes) {
  static std::string small = varlo::corpus::mixed_text(100 * kKB);
  static std::string medium = varlo::corpus::mixed_text(1024 * kKB);
  return bytes == 100 * kKB ? small : medium;
}

std::unique_ptr<NerModel> load_model() {
  auto model = NerModel::load(VARLO_NER_MODEL, /*quantized=*/true);
  if (!model) {
    std::cerr << model.error() << "\n";
    std::exit(1);
  }
  return std::move(*model);
}

void BM_ModelAlone(benchmark::State& state) {
  const CharText text(mixed(static_cast<std::size_t>(state.range(0)) * kKB));
  auto model = load_model();
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = model->detect(text, 0.1f);
    found = spans ? spans->found.size() : 0;
    benchmark::DoNotOptimize(spans);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_ModelAlone)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

// Start-up: opening the model folder (vocabulary, labels and the runtime session).
void BM_Load(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_model());
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectWithModel(benchmark::State& state) {
  const std::string& text = mixed(static_cast<std::size_t>(state.range(0)) * kKB);
  Engine engine(load_model());
  engine.unsure_threshold = 0.1f;
  const std::size_t chars = CharText(text).size();
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = engine.detect_with(text, true);
    found = spans ? spans->size() : 0;
    benchmark::DoNotOptimize(spans);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * chars));
  state.counters["findings"] = static_cast<double>(found);
}
BENCHMARK(BM_DetectWithModel)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DetectWithoutModel(benchmark::State& state) {
  const std::string& text = mixed(static_cast<std::size_t>(state.range(0)) * kKB);
  Engine engine;
  engine.unsure_threshold = 0.1f;
  const std::size_t chars = CharText(text).size();
  for (auto _ : state) benchmark::DoNotOptimize(engine.detect_with(text, true));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * chars));
}
BENCHMARK(BM_DetectWithoutModel)->Arg(100)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
