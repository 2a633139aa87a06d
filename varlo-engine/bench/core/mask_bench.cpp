// Restoring an assistant's reply (the main use of restore) and masking a long text.
//
// The reply mixes Chinese prose with placeholders of many kinds, some written with full-width
// brackets or spaces, some unknown to the table, and a few user replacement texts. The argument
// is the reply size in KiB; a 1 MiB reply holds about 35,000 placeholders
// and user replacements.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/mask.h"
#include "base/utf8.h"

namespace {

using varlo::Kind;
using varlo::Mapping;

constexpr Kind kKinds[] = {Kind::Person, Kind::Phone,   Kind::Org,  Kind::Address,
                           Kind::Email,  Kind::IdNumber, Kind::Money, Kind::Date};

// A table that knows `per_kind` placeholders of each kind and 20 user replacements.
Mapping table(std::size_t per_kind) {
  Mapping m;
  for (Kind k : kKinds)
    for (std::size_t i = 0; i < per_kind; ++i)
      m.placeholder(k, std::string(varlo::name(k)) + "-" + std::to_string(i));
  for (int i = 0; i < 20; ++i)
    m.set_custom(Kind::Org, "机构原名" + std::to_string(i), "代称" + std::to_string(i) + "号");
  return m;
}

std::string reply(std::size_t bytes, std::size_t per_kind, std::size_t& pieces) {
  static const std::vector<std::string> prose{
      "根据合同约定，", "双方同意", "在本协议生效后三十日内", "支付相应款项。", "如有争议，",
      "应友好协商解决；", "经核实，", "上述信息无误。", "\n"};
  std::mt19937 rng(7);
  auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  std::string out;
  out.reserve(bytes + 64);
  for (pieces = 0; out.size() < bytes; ++pieces) {
    out += prose[pick(prose.size())];
    const std::string label(varlo::label(kKinds[pick(std::size(kKinds))]));
    const std::string n = std::to_string(1 + pick(per_kind + per_kind / 10));  // some unknown
    switch (pick(10)) {
      case 0: out += "【" + label + n + "】"; break;
      case 1: out += "[ " + label + " " + n + " ]"; break;
      case 2: out += "代称" + std::to_string(pick(20)) + "号"; break;
      default: out += "[" + label + n + "]"; break;
    }
  }
  return out;
}

void BM_RestoreReply(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024;
  const Mapping m = table(1000);
  std::size_t pieces = 0;
  const std::string text = reply(bytes, 1000, pieces);
  for (auto _ : state) benchmark::DoNotOptimize(varlo::mask::restore(text, m));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["placeholders"] = static_cast<double>(pieces);
}
BENCHMARK(BM_RestoreReply)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Masking a long text with one finding every few dozen characters, into a fresh table each time.
void BM_MaskText(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * 1024;
  const std::string sentence = "甲方联系人张三丰，电话13812345678，地址北京市海淀区。";
  std::string text;
  std::vector<varlo::Span> spans;
  std::uint64_t at = 0;
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    // Distinct originals, so every span asks for a new placeholder.
    const std::string name = "张" + std::to_string(i);
    const std::string line = "联系人" + name + "，" + sentence;
    spans.push_back({at + 3, at + 3 + varlo::utf8::count(name), Kind::Person});
    text += line;
    at += varlo::utf8::count(line);
  }
  for (auto _ : state) {
    Mapping m;
    benchmark::DoNotOptimize(varlo::mask::mask(text, spans, m));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["spans"] = static_cast<double>(spans.size());
}
BENCHMARK(BM_MaskText)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
