// Opening a 20-page scanned PDF (image-only, A4, rendered for recognition at 200 dpi, so each
// page is 1653 × 2338 pixels) through text recognition, and the blacked-out copy of it. The rise
// of the maximum resident set during the open is reported as a counter (bytes): every page image
// stays with the document, compressed.
//
// One mode outside Google Benchmark:
//   --measure-scan=N  opens a 12-page scanned PDF (the first 12 pages of the OCR page set,
//                     tests/ocr_page_set.h) N times with the processors the process may use
//                     (choose them with `taskset`), printing wall and processor time of each
//                     open, whether the progress reports came one per page in page order, and
//                     the peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "../tests/ocr_page_set.h"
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

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

int measure_scan(int runs) {
  std::vector<RgbImage> pages;
  for (testing::SetPage& p : testing::page_set()) {
    if (p.image.pixels.empty()) {
      std::fprintf(stderr, "page %s: a font is missing\n", p.name.c_str());
      return 1;
    }
    if (pages.size() < 12) pages.push_back(std::move(p.image));
  }
  auto pdf = office::images_to_pdf_sized(pages, std::nullopt);
  if (!pdf) {
    std::fprintf(stderr, "%s\n", pdf.error().c_str());
    return 1;
  }
  const auto path = std::filesystem::temp_directory_path() /
                    ("varlo-bench-scan12-" + std::to_string(::getpid()) + ".pdf");
  std::ofstream(path, std::ios::binary) << *pdf;
  (void)model();
  int rc = 0;
  for (int r = 0; r < runs && rc == 0; ++r) {
    std::vector<std::size_t> reported;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    auto doc = OfficeDoc::open_full(path, &model(), [&](std::size_t page, std::size_t n) {
      if (n == 12) reported.push_back(page);
    });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    if (!doc) {
      std::fprintf(stderr, "%s\n", doc.error().display().c_str());
      rc = 1;
      break;
    }
    bool in_order = reported.size() == 12;
    for (std::size_t i = 0; in_order && i < reported.size(); ++i) in_order = reported[i] == i + 1;
    const double cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                       seconds(before.ru_stime);
    std::printf("scan 12 pages: wall %.0f ms, cpu %.0f ms, %zu characters, progress %s\n", wall * 1e3,
                cpu * 1e3, doc->text.size(), in_order ? "one per page in order" : "OUT OF ORDER");
  }
  std::filesystem::remove(path);
  std::printf("peak resident memory: %.1f MB\n", max_rss_bytes() / 1048576.0);
  return rc;
}

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
  if (argc == 2 && std::strncmp(argv[1], "--measure-scan=", 15) == 0)
    return varlo::measure_scan(std::max(1, std::atoi(argv[1] + 15)));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::filesystem::remove(varlo::scanned_pdf());
  return 0;
}
