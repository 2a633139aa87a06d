// Opening a 20-page scanned PDF (image-only, A4, rendered for recognition at 200 dpi, so each
// page is 1653 × 2338 pixels) through text recognition, and the blacked-out copy of it. The rise
// of the maximum resident set during the open is reported as a counter (bytes): every page image
// stays with the document, compressed.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../tests/ocr_render.h"
#include "models/ocr_model.h"
#include "documents/office.h"
#include "documents/pdf_writer.h"

namespace varlo {
namespace {

constexpr int kPages = 20;

const OcrModel& model() {
  static const std::unique_ptr<OcrModel> m = [] {
    auto loaded = OcrModel::load(VARLO_OCR_MODELS);
    if (!loaded) {
      std::fprintf(stderr, "%s\n", loaded.error().c_str());
      std::abort();
    }
    return std::move(*loaded);
  }();
  return *m;
}

const std::filesystem::path& scanned_pdf() {
  static const std::filesystem::path path = [] {
    const RgbImage page = testing::render_page(1240, 1754, testing::sample_lines(), 36);
    const std::vector<RgbImage> pages(kPages, page);
    auto pdf = office::images_to_pdf_sized(pages, std::nullopt);
    const auto p = std::filesystem::temp_directory_path() /
                   ("varlo-bench-scan-" + std::to_string(::getpid()) + ".pdf");
    std::ofstream(p, std::ios::binary) << pdf.value();
    return p;
  }();
  return path;
}

double max_rss_bytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

void BM_OpenScannedPdf20Pages(benchmark::State& state) {
  const auto& path = scanned_pdf();
  (void)model();
  const double before = max_rss_bytes();
  double stored = 0;
  for (auto _ : state) {
    auto doc = OfficeDoc::open_with(path, &model());
    if (!doc) {
      state.SkipWithError(doc.error().display().c_str());
      break;
    }
    stored = 0;
    for (const auto& page : doc->scan->pages) stored += static_cast<double>(page.first.bytes());
    benchmark::DoNotOptimize(doc);
  }
  state.counters["stored_page_bytes"] = stored;
  state.counters["raw_page_bytes"] = kPages * 1653.0 * 2338.0 * 3.0;
  state.counters["pages"] = kPages;
  state.counters["peak_rss_rise_bytes"] = max_rss_bytes() - before;
  state.counters["peak_rss_bytes"] = max_rss_bytes();
}
BENCHMARK(BM_OpenScannedPdf20Pages)->Unit(benchmark::kSecond)->Iterations(1);

void BM_RedactScannedPdf20Pages(benchmark::State& state) {
  auto doc = OfficeDoc::open_with(scanned_pdf(), &model());
  if (!doc) {
    state.SkipWithError(doc.error().display().c_str());
    return;
  }
  const std::vector<Span> findings{Span{0, doc->text.size() / 6, Kind::Person}};
  for (auto _ : state) benchmark::DoNotOptimize(doc->write_redacted_with(findings, {}));
  state.counters["pages"] = kPages;
}
BENCHMARK(BM_RedactScannedPdf20Pages)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove(varlo::scanned_pdf());
  return 0;
}
