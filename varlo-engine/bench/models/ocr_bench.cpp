// Time per page of OCR on a rendered A4 page (1240 × 1754, about 150 dpi, 13 lines of Chinese,
// digits and English): detection, recognition and the whole page, with the model runtime limited
// to 1, 2, 4 and 8 threads. The thread limit is set by restricting the process to that many
// processors before the models are opened, as on a machine of that size.
// Peak memory (maximum resident set) is printed at the end.
//
// Two modes outside Google Benchmark, for comparing builds:
//   --dump       prints every recognised line of the sample pages (text, box, confidence and
//                character positions, floats in hexadecimal so that any change shows);
//   --dump-set   prints the recognised lines of every page of the accuracy page set
//                (tests/ocr_page_set.h), text and box only, to compare two builds' readings;
//   --accuracy   reads the page set and prints the character accuracy of each page and of all;
//   --write-pages=DIR  writes the A4 page and the page set as PNG files with their known text
//                (NAME.png, NAME.txt), for reading them with another OCR program;
//   --measure=N  opens the models once with the processors the process may use (run it under
//                `taskset` to choose them) and recognises the A4 page N times, printing wall and
//                processor time of each page and the peak resident memory;
//   --stages=N   as --measure, with the wall time of each stage of every page (deskew estimate,
//                detection input, detection model, boxes from its map, ink split, recognition).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "../tests/ocr_page_set.h"
#include "../tests/ocr_render.h"
#include "models/image.h"
#include "models/ocr_model.h"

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

BENCHMARK(BM_OcrDetectA4)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OcrRecogniseLinesA4)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_OcrPageA4)
    ->Arg(1)->Arg(2)->Arg(4)->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

std::unique_ptr<OcrModel> load_or_die() {
  auto loaded = OcrModel::load(VARLO_OCR_MODELS);
  if (!loaded) {
    std::fprintf(stderr, "%s\n", loaded.error().c_str());
    std::exit(1);
  }
  return std::move(*loaded);
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return s(usage.ru_utime) + s(usage.ru_stime);
}

double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int dump() {
  const auto model = load_or_die();
  // The same page slanted by 1.5°, so that the deskew path is compared too.
  const RgbImage slanted = ocr::rotate(a4_page(), -1.5f);
  const std::pair<const char*, const RgbImage*> pages[] = {{"a4", &a4_page()},
                                                           {"a4-slanted", &slanted}};
  for (const auto& [name, page] : pages) {
    auto lines = model->recognize(*page);
    if (!lines) {
      std::printf("page %s: error %s\n", name, lines.error().c_str());
      continue;
    }
    std::printf("page %s: %zu lines\n", name, lines->size());
    for (const TextLine& l : *lines) {
      std::printf("[%u %u %u %u] conf %a \"%s\"\n  xs", l.bbox[0], l.bbox[1], l.bbox[2],
                  l.bbox[3], static_cast<double>(l.conf), l.text.c_str());
      for (float x : l.char_xs) std::printf(" %a", static_cast<double>(x));
      std::printf("\n");
    }
  }
  return 0;
}

const std::vector<testing::SetPage>& page_set() {
  static const std::vector<testing::SetPage> pages = [] {
    auto made = testing::page_set();
    for (const auto& p : made)
      if (p.image.pixels.empty()) {
        std::fprintf(stderr, "page %s: a font is missing (fonts-arphic-uming, fonts-arphic-ukai?)\n",
                     p.name.c_str());
        std::exit(1);
      }
    return made;
  }();
  return pages;
}

int dump_set() {
  const auto model = load_or_die();
  for (const testing::SetPage& p : page_set()) {
    auto lines = model->recognize(p.image);
    if (!lines) {
      std::printf("page %s: error %s\n", p.name.c_str(), lines.error().c_str());
      continue;
    }
    std::printf("page %s: %zu lines\n", p.name.c_str(), lines->size());
    for (const TextLine& l : *lines)
      std::printf("[%u %u %u %u] \"%s\"\n", l.bbox[0], l.bbox[1], l.bbox[2], l.bbox[3], l.text.c_str());
  }
  return 0;
}

int accuracy() {
  const auto model = load_or_die();
  testing::PageScore all;
  std::printf("%-24s %6s %6s %9s\n", "page", "chars", "wrong", "accuracy");
  for (const testing::SetPage& p : page_set()) {
    auto lines = model->recognize(p.image);
    if (!lines) {
      std::fprintf(stderr, "page %s: %s\n", p.name.c_str(), lines.error().c_str());
      return 1;
    }
    const testing::PageScore s = testing::score_page(p.lines, *lines);
    std::printf("%-24s %6zu %6zu %8.2f%%\n", p.name.c_str(), s.total, s.wrong, 100 * s.accuracy());
    all.wrong += s.wrong;
    all.total += s.total;
  }
  std::printf("%-24s %6zu %6zu %8.2f%%\n", "all", all.total, all.wrong, 100 * all.accuracy());
  return 0;
}

