// Speed of the rule recogniser on mixed Chinese text and on inputs built to provoke backtracking.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recognisers/rules.h"
#include "core/types.h"

namespace {

// Deterministic pseudo-random numbers so every run measures the same text.
struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  std::uint32_t next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    // Keeps the top 31 of the 64 state bits. The low bits of a generator with a power-of-two
    // modulus repeat after short periods, and callers reduce the result with small moduli such as
    // % 4.
    return static_cast<std::uint32_t>(state >> 33);
  }
  // The vector must not be empty, since its size is the divisor.
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[next() % v.size()]; }
  std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + next() % 10));
    return s;
  }
};

const std::vector<std::string> kNames{"张伟", "王芳", "李娜", "刘洋", "陈静", "欧阳明", "赵丽", "黄磊"};
const std::vector<std::string> kFiller{
    "双方经友好协商，就下列事项达成一致意见。", "本合同自双方签字盖章之日起生效。",
    "如有争议，应提交有管辖权的人民法院诉讼解决。", "会议讨论了下一季度的工作安排和预算。",
    "好的，我明天上午把材料发给你。", "收到，谢谢！周五前能完成吗？",
    "项目进度正常，没有发现明显风险。", "请各部门于本周内完成自查并上报结果。"};

std::string contract(Lcg& r) {
  // The 13 fixed digits plus 5 random ones make an 18-digit number whose last digit is random, not
  // a computed check digit. The phone number is 1, a digit from 3 to 9, then 9 more: 11 digits.
  return "甲方：" + r.pick(kNames) + "，身份证号码：1101051949123" + r.digits(5) +
         "，联系电话：1" + std::to_string(3 + r.next() % 7) + r.digits(9) + "。乙方代表：" +
         r.pick(kNames) + "，住址：浙江省杭州市西湖区文三路" + std::to_string(r.next() % 300) +
         "号" + std::to_string(r.next() % 20 + 1) + "栋" + std::to_string(r.next() % 9 + 1) +
         "单元" + r.digits(3) + "室。" + r.pick(kFiller) + "根据国发〔2023〕" +
         std::to_string(r.next() % 50) + "号，案号（2023）京0105民初" + r.digits(5) + "号。\n";
}

std::string record(Lcg& r) {
  return "患者" + r.pick(kNames) + "，男，45岁，就诊卡号" + r.digits(10) + "，座机 0571-" +
         r.digits(8) + "转" + r.digits(3) + "，邮箱 user" + r.digits(4) +
         "@example.com，车牌浙A" + r.digits(5) + "。老王说" + r.pick(kFiller) + "\n";
}

std::string table(Lcg& r) {
  std::string s = "姓名\t电话\t身份证号\t工资\n";
  for (int i = 0; i < 5; ++i)
    s += r.pick(kNames) + "\t138" + r.digits(8) + "\t3201021990" + r.digits(8) + "\t" +
         r.digits(4) + ".00\n";
  // The second table separates its columns with single spaces instead of tabs, so both layouts are
  // measured.
  s += "序号 姓名 电话\n";
  for (int i = 1; i <= 3; ++i) s += std::to_string(i) + " " + r.pick(kNames) + " 139" + r.digits(8) + "\n";
  return s;
}

std::string chat(Lcg& r) {
  return r.pick(kNames) + "：" + r.pick(kFiller) + "微信号：wx_" + r.digits(6) + "，QQ：" +
         r.digits(9) + "，卡号 6222" + r.digits(12) + "\n" + "出席：" + r.pick(kNames) + "、" +
         r.pick(kNames) + "（记录）\n";
}

std::string mixed_text(std::size_t bytes) {
  Lcg r;
  std::string s;
  // Whole records are appended, so the text can end somewhat above the requested size but never
  // inside a multi-byte character.
  while (s.size() < bytes) {
    switch (r.next() % 4) {
      case 0: s += contract(r); break;
      case 1: s += record(r); break;
      case 2: s += table(r); break;
      default: s += chat(r); break;
    }
  }
  return s;
}

void run(benchmark::State& state, const std::string& text) {
  // Built once outside the timed loop, so the figures cover detect alone and not the preparation
  // of the text.
  const varlo::CharText ct(text);
  std::size_t found = 0;
  for (auto _ : state) {
    auto spans = varlo::rules::detect(ct);
    // The text does not change between iterations, so the count kept from the last one serves for
    // the counter.
    found = spans.size();
    benchmark::DoNotOptimize(spans);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["spans"] = static_cast<double>(found);
}

// The unit must not be empty, or the loop would never end. Only whole units are added: the 3-byte
// "张" with 102400 bytes asked for gives 34134 copies, 102402 bytes.
std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string s;
  while (s.size() < bytes) s += unit;
  return s;
}

void BM_Mixed_1MB(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the text is then generated only once.
  static const std::string text = mixed_text(1 << 20);
  run(state, text);
}

void BM_SpacedDigits_100KB(benchmark::State& state) {
  // 51200 single digits, each followed by a space.
  static const std::string text = repeat("1 ", 100 * 1024);
  run(state, text);
}

void BM_RepeatedDigit_100KB(benchmark::State& state) {
  // One unbroken run of 102400 digits, with no separator at which a match could stop early.
  static const std::string text = repeat("1", 100 * 1024);
  run(state, text);
}

void BM_RepeatedHan_100KB(benchmark::State& state) {
  static const std::string text = repeat("张", 100 * 1024);
  run(state, text);
}

void BM_RepeatedLetter_100KB(benchmark::State& state) {
  static const std::string text = repeat("a", 100 * 1024);
  run(state, text);
}

void BM_LettersAndDots_100KB(benchmark::State& state) {
  static const std::string text = repeat("a.", 100 * 1024);
  run(state, text);
}

}  // namespace

BENCHMARK(BM_Mixed_1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpacedDigits_100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedDigit_100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedHan_100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatedLetter_100KB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LettersAndDots_100KB)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
