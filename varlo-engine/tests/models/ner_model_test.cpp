// The entity model on the runtime, with the synthetic model the build generates. Its score
// table (scripts/make-test-ner-model.py) fixes each token's label: 张 B-PERSON, 三 I-PERSON,
// 北 B-LOC, 京 I-LOC, 华为公司 B/I/I/E-ORG, hello/world B/I-PERSON, acme S-company, 李 and 四 "O"
// at P(O) = 0.85 with B/I-PERSON second, 王 "O" at 0.95, 甲 "O" (a name in the quantised copy),
// 的 "O"; 炸 lies outside the score table, so a text holding it makes the run fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "models/ner_model.h"
#include "base/utf8.h"

namespace varlo {
namespace {

namespace fs = std::filesystem;
const fs::path kModel = VARLO_TEST_NER_MODEL;

class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = fs::temp_directory_path() /
            ("varlo-ner-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  void copy(const std::string& name) const { fs::copy_file(kModel / name, path_ / name); }

 private:
  fs::path path_;
};

Span P(std::uint64_t s, std::uint64_t e) { return {s, e, Kind::Person, Source::Ner}; }
Span A(std::uint64_t s, std::uint64_t e) { return {s, e, Kind::Address, Source::Ner}; }
Span G(std::uint64_t s, std::uint64_t e) { return {s, e, Kind::Org, Source::Ner}; }

class NerModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto m = NerModel::load(kModel, false);
    ASSERT_TRUE(m) << m.error();
    model_ = m->release();
  }
  static void TearDownTestSuite() {
    delete model_;
    model_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(model_, nullptr); }
  // The findings and the uncertain ones of `text` with the given threshold.
  static NerFindings run(std::string_view text, std::optional<float> threshold) {
    const CharText ct(text);
    auto r = model_->detect(ct, threshold);
    EXPECT_TRUE(r) << r.error();
    return r ? std::move(*r) : NerFindings{};
  }
  static std::vector<Span> detect(std::string_view text) { return run(text, std::nullopt).found; }
  static NerModel* model_;
};
NerModel* NerModelTest::model_ = nullptr;

TEST_F(NerModelTest, LoadsVocabularyLabelsAndSpecialIds) {
  EXPECT_EQ(model_->unk_id(), 1);
  EXPECT_EQ(model_->cls_id(), 2);
  EXPECT_EQ(model_->sep_id(), 3);
  EXPECT_EQ(model_->vocab().find("张"), 4);
  EXPECT_EQ(model_->labels().names().size(), 11u);
  EXPECT_EQ(model_->labels().o_index(), 0u);
}

TEST_F(NerModelTest, FindsEntitiesWithCharacterOffsets) {
  struct Case {
    std::string_view text;
    std::vector<Span> want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"张三在北京", {P(0, 2), A(3, 5)}},
           {"Hello World", {P(0, 11)}},                      // the blank lies inside the entity
           {"我在华为公司的 ACME", {G(2, 6), G(8, 12)}},      // unknown characters are "O"
           {"é张三", {P(0, 1), P(1, 3)}},                    // S-name, then a new entity
           {"甲", {}},
           {"", {}},
           {" \n\u3000", {}},
       }) {
    EXPECT_EQ(detect(c.text), c.want) << c.text;
  }
}

TEST_F(NerModelTest, LongTextsRunInOverlappingWindows) {
  // 300 one-character tokens: windows 0-253 and 238-299, sharing 238-253.
  std::u32string chars(300, U'的');
  const auto put = [&chars](std::size_t at, std::u32string_view word) {
    chars.replace(at, word.size(), word);
  };
  put(100, U"张三");   // first window only
  put(244, U"张三");   // shared tokens: listed by both windows
  put(253, U"北京");   // cut by the first window's end, whole in the second
  put(280, U"张三");   // second window only
  std::string text;
  for (const char32_t c : chars) text += utf8::encode(c);
  EXPECT_EQ(detect(text), (std::vector<Span>{P(100, 102), P(244, 246), A(253, 254),  // window 1
                                             P(244, 246), A(253, 255), P(280, 282)}));  // window 2
}