int write_pages(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const RgbImage& image, const std::string& text) {
    auto png = image::encode_png(image);
    if (!png) return false;
    std::ofstream(dir / (name + ".png"), std::ios::binary) << *png;
    std::ofstream(dir / (name + ".txt"), std::ios::binary) << text;
    return true;
  };
  std::string a4_text;
  for (const testing::PageLine& l : testing::sample_lines()) a4_text += l.text + "\n";
  if (!write("a4", a4_page(), a4_text)) return 1;
  for (const testing::SetPage& p : page_set()) {
    std::string text;
    for (const testing::DrawnLine& l : p.lines) text += l.text + "\n";
    if (!write(p.name, p.image, text)) return 1;
  }
  return 0;
}

int measure(int pages) {
  const RgbImage& page = a4_page();
  double wall = wall_seconds(), cpu = cpu_seconds();
  const auto model = load_or_die();
  std::printf("load: wall %.1f ms, cpu %.1f ms, peak %.1f MB\n", (wall_seconds() - wall) * 1e3,
              (cpu_seconds() - cpu) * 1e3, peak_rss_mb());
  for (int i = 0; i < pages; ++i) {
    wall = wall_seconds();
    cpu = cpu_seconds();
    auto lines = model->recognize(page);
    if (!lines) {
      std::fprintf(stderr, "%s\n", lines.error().c_str());
      return 1;
    }
    std::printf("page: wall %.1f ms, cpu %.1f ms, %zu lines\n", (wall_seconds() - wall) * 1e3,
                (cpu_seconds() - cpu) * 1e3, lines->size());
  }
  std::printf("peak resident memory: %.1f MB\n", peak_rss_mb());
  return 0;
}

int stages(int pages) {
  const RgbImage& page = a4_page();
  double wall = wall_seconds();
  const auto model = load_or_die();
  std::printf("load: wall %.1f ms\n", (wall_seconds() - wall) * 1e3);
  for (int i = 0; i < pages; ++i) {
    double t = wall_seconds();
    auto lap = [&t] {
      const double now = wall_seconds(), ms = (now - t) * 1e3;
      t = now;
      return ms;
    };
    benchmark::DoNotOptimize(ocr::skew_angle(page));
    const double skew = lap();
    const ocr::Size size = ocr::detect_size(page.width, page.height);
    benchmark::DoNotOptimize(ocr::detect_input(ocr::resize(page, size.width, size.height)));
    const double input = lap();
    auto boxes = model->detect(page);
    const double detect = lap();
    if (!boxes) return 1;
    // The map itself is not handed out: time the region search on a map of the same size with
    // text where detection found boxes.
    std::vector<float> map(std::size_t{size.width} * size.height, 0.0f);
    for (const ocr::Box& b : *boxes)
      for (std::uint32_t y = b[1] * size.height / page.height; y < b[3] * size.height / page.height; ++y)
        for (std::uint32_t x = b[0] * size.width / page.width; x < b[2] * size.width / page.width; ++x)
          map[std::size_t{y} * size.width + x] = 0.9f;
    lap();
    benchmark::DoNotOptimize(ocr::boxes_from_map(map, size, page.width, page.height));
    const double regions = lap();
    std::vector<ocr::Box> final_boxes;
    for (const ocr::Box& b : *boxes)
      for (const ocr::Box& piece : ocr::split_by_ink(page, b)) final_boxes.push_back(piece);
    const double split = lap();
    auto lines = model->read_boxes(page, final_boxes);
    const double read = lap();
    if (!lines) return 1;
    std::printf("page %.1f ms: skew %.1f, detection input %.1f (again), detection (input, model, "
                "regions) %.1f, regions %.1f (again), ink split %.1f, recognition %.1f (%zu boxes)\n",
                skew + detect + split + read, skew, input, detect, regions, split, read,
                final_boxes.size());
  }
  std::printf("peak resident memory: %.1f MB\n", peak_rss_mb());
  return 0;
}

}  // namespace
}  // namespace varlo

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--dump") == 0) return varlo::dump();
  if (argc == 2 && std::strcmp(argv[1], "--dump-set") == 0) return varlo::dump_set();
  if (argc == 2 && std::strcmp(argv[1], "--accuracy") == 0) return varlo::accuracy();
  if (argc == 2 && std::strncmp(argv[1], "--write-pages=", 14) == 0)
    return varlo::write_pages(argv[1] + 14);
  if (argc == 2 && std::strncmp(argv[1], "--measure=", 10) == 0)
    return varlo::measure(std::max(1, std::atoi(argv[1] + 10)));
  if (argc == 2 && std::strncmp(argv[1], "--stages=", 9) == 0)
    return varlo::stages(std::max(1, std::atoi(argv[1] + 9)));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak resident memory: %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
}
