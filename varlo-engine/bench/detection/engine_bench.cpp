// Speed and memory of whole detections (no entity model) on realistic mixed text of 100 KB, 1 MB
// and 10 MB, a breakdown of the 1 MB detection by recogniser and for resolution, and the hostile
// inputs at 100 KB and 1 MB.
//
// Extra modes (instead of the benchmarks):
//   engine_bench --peak-memory=BYTES      one detection of mixed text of that size in this fresh
//                                         process; prints the growth of the peak resident set it
//                                         causes, after a first 4 KB detection has built the
//                                         engine's one-time tables, and that first growth
//   engine_bench --time-stages=NAME       one run of every stage on a named text (mixed_1MB, mixed_10MB,
//                                         spaced_digits_100KB ...), each timed on its own
//   engine_bench --dump-findings          every finding of the mixed and hostile texts, one per
//                                         line, to compare results before and after a change
//   engine_bench --print-text=BYTES       the mixed text of that size on standard output, to time
//                                         the command-line tools on it
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "recognisers/aliases.h"
#include "detection/compact.h"
#include "recognisers/en.h"
#include "detection/engine.h"
#include "recognisers/ids.h"
#include "recognisers/names.h"
#include "recognisers/orgs.h"
#include "recognisers/quantities.h"
#include "core/resolve.h"
#include "recognisers/rules.h"
#include "recognisers/rules_internal.h"
#include "text_corpus.h"