TEST(NerModelThreads, EachTextAnswersAsAloneWhateverTheThreadCount) {
  // Texts of one window, of several, empty and of white space only, through one call: each
  // answer must be the one-thread answer of that text on its own.
  std::string long_text;
  for (int i = 0; i < 200; ++i) long_text += i % 7 == 0 ? "张三在北京" : "的李四 hello world ";
  const std::vector<std::string> texts{"张三在北京", long_text, "", " \n", "华为公司的王", long_text + "甲"};
  std::vector<CharText> cts;
  for (const std::string& t : texts) cts.emplace_back(t);

  auto alone = NerModel::load(kModel, false, 1u);
  ASSERT_TRUE(alone) << alone.error();
  std::vector<NerFindings> want;
  for (const CharText& ct : cts) {
    auto r = (*alone)->detect(ct, 0.5f);
    ASSERT_TRUE(r) << r.error();
    want.push_back(std::move(*r));
  }
  EXPECT_FALSE(want[1].found.empty());
  for (const unsigned threads : {1u, 2u, 8u}) {
    auto model = NerModel::load(kModel, false, threads);
    ASSERT_TRUE(model) << model.error();
    EXPECT_EQ((*model)->threads(), threads);
    // Side by side in one array, and scattered (here in reverse order, answered in the order given).
    std::vector<const CharText*> scattered;
    for (std::size_t i = cts.size(); i-- > 0;) scattered.push_back(&cts[i]);
    auto each = (*model)->detect_each(cts, 0.5f);
    auto all = (*model)->detect_all(scattered, 0.5f);
    ASSERT_TRUE(each) << each.error();
    ASSERT_TRUE(all) << all.error();
    ASSERT_EQ(each->size(), texts.size());
    ASSERT_EQ(all->size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ((*each)[i].found, want[i].found) << threads << " threads, text " << i;
      EXPECT_EQ((*each)[i].unsure, want[i].unsure) << threads << " threads, text " << i;
      const NerFindings& from_all = (*all)[texts.size() - 1 - i];
      EXPECT_EQ(from_all.found, want[i].found) << threads << " threads, scattered text " << i;
      EXPECT_EQ(from_all.unsure, want[i].unsure) << threads << " threads, scattered text " << i;
    }
  }
}

TEST(NerModelThreads, AFailingWindowFailsTheWholeCall) {
  // 炸 makes its run fail; the other texts' windows ran, but nothing of them is answered.
  std::string long_text;
  for (int i = 0; i < 100; ++i) long_text += "张三在北京";
  const std::vector<std::string> texts{long_text, long_text + "炸", "张三"};
  std::vector<CharText> cts;
  for (const std::string& t : texts) cts.emplace_back(t);
  auto model = NerModel::load(kModel, false, 4u);
  ASSERT_TRUE(model) << model.error();
  EXPECT_FALSE((*model)->detect_each(cts, std::nullopt));
  auto after = (*model)->detect_each(std::span<const CharText>(cts).first(1), std::nullopt);
  ASSERT_TRUE(after) << after.error();
  EXPECT_FALSE(after->front().found.empty());
}

TEST_F(NerModelTest, UncertainCandidatesAtAThreshold) {
  const std::string_view text = "李四在北京见王";  // 李四 P(O) = 0.85, 王 P(O) = 0.95
  struct Case {
    std::optional<float> threshold;
    std::vector<Span> want_unsure;
  };
  for (const Case& c : std::initializer_list<Case>{
           {0.1f, {P(0, 2), A(3, 5)}},            // the whole relabelled sequence
           {0.04f, {P(0, 2), A(3, 5), P(6, 7)}},  // 王 too
           {0.2f, {}},                            // nothing relabelled: nothing appended
           {std::nullopt, {}},
       }) {
    const NerFindings r = run(text, c.threshold);
    EXPECT_EQ(r.found, (std::vector<Span>{A(3, 5)})) << "confirmed findings never change";
    EXPECT_EQ(r.unsure, c.want_unsure) << (c.threshold ? *c.threshold : -1.0f);
  }
}

TEST_F(NerModelTest, EachCallAnswersOnlyItsOwnUncertainSpans) {
  EXPECT_EQ(run("李四", 0.1f).unsure, (std::vector<Span>{P(0, 2)}));
  EXPECT_EQ(run("李四", 0.1f).unsure, (std::vector<Span>{P(0, 2)})) << "nothing left over from the last call";
  EXPECT_EQ(run("李四", std::nullopt).unsure, std::vector<Span>{});
}

