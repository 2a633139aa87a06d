// Throughput of the English, quantity and identifier recognisers on 1 MB of text: mixed
// Chinese and English business prose, and Chinese-only prose (where the English recogniser
// should cost next to nothing, as it skips every scan without an ASCII capital letter).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "recognisers/en.h"
#include "recognisers/ids.h"
#include "recognisers/quantities.h"

namespace {

constexpr std::size_t kSize = 1 << 20;

// Appends whole copies, so no UTF-8 character is cut, and the result may pass kSize by up to one
// piece less a byte. The reserve covers that excess, which avoids reallocation. An empty piece
// would loop forever.
std::string repeat_to_size(std::string_view piece) {
  std::string out;
  out.reserve(kSize + piece.size());
  while (out.size() < kSize) out.append(piece);
  return out;
}

// Each copy ends with a small tab-separated table, headed 金额（元） over 1,200.00, so the column scan
// has tabular input as well as prose.
const std::string& mixed_text() {
  static const std::string s = repeat_to_size(
      "本合同由甲方The Lotus Trading Co., Ltd.（以下简称甲方）与乙方Mr. John Smith签订，"
      "联系人Peter Chan，电话+1 415 555 2671，地址12 Nathan Road, Tsim Sha Tsui。"
      "合同金额为人民币1,200,000元（大写：壹佰贰拾万元整），于2023年3月5日 14:30签署，"
      "期限三年，增长3.5%，付款期限为30个工作日内。Passport No: E12345678。"
      "患者王小明，男，35岁，汉族，诊断：高血压，车架号LSVAU218XN2183294。\n"
      "项目\t金额（元）\n办公用品\t1,200.00\n\n");
  return s;
}

// Holds digits, amounts and dates but no ASCII letter, so the English recogniser meets no capital,
// while the quantity and identifier recognisers still have numbers to examine.
const std::string& chinese_text() {
  static const std::string s = repeat_to_size(
      "本合同由甲方深圳市某某贸易有限公司与乙方张三签订，联系电话13812345678，"
      "合同金额为人民币1,200,000元（大写：壹佰贰拾万元整），于2023年3月5日签署，"
      "期限三年，增长3.5%，付款期限为30个工作日内。患者王小明，男，35岁，汉族，"
      "诊断：高血压，既往史：无。双方应本着诚实信用的原则履行各自的义务。\n");
  return s;
}

// Shared body of every benchmark here. The recogniser is a template argument, so any function with
// this signature can be measured without a wrapper.
template <void (*Detect)(const varlo::CharText&, std::vector<varlo::Span>&)>
void run(benchmark::State& state, const std::string& text) {
  // Converted once before timing starts, so the results leave out the cost of turning UTF-8 into
  // characters.
  const varlo::CharText t(text);
  std::vector<varlo::Span> spans;
  Detect(t, spans);  // build the patterns outside the timed loop
  for (auto _ : state) {
    // Clearing keeps the capacity grown by the first call, so timed passes reuse that memory, and
    // the final count covers one pass rather than the sum of all.
    spans.clear();
    Detect(t, spans);
    benchmark::DoNotOptimize(spans.data());
  }
  // Throughput is in UTF-8 bytes, not characters: a Chinese character here counts as three.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["spans"] = static_cast<double>(spans.size());
}

void BM_En_Mixed_1MB(benchmark::State& s) { run<varlo::en::detect>(s, mixed_text()); }
void BM_En_ChineseOnly_1MB(benchmark::State& s) { run<varlo::en::detect>(s, chinese_text()); }
void BM_Quantities_Mixed_1MB(benchmark::State& s) { run<varlo::quantities::detect>(s, mixed_text()); }
void BM_Quantities_ChineseOnly_1MB(benchmark::State& s) {
  run<varlo::quantities::detect>(s, chinese_text());
}
// The quantity scans one by one, to see where the time goes.
void BM_QuantitiesMoney_Mixed_1MB(benchmark::State& s) { run<varlo::quantities::money>(s, mixed_text()); }
void BM_QuantitiesDates_Mixed_1MB(benchmark::State& s) { run<varlo::quantities::dates>(s, mixed_text()); }
void BM_QuantitiesNumbers_Mixed_1MB(benchmark::State& s) {
  run<varlo::quantities::numbers>(s, mixed_text());
}
void BM_QuantitiesMoneyColumns_Mixed_1MB(benchmark::State& s) {
  run<varlo::quantities::money_columns>(s, mixed_text());
}
void BM_Ids_Mixed_1MB(benchmark::State& s) { run<varlo::ids::detect>(s, mixed_text()); }
void BM_Ids_ChineseOnly_1MB(benchmark::State& s) { run<varlo::ids::detect>(s, chinese_text()); }

BENCHMARK(BM_En_Mixed_1MB)->Unit(benchmark::kMillisecond);
// Reported in microseconds, unlike the others, because a pass that finds no capital letter should
// be very short.
BENCHMARK(BM_En_ChineseOnly_1MB)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Quantities_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Quantities_ChineseOnly_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantitiesMoney_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantitiesDates_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantitiesNumbers_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuantitiesMoneyColumns_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ids_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ids_ChineseOnly_1MB)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs all registered benchmarks unless a filter is given: --benchmark_filter=Ids runs just the
// two identifier ones.
BENCHMARK_MAIN();