namespace {

using varlo::CharText;
using varlo::Engine;
using varlo::Span;

constexpr std::size_t kKB = 1024;
constexpr std::size_t kMB = 1024 * 1024;

const std::string& mixed(std::size_t bytes) {
  static std::string small = varlo::corpus::mixed_text(100 * kKB);
  static std::string medium = varlo::corpus::mixed_text(kMB);
  if (bytes == 100 * kKB) return small;
  if (bytes == kMB) return medium;
  static std::string large = varlo::corpus::mixed_text(10 * kMB);
  return large;
}

// The 1 MB mixed text with "。" before every line break; with `one_wrapped`, one line in the
// middle is broken in two inside a word.
const std::string& closed_lines(bool one_wrapped) {
  static const std::string closed = [] {
    std::string out;
    for (char c : mixed(kMB)) {
      if (c == '\n') out += "。";
      out += c;
    }
    return out;
  }();
  static const std::string wrapped = [] {
    std::string out = closed;
    const std::size_t at = out.find("借款合同关系", out.size() / 2);
    if (at != std::string::npos) out.insert(at + 9, "\n");  // between 合 and 同
    return out;
  }();
  return one_wrapped ? wrapped : closed;
}

std::string size_name(std::size_t bytes) {
  return bytes >= kMB ? std::to_string(bytes / kMB) + "MB" : std::to_string(bytes / kKB) + "KB";
}

// An engine as the application sets it up, without the entity model; the many-candidates text
// gets its 10,000-word dictionary.
Engine make_engine(bool with_dictionary) {
  Engine e;
  e.unsure_threshold = 0.1f;
  if (with_dictionary)
    for (const std::string& w : varlo::corpus::dictionary_words()) e.dict.add(w, varlo::Kind::Custom);
  return e;
}

// The recognisers the engine runs, as the compaction pass takes them.
varlo::Recognisers road_of(Engine& e) {
  return {e.dict, e.orgs_enabled, e.use_gazetteer, e.ner.get(), e.unsure_threshold};
}

void run_detect(benchmark::State& state, const std::string& text, bool with_dictionary,
                bool plain_text = true) {
  Engine engine = make_engine(with_dictionary);
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = engine.detect_with(text, plain_text);
    found = spans ? spans->size() : 0;
    benchmark::DoNotOptimize(spans);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["spans"] = static_cast<double>(found);
  state.counters["spans_per_KB"] = static_cast<double>(found) * kKB / static_cast<double>(text.size());
}

// --- the breakdown of one 1 MB detection --------------------------------------------------

using Pass = std::function<void(const CharText&, std::vector<Span>&)>;

std::vector<std::pair<std::string, Pass>> passes() {
  namespace d = varlo::rules::detail;
  std::vector<std::pair<std::string, Pass>> p{
      {"rules.numbers", d::numbers},
      {"rules.bracketed_landlines", d::bracketed_landlines},
      {"rules.emails", d::emails},
      {"rules.credit_codes", d::credit_codes},
      {"rules.passports", d::passports},
      {"rules.vehicle_plates", d::vehicle_plates},
      {"rules.association_plates", d::association_plates},
      {"rules.ipv4", d::ipv4},
      {"rules.wechat", d::wechat},
      {"rules.qq", d::qq},
      {"rules.street_addresses", d::street_addresses},
      {"rules.persons", d::persons},
      {"rules.documents", varlo::rules::documents},
      {"rules.masked_numbers", d::masked_numbers},
      {"rules.tab_tables", varlo::rules::tab_tables},
      {"rules.table_persons", varlo::rules::table_persons},
      {"rules.number_lists", d::number_lists},
      {"rules.estates", d::estates},
      {"rules.masked_names", d::masked_names},
      {"rules.dotted_names", d::dotted_names},
      {"rules.bank_branches", d::bank_branches},
      {"rules.court_tribunals", d::court_tribunals},
      {"rules.village_groups", d::village_groups},
      {"rules.labelled_addresses", d::labelled_addresses},
      {"rules.communities", d::communities},
      {"rules.meeting_lists", d::meeting_lists},
      {"ids", varlo::ids::detect},
      {"names", varlo::names::detect},
      {"en", varlo::en::detect},
      {"quantities", varlo::quantities::detect},
      {"rules.landline_extensions", d::landline_extensions},
  };
  p.emplace_back("orgs", [](const CharText& t, std::vector<Span>& out) {
    out = varlo::orgs::detect(t, true);
  });
  return p;
}

void register_breakdown() {
  const std::string& text = mixed(kMB);
  for (auto& [name, pass] : passes()) {
    benchmark::RegisterBenchmark(("Breakdown_1MB/" + name).c_str(),
                                 [&text, pass](benchmark::State& state) {
                                   const CharText ct(text);
                                   std::size_t found = 0;
                                   for (auto _ : state) {
                                     std::vector<Span> out;
                                     pass(ct, out);
                                     found = out.size();
                                     benchmark::DoNotOptimize(out);
                                   }
                                   state.SetBytesProcessed(
                                       static_cast<std::int64_t>(state.iterations() * text.size()));
                                   state.counters["spans"] = static_cast<double>(found);
                                 })
        ->Unit(benchmark::kMillisecond);
  }

  benchmark::RegisterBenchmark("Breakdown_1MB/chartext", [&text](benchmark::State& state) {
    for (auto _ : state) {
      CharText ct(text);
      benchmark::DoNotOptimize(ct.chars.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  })->Unit(benchmark::kMillisecond);

  // The compaction pass's own work, without the recognisers it runs on the copy.
  benchmark::RegisterBenchmark("Breakdown_1MB/compact_text", [&text](benchmark::State& state) {
    const CharText ct(text);
    for (auto _ : state) {
      auto compacted = varlo::compact_text(ct.chars, true);
      benchmark::DoNotOptimize(compacted);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  })->Unit(benchmark::kMillisecond);

  // The candidates detect_with hands to resolution, gathered once outside the timing.
  struct Candidates {
    CharText ct;
    std::vector<Span> main;
    std::vector<Span> resolved;
  };
  static auto* cands = [&text] {
    auto* c = new Candidates{CharText(text), {}, {}};
    Engine e = make_engine(false);
    c->main = varlo::rules::detect(c->ct);
    std::vector<Span> o = varlo::orgs::detect(c->ct, true);
    c->main.insert(c->main.end(), o.begin(), o.end());
    std::vector<Span> unsure;
    (void)varlo::compaction_pass(road_of(e), c->ct.chars, true, c->main, unsure);
    std::erase_if(c->main, [&e](const Span& s) { return e.is_disabled(s.kind); });
    c->resolved = varlo::resolve(c->main, c->ct);
    return c;
  }();

  benchmark::RegisterBenchmark("Breakdown_1MB/compaction_pass", [&text](benchmark::State& state) {
    const CharText ct(text);
    Engine e = make_engine(false);
    for (auto _ : state) {
      std::vector<Span> main, unsure;
      (void)varlo::compaction_pass(road_of(e), ct.chars, true, main, unsure);
      benchmark::DoNotOptimize(main);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  })->Unit(benchmark::kMillisecond);

  // The same pass with every recogniser over the whole compacted copy, for comparison.
  benchmark::RegisterBenchmark("Breakdown_1MB/compaction_pass_whole_copy", [&text](benchmark::State& state) {
    const CharText ct(text);
    Engine e = make_engine(false);
    for (auto _ : state) {
      std::vector<Span> main, unsure;
      (void)varlo::compaction_pass_whole(road_of(e), ct.chars, true, main, unsure);
      benchmark::DoNotOptimize(main);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark("Breakdown_1MB/resolve", [&text](benchmark::State& state) {
    for (auto _ : state) {
      std::vector<Span> out = varlo::resolve(cands->main, cands->ct);
      benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["candidates"] = static_cast<double>(cands->main.size());
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark("Breakdown_1MB/aliases", [&text](benchmark::State& state) {
    for (auto _ : state) {
      std::vector<Span> out = varlo::aliases::detect(cands->ct, cands->resolved);
      benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  })->Unit(benchmark::kMillisecond);

  benchmark::RegisterBenchmark("Breakdown_1MB/finish", [&text](benchmark::State& state) {
    Engine e = make_engine(false);
    for (auto _ : state) {
      std::vector<Span> out = e.finish(cands->main, cands->ct);
      benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  })->Unit(benchmark::kMillisecond);
}

// Each size runs several detections, so the 10 MB figure is not one detection that alone pays
// for first touching every page the allocator hands out while the smaller sizes reuse theirs.
void register_detect() {
  for (std::size_t bytes : {100 * kKB, kMB, 10 * kMB}) {
    benchmark::RegisterBenchmark(("DetectWith/mixed_" + size_name(bytes)).c_str(),
                                 [bytes](benchmark::State& state) { run_detect(state, mixed(bytes), false); })
        ->Unit(benchmark::kMillisecond)
        ->MinTime(bytes >= 10 * kMB ? 8.0 : 1.0);
  }
  // The mixed text with a full stop closing every line, so that no line is joined to the next,
  // and the same with one line hard-wrapped in the middle: a single wrapped line costs a
  // second pass only around itself.
  benchmark::RegisterBenchmark("DetectWith/closed_lines_1MB",
                               [](benchmark::State& state) { run_detect(state, closed_lines(false), false); })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  benchmark::RegisterBenchmark("DetectWith/one_wrapped_line_1MB",
                               [](benchmark::State& state) { run_detect(state, closed_lines(true), false); })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
  // The same text as a document's: line breaks stay, so nothing is hard-wrapped and the copy
  // pass has nothing to do.
  benchmark::RegisterBenchmark("DetectWith/unwrapped_1MB",
                               [](benchmark::State& state) { run_detect(state, mixed(kMB), false, false); })
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1.0);
}

void register_hostile() {
  for (std::size_t bytes : {100 * kKB, kMB}) {
    // Built once per size; the benchmarks keep references into this list.
    auto* texts = new std::vector<varlo::corpus::Hostile>(varlo::corpus::hostile_texts(bytes));
    for (const auto& h : *texts) {
      const bool dict = h.name == "many_candidates";
      benchmark::RegisterBenchmark(("Hostile/" + h.name + "_" + size_name(bytes)).c_str(),
                                   [&h, dict](benchmark::State& state) { run_detect(state, h.text, dict); })
          ->Unit(benchmark::kMillisecond);
    }
  }
}

// --- peak memory, measured in a fresh process ---------------------------------------------

long resident_kb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int peak_memory(std::size_t bytes) {
  const std::string text = varlo::corpus::mixed_text(bytes);
  Engine engine = make_engine(false);
  // The word lists, automata and compiled patterns are built on first use and kept for the life
  // of the program; they are not memory the text costs, so a short detection builds them first
  // and their share is reported on its own.
  const auto peak_kb = [] {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
  };
  const long cold = resident_kb();
  if (!engine.detect_with(varlo::corpus::mixed_text(4 * kKB), true)) return 1;
  const long tables_kb = peak_kb() - cold;
  const long before = std::max(resident_kb(), peak_kb());
  auto spans = engine.detect_with(text, true);
  const long growth_kb = peak_kb() - before;
  std::printf("%zu %ld %.1f %zu %ld\n", text.size(), growth_kb,
              static_cast<double>(growth_kb) * 1024.0 / static_cast<double>(text.size()),
              spans ? spans->size() : 0, tables_kb);
  return 0;
}

// Runs `--peak-memory=bytes` in a fresh copy of this program and reports its figures.
void register_peak_memory(const char* self) {
  for (std::size_t bytes : {kMB, 10 * kMB}) {
    std::string program = self;
    benchmark::RegisterBenchmark(("PeakMemory/mixed_" + size_name(bytes)).c_str(),
                                 [program, bytes](benchmark::State& state) {
      double growth_kb = 0, ratio = 0, tables = 0;
      for (auto _ : state) {
        const std::string cmd = program + " --peak-memory=" + std::to_string(bytes);
        FILE* p = popen(cmd.c_str(), "r");
        std::size_t size = 0, spans = 0;
        long kb = 0, tables_kb = 0;
        double r = 0;
        if (p == nullptr || std::fscanf(p, "%zu %ld %lf %zu %ld", &size, &kb, &r, &spans, &tables_kb) != 5) {
          state.SkipWithError("the measuring process failed");
        }
        if (p != nullptr) pclose(p);
        growth_kb = static_cast<double>(kb);
        ratio = r;
        tables = static_cast<double>(tables_kb);
      }
      state.counters["peak_growth_MB"] = growth_kb / 1024.0;
      state.counters["times_text_size"] = ratio;
      state.counters["tables_MB"] = tables / 1024.0;
    })->Iterations(1)->Unit(benchmark::kMillisecond);
  }
}

// --- one-off timing of every stage on a chosen text ----------------------------------------

int time_stages(std::string_view which) {
  std::string text;
  bool dict = false;
  if (which == "mixed_10MB") text = mixed(10 * kMB);
  for (std::size_t bytes : {100 * kKB, kMB}) {
    if (which == "mixed_" + size_name(bytes)) text = mixed(bytes);
    for (auto& h : varlo::corpus::hostile_texts(bytes))
      if (which == h.name + "_" + size_name(bytes)) {
        text = std::move(h.text);
        dict = h.name == "many_candidates";
      }
  }
  if (text.empty()) {
    std::fprintf(stderr, "unknown text %.*s\n", static_cast<int>(which.size()), which.data());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::time_point a) {
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
  };
  const CharText ct(text);
  std::vector<Span> all;
  for (auto& [name, pass] : passes()) {
    const auto t0 = Clock::now();
    std::vector<Span> out;
    pass(ct, out);
    std::printf("%-32s %9.1f ms %7zu spans\n", name.c_str(), ms(t0), out.size());
    all.insert(all.end(), out.begin(), out.end());
  }
  Engine e = make_engine(dict);
  auto t0 = Clock::now();
  std::vector<Span> found = e.dict.detect(ct);
  std::printf("%-32s %9.1f ms %7zu spans\n", "dict", ms(t0), found.size());
  all.insert(all.end(), found.begin(), found.end());
  t0 = Clock::now();
  std::vector<Span> unsure;
  (void)varlo::compaction_pass(road_of(e), ct.chars, true, all, unsure);
  std::printf("%-32s %9.1f ms\n", "compaction_pass", ms(t0));
  std::erase_if(all, [&e](const Span& s) { return e.is_disabled(s.kind); });
  t0 = Clock::now();
  std::vector<Span> resolved = varlo::resolve(all, ct);
  std::printf("%-32s %9.1f ms %7zu spans of %zu\n", "resolve", ms(t0), resolved.size(), all.size());
  t0 = Clock::now();
  std::vector<Span> extra = varlo::aliases::detect(ct, resolved);
  std::printf("%-32s %9.1f ms %7zu spans\n", "aliases", ms(t0), extra.size());
  return 0;
}

// --- result dump for comparisons ----------------------------------------------------------

int dump_findings() {
  auto dump = [](const std::string& name, const std::string& text, bool dict) {
    Engine engine = make_engine(dict);
    auto spans = engine.detect_with(text, true);
    std::printf("# %s %zu\n", name.c_str(), spans ? spans->size() : 0);
    if (!spans) return;
    for (const Span& s : *spans)
      std::printf("%llu %llu %d %d\n", static_cast<unsigned long long>(s.start),
                  static_cast<unsigned long long>(s.end), static_cast<int>(s.kind),
                  static_cast<int>(s.source));
  };
  for (std::size_t bytes : {100 * kKB, kMB}) dump("mixed_" + size_name(bytes), mixed(bytes), false);
  for (std::size_t bytes : {100 * kKB, kMB})
    for (const auto& h : varlo::corpus::hostile_texts(bytes))
      dump(h.name + "_" + size_name(bytes), h.text, h.name == "many_candidates");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--peak-memory=", 14) == 0)
      return peak_memory(std::strtoull(argv[i] + 14, nullptr, 10));
    if (std::strcmp(argv[i], "--dump-findings") == 0) return dump_findings();
    if (std::strncmp(argv[i], "--print-text=", 13) == 0) {
      const std::string text = varlo::corpus::mixed_text(std::strtoull(argv[i] + 13, nullptr, 10));
      return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
    }
    if (std::strncmp(argv[i], "--time-stages=", 14) == 0) return time_stages(argv[i] + 14);
  }
  register_detect();
  register_breakdown();
  register_hostile();
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) register_peak_memory(self);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
