// Time per page of OCR on a rendered A4 page (1240 × 1754, about 150 dpi, 13 lines of Chinese,
// digits and English): detection, recognition and the whole page, with the model runtime limited
// to 1, 2 and 4 threads. The thread limit is set by restricting the process to that many
// processors before the models are opened, as on a machine of that size.
// Peak memory (maximum resident set) is printed at the end.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>

#include "../tests/ocr_render.h"
#include "ocr_model.h"

namespace varlo {
namespace {

const RgbImage& a4_page() {
  static const RgbImage page = testing::render_page(1240, 1754, testing::sample_lines(), 36);
  return page;
}

// The models opened while the process may use `threads` processors.
const OcrModel& model_for(int threads) {
  static std::map<int, std::unique_ptr<OcrModel>> models;
  auto& m = models[threads];
  if (!m) {
    cpu_set_t all, some;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&some);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < threads; ++cpu)
      if (CPU_ISSET(cpu, &all)) {
        CPU_SET(cpu, &some);
        ++taken;
      }
    sched_setaffinity(0, sizeof some, &some);
    auto loaded = OcrModel::load(VARLO_OCR_MODELS);
    sched_setaffinity(0, sizeof all, &all);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().c_str());
      std::abort();
    }
    m = std::move(*loaded);
  }
  return *m;
}

void BM_OcrDetectA4(benchmark::State& state) {
  const OcrModel& m = model_for(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(m.detect(a4_page()));
}

void BM_OcrRecogniseLinesA4(benchmark::State& state) {
  const OcrModel& m = model_for(static_cast<int>(state.range(0)));
  const std::vector<ocr::Box> detected = m.detect(a4_page()).value_or(std::vector<ocr::Box>{});
  std::vector<ocr::Box> boxes;
  for (const ocr::Box& b : detected)
    for (const ocr::Box& piece : ocr::split_by_ink(a4_page(), b)) boxes.push_back(piece);
  for (auto _ : state) benchmark::DoNotOptimize(m.read_boxes(a4_page(), boxes));
  state.counters["lines"] = static_cast<double>(boxes.size());
}

void BM_OcrPageA4(benchmark::State& state) {
  const OcrModel& m = model_for(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(m.recognize(a4_page()));
}

BENCHMARK(BM_OcrDetectA4)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OcrRecogniseLinesA4)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OcrPageA4)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
}