TEST_F(NerModelTest, FailedRunIsAnErrorAndTheNextCallWorks) {
  {
    const CharText ct("张三炸");
    auto r = model_->detect(ct, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
  }
  EXPECT_EQ(detect("张三"), (std::vector<Span>{P(0, 2)}));

  // A failure in the second window fails the whole call, uncertain spans of the first included.
  std::string text = "李四";
  for (int i = 0; i < 300; ++i) text += "的";
  text += "炸";
  const CharText ct(text);
  ASSERT_FALSE(model_->detect(ct, 0.1f));
  const NerFindings next = run("李四", 0.1f);
  EXPECT_EQ(next.found, std::vector<Span>{});
  EXPECT_EQ(next.unsure, (std::vector<Span>{P(0, 2)}));
}

TEST_F(NerModelTest, AStopFlagEndsTheRunAndTheModelStaysUsable) {
  std::atomic<bool> stop{true};
  model_->stop = &stop;
  const auto stopped = model_->detect(CharText("张三"), std::nullopt);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), kNerStopped);
  stop = false;
  const auto found = model_->detect(CharText("张三"), std::nullopt);
  model_->stop = nullptr;
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->found, std::vector<Span>{P(0, 2)});
}

TEST(NerModelLoad, QuantizedFlagPicksTheFile) {
  auto full = NerModel::load(kModel, false);
  auto quantized = NerModel::load(kModel, true);
  ASSERT_TRUE(full) << full.error();
  ASSERT_TRUE(quantized) << quantized.error();
  const CharText ct("甲");
  EXPECT_EQ((*full)->detect(ct, std::nullopt).value().found, std::vector<Span>{});
  EXPECT_EQ((*quantized)->detect(ct, std::nullopt).value().found, std::vector<Span>{P(0, 1)});
  EXPECT_EQ((*full)->session().environment().get(), (*quantized)->session().environment().get())
      << "every model shares the one environment";
}

TEST(NerModelLoad, FailuresNameTheirCause) {
  const std::string no_such_file = std::strerror(ENOENT);
  {
    TempDir empty;  // the model is looked for first, before any other file
    const std::string path = (empty.path() / "model.int8.onnx").string();
    auto r = NerModel::load(empty.path(), true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "加载模型失败: " + path + ": File at `" + path + "` does not exist");
  }
  {
    TempDir d;
    d.write("model.onnx", "not a model");
    const std::string path = (d.path() / "model.onnx").string();
    auto r = NerModel::load(d.path(), false);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("加载模型失败: " + path + ": ")) << r.error();
    EXPECT_GT(r.error().size(), ("加载模型失败: " + path + ": ").size()) << "the runtime's reason";
  }
  struct Case {
    const char* what;
    std::optional<std::string> vocab, labels;  // none: the file is missing
    std::string error_has;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"vocabulary missing after the model opened", std::nullopt, "[\"O\"]", no_such_file},
           {"labels missing", "[UNK]\n", std::nullopt, no_such_file},
           {"vocabulary not UTF-8", "\xff\xfe\n", "[\"O\"]", "UTF-8"},
           {"labels an object", "[UNK]\n", "{\"O\": 0}", "type must be array"},
           {"labels not all strings", "[UNK]\n", "[\"O\", 1]", "type must be string"},
           {"labels not JSON", "[UNK]\n", "[\"O\",", "parse error"},
       }) {
    TempDir d;
    d.copy("model.onnx");
    if (c.vocab) d.write("vocab.txt", *c.vocab);
    if (c.labels) d.write("labels.json", *c.labels);
    auto r = NerModel::load(d.path(), false);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().find(c.error_has), std::string::npos) << c.what << ": " << r.error();
    EXPECT_EQ(r.error().find("加载模型失败"), std::string::npos) << c.what << ": no model context";
  }
}

TEST(NerModelLoad, MissingSpecialTokensTakeId100) {
  TempDir d;
  d.copy("model.onnx");
  std::string vocab;
  for (int i = 0; i < 102; ++i) vocab.append("t").append(std::to_string(i)).append("\n");
  vocab += "[SEP]\n";  // line 102
  d.write("vocab.txt", vocab);
  d.write("labels.json", "[]");
  auto r = NerModel::load(d.path(), false);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)->unk_id(), 100);
  EXPECT_EQ((*r)->cls_id(), 100);
  EXPECT_EQ((*r)->sep_id(), 102);
  EXPECT_TRUE((*r)->labels().names().empty()) << "an empty label list is no error";
}

}  // namespace
}  // namespace varlo
