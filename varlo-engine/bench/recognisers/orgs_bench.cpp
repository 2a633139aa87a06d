// Organisation and brand/domain/region recognisers over about 1 MB of text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "recognisers/names.h"
#include "recognisers/orgs.h"

namespace {

constexpr std::size_t kTargetBytes = 1 << 20;

// Mixed contract-like Chinese text: company names with suffixes and declared short names,
// listed organisations, addresses, people, numbers, brands, domains and registration numbers.
std::string mixed_text() {
  static const std::vector<std::string> sentences{
      "甲方：深圳市甲乙科技有限公司（以下简称“甲乙科技”），住所地广东省深圳市南山区科技园路8号。",
      "乙方北京丙丁律师事务所（特殊普通合伙）委托张伟律师，联系电话13812345678。",
      "我在腾讯工作，之前在阿里巴巴和字节跳动实习过，后来去了中国银行。",
      "原告向上海市浦东新区人民法院起诉，被告为杭州戊己贸易有限公司和宁波庚辛商行。",
      "请下载“甲乙记账”App，访问example.com.cn或者www.example.org了解甲乙记账的更多信息。",
      "该产品已获得专利，专利号为第ZL201910123456.7号，包名com.jiayi.ledger。",
      "北京市朝阳区的客户可到建国路营业厅办理，详见“甲网、乙网、丙报”等网站的公告。",
      "今天天气很好，我们一起去公园散步，顺便买了一些水果和蔬菜，回家做了一顿晚饭。",
      "公司董事会决定于2024年召开股东大会，会议由董事长主持，全体董事出席。",
      "OpenAI 与 Anthropic 的模型都可以在清华大学和北京大学的实验室里使用。",
  };
  std::string out;
  for (std::size_t i = 0; out.size() < kTargetBytes; ++i) out += sentences[(i * 7) % sentences.size()];
  return out;
}

// Long runs of name characters with no suffix anywhere: the worst case for the lazy head.
std::string text_without_suffixes() {
  std::string out;
  while (out.size() < kTargetBytes) out += "甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥";
  return out;
}

// A suffix every ten characters and no stop character: the pattern's repetition chains the whole
// text into one candidate.
std::string chained_names(std::size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += "甲乙丙丁戊己庚辛公司";
  return out;
}

void run_orgs(benchmark::State& state, const std::string& text) {
  const varlo::CharText ct(text);
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = varlo::orgs::detect(ct, true);
    found = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["spans"] = static_cast<double>(found);
}

void run_names(benchmark::State& state, const std::string& text) {
  const varlo::CharText ct(text);
  std::size_t found = 0;
  for (auto _ : state) {
    std::vector<varlo::Span> spans;
    varlo::names::detect(ct, spans);
    found = spans.size();
    benchmark::DoNotOptimize(spans.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
  state.counters["spans"] = static_cast<double>(found);
}

// The two halves of orgs::detect on their own.
void BM_SuffixRule_Mixed1MB(benchmark::State& state) {
  const std::string text = mixed_text();
  const varlo::CharText ct(text);
  for (auto _ : state) benchmark::DoNotOptimize(varlo::orgs::suffix_rule(ct).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_Gazetteer_Mixed1MB(benchmark::State& state) {
  const std::string text = mixed_text();
  const varlo::CharText ct(text);
  for (auto _ : state) benchmark::DoNotOptimize(varlo::orgs::gazetteer_spans(ct).data());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_OrgsDetect_Mixed1MB(benchmark::State& state) { run_orgs(state, mixed_text()); }
void BM_OrgsDetect_NoSuffix1MB(benchmark::State& state) { run_orgs(state, text_without_suffixes()); }
// Argument: size in MB, to show that the time grows linearly.
void BM_OrgsDetect_ChainedMB(benchmark::State& state) {
  run_orgs(state, chained_names(static_cast<std::size_t>(state.range(0)) << 20));
}
void BM_NamesDetect_Mixed1MB(benchmark::State& state) { run_names(state, mixed_text()); }
// One chain of labels without a listed top-level domain: "a.a.a.…".
void BM_NamesDetect_DottedLabels1MB(benchmark::State& state) {
  std::string text;
  while (text.size() < kTargetBytes) text += "a.";
  run_names(state, text);
}
void BM_NamesDetect_NoSuffix1MB(benchmark::State& state) { run_names(state, text_without_suffixes()); }

BENCHMARK(BM_SuffixRule_Mixed1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gazetteer_Mixed1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgsDetect_Mixed1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgsDetect_NoSuffix1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgsDetect_ChainedMB)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesDetect_Mixed1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesDetect_DottedLabels1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NamesDetect_NoSuffix1MB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
