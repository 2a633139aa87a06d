// Resolution time against the number of candidates: the text grows with the candidate count,
// so linear growth from 10k to 100k candidates shows that no stage compares all spans pairwise.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/resolve.h"

namespace {

using varlo::Kind;
using varlo::Source;
using varlo::Span;

// One record of a typical document, with the overlapping candidates the recognisers and the
// entity model would report for it (character offsets within the record).
constexpr std::string_view kRecord = "王小明在星河科技有限公司工作，电话13812345678，住月光小区3栋2单元501室。";
const std::vector<Span> kRecordCands = {
    {0, 3, Kind::Person, Source::Rule},    {0, 3, Kind::Person, Source::Ner},
    {2, 6, Kind::Org, Source::Ner},        {4, 12, Kind::Org, Source::Rule},
    {4, 8, Kind::Org, Source::Dict},       {17, 28, Kind::Phone, Source::Rule},
    {17, 28, Kind::Number, Source::Rule},  {30, 34, Kind::Address, Source::Rule},
    {29, 36, Kind::Address, Source::Ner},  {34, 35, Kind::Number, Source::Rule},
};

struct Input {
  std::string text;
  std::vector<Span> cands;
};

Input make_input(std::size_t candidates) {
  Input in;
  const std::size_t records = (candidates + kRecordCands.size() - 1) / kRecordCands.size();
  const std::uint64_t record_chars = varlo::CharText(kRecord).size();
  for (std::size_t r = 0; r < records; ++r) {
    in.text += kRecord;
    for (Span s : kRecordCands) {
      if (in.cands.size() == candidates) break;
      s.start += r * record_chars;
      s.end += r * record_chars;
      in.cands.push_back(s);
    }
  }
  return in;
}

void BM_Resolve(benchmark::State& state) {
  const Input in = make_input(static_cast<std::size_t>(state.range(0)));
  const varlo::CharText ct(in.text);
  std::size_t kept = 0;
  for (auto _ : state) {
    std::vector<Span> out = varlo::resolve(in.cands, ct);
    kept = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["kept"] = static_cast<double>(kept);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["text_chars"] = static_cast<double>(ct.size());
}
BENCHMARK(BM_Resolve)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
