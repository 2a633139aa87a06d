// "commit" and "restore" of a whole text through the dispatcher, as the page sends them: the
// request's JSON text parsed, the arguments read, the command run, the answer written as compact
// JSON. The text is the mixed corpus with the findings the engine gives it (detected once, outside
// the measurement). Every commit starts from an empty table, so each run hands out every number.
// Argument: the text size in KiB; throughput counts the text's bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dispatcher.h"
#include "scripted_host.h"
#include "text_corpus.h"

namespace {

using namespace varlo::shell;

struct Bench {
  ScriptedHost host{[](const std::string&) {}};
  AppState state;
  Dispatcher d{1};
  App app{host, state, d};
  Bench() { register_commands(d); }

  std::string call(std::string_view name, const std::string& request) {
    std::string out;
    const bool handled = d.dispatch(app, name, nlohmann::json::parse(request),
                                    [&](const std::expected<std::string, std::string>& r) {
                                      if (!r) {
                                        std::fprintf(stderr, "%s\n", r.error().c_str());
                                        std::abort();
                                      }
                                      out = *r;
                                    });
    if (!handled) std::abort();
    return out;
  }
};

// The commit request for a text of `kib` KiB: {"text": ..., "spans": [...]}.
const std::string& commit_request(std::size_t kib) {
  static std::map<std::size_t, std::string> cache;
  auto it = cache.find(kib);
  if (it != cache.end()) return it->second;
  const std::string text = varlo::corpus::mixed_text(kib * 1024);
  varlo::Engine engine;
  engine.unsure_threshold = varlo::shell::kUnsureThreshold;
  auto spans = engine.detect_with(text, true);
  if (!spans) std::abort();
  nlohmann::json request = {{"text", text}, {"spans", nlohmann::json::array()}};
  for (const varlo::Span& s : *spans)
    request["spans"].push_back({{"start", s.start}, {"end", s.end}, {"kind", s.kind}, {"source", s.source}});
  return cache.emplace(kib, request.dump()).first->second;
}

void BM_Commit(benchmark::State& st) {
  const std::size_t kib = static_cast<std::size_t>(st.range(0));
  const std::string& request = commit_request(kib);
  Bench b;
  for (auto _ : st) {
    st.PauseTiming();
    b.state.mapping.set(varlo::Mapping{});
    st.ResumeTiming();
    benchmark::DoNotOptimize(b.call("commit", request));
  }
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kib * 1024));
  st.counters["placeholders"] = static_cast<double>(b.state.mapping.lock()->entries.size());
}

void BM_Restore(benchmark::State& st) {
  const std::size_t kib = static_cast<std::size_t>(st.range(0));
  Bench b;
  const std::string masked = nlohmann::json::parse(b.call("commit", commit_request(kib))).get<std::string>();
  const std::string request = nlohmann::json{{"text", masked}}.dump();
  for (auto _ : st) benchmark::DoNotOptimize(b.call("restore", request));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * masked.size()));
  st.counters["masked_bytes"] = static_cast<double>(masked.size());
}

// The request's parse alone: the part of BM_Commit that the JSON costs before any command runs.
void BM_CommitRequestParse(benchmark::State& st) {
  const std::size_t kib = static_cast<std::size_t>(st.range(0));
  const std::string& request = commit_request(kib);
  for (auto _ : st) benchmark::DoNotOptimize(nlohmann::json::parse(request));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * kib * 1024));
  st.counters["request_bytes"] = static_cast<double>(request.size());
}

BENCHMARK(BM_Commit)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restore)->Arg(1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommitRequestParse)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
