// The model runtime: the shared environment, session settings and a session's description.
#include "models/ort.h"

#include <gtest/gtest.h>

#include <algorithm>

// The runtime library itself leaks a few bytes once per process (even a bare create and release
// of an environment does); the leak checker of the sanitizer build must not blame our code.
extern "C" const char* __lsan_default_suppressions() { return "leak:libonnxruntime.so\n"; }

namespace varlo::ort {
namespace {

// A directory fixed at build time by a macro; the tests append model.onnx to it.
const std::filesystem::path kModel = VARLO_TEST_NER_MODEL;

// An unknown count and a count of zero both give four threads. Other counts pass through up to a
// cap, which is eight unless the caller gives one: 16 processors give 8 by default and 4 with a
// cap of 4.
TEST(Ort, IntraOpThreadsFollowTheProcessorCount) {
  struct Case {
    std::optional<unsigned> processors;
    int want;
  };
  for (const Case& c : std::initializer_list<Case>{
           {std::nullopt, 4}, {0u, 4}, {1u, 1}, {4u, 4}, {8u, 8}, {16u, 8}, {256u, 8}}) {
    // The 999 only labels the unknown count in a failure message; it is never passed to the
    // function.
    EXPECT_EQ(intra_op_threads(c.processors), c.want) << c.processors.value_or(999);
  }
  // Sessions that several threads run at once take at most four.
  for (const Case& c : std::initializer_list<Case>{
           {std::nullopt, 4}, {0u, 4}, {1u, 1}, {2u, 2}, {4u, 4}, {8u, 4}, {16u, 4}}) {
    EXPECT_EQ(intra_op_threads(c.processors, 4), c.want) << c.processors.value_or(999);
  }
  const auto here = available_processors();
  ASSERT_TRUE(here.has_value()) << "Linux reports the process's CPU affinity";
  EXPECT_GE(*here, 1u);
}

TEST(Ort, OneEnvironmentPerProcess) {
  // Both handles stay alive until the comparison, so equal pointers mean one shared object and not
  // an address used again after a release.
  auto a = env();
  auto b = env();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->get(), b->get());
  auto s = Session::open(kModel / "model.onnx");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->environment().get(), a->get());
}

TEST(Ort, SessionDescribesItsInputsOutputsAndMetadata) {
  auto s = Session::open(kModel / "model.onnx");
  ASSERT_TRUE(s) << s.error();
  // The count is asserted because the loop below indexes three entries.
  ASSERT_EQ(s->inputs().size(), 3u);
  const char* names[] = {"input_ids", "attention_mask", "token_type_ids"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(s->inputs()[i].name, names[i]);
    EXPECT_EQ(s->inputs()[i].type, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64);
    // ONNX Runtime reports -1 for a dimension left open until a run, so batch size and sequence
    // length may both vary.
    EXPECT_EQ(s->inputs()[i].shape, (std::vector<std::int64_t>{-1, -1}));
  }
  ASSERT_EQ(s->outputs().size(), 1u);
  EXPECT_EQ(s->outputs()[0].name, "logits");
  EXPECT_EQ(s->outputs()[0].type, ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  // Only the last dimension is fixed: 11 class scores for each position.
  EXPECT_EQ(s->outputs()[0].shape, (std::vector<std::int64_t>{-1, -1, 11}));

  // The answer has two layers: the outer one tells whether the lookup worked, the inner one
  // whether the key exists. A missing key is therefore a success holding nullopt, as "character"
  // shows below.
  const auto purpose = s->metadata("purpose");
  ASSERT_TRUE(purpose) << purpose.error();
  EXPECT_EQ(*purpose, std::optional<std::string>("synthetic entity model for tests"));
  const auto absent = s->metadata("character");
  ASSERT_TRUE(absent) << absent.error();
  EXPECT_EQ(*absent, std::nullopt);
}

TEST(Ort, RunsByNameAndReportsBadInputs) {
  auto s = Session::open(kModel / "model.onnx");
  ASSERT_TRUE(s) << s.error();
  std::vector<std::int64_t> ids = {2, 4, 3}, mask = {1, 1, 1}, types = {0, 0, 0};
  const std::int64_t shape[] = {1, 3};
  auto t1 = int64_tensor(ids, shape), t2 = int64_tensor(mask, shape), t3 = int64_tensor(types, shape);
  ASSERT_TRUE(t1 && t2 && t3);
  // Names and values pair up by position, so this order must match that of `values`.
  const char* in[] = {"input_ids", "attention_mask", "token_type_ids"};
  const char* out[] = {"logits"};
  // These are borrowed pointers; t1 to t3 own the tensors and must outlive every run that uses
  // them.
  const OrtValue* values[] = {t1->get(), t2->get(), t3->get()};
  auto r = s->run(in, values, out);
  ASSERT_TRUE(r) << r.error();
  auto logits = read_float_tensor((*r)[0].get());
  ASSERT_TRUE(logits) << logits.error();
  EXPECT_EQ(logits->shape, (std::vector<std::int64_t>{1, 3, 11}));
  // 1 · 3 · 11 = 33 floats. This must hold before the slice below takes floats 11 to 21, the row
  // of position 1.
  ASSERT_EQ(logits->data.size(), 33u);
  // Position 1 holds 张, whose best label is B-PERSON (class 1).
  const auto row = logits->data.subspan(11, 11);
  // The offset of the largest score within the row is the class number.
  EXPECT_EQ(std::max_element(row.begin(), row.end()) - row.begin(), 1);

  EXPECT_FALSE(read_float_tensor(t1->get())) << "integers are not read as floats";
  // Only the third name is wrong, so the error must single it out.
  const char* wrong[] = {"input_ids", "attention_mask", "no_such_input"};
  auto bad = s->run(wrong, values, out);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().find("no_such_input"), std::string::npos) << bad.error();
  EXPECT_TRUE(s->run(in, values, out)) << "a failed run leaves the session usable";
}

// The shared arena changes where tensors live, never what a run computes; a session of either
// kind keeps answering the same after the other has run.
TEST(Ort, SharedArenaSessionsAnswerAsOwnOnes) {
  std::vector<std::int64_t> ids = {2, 4, 3, 5}, mask = {1, 1, 1, 1}, types = {0, 0, 0, 0};
  const std::int64_t shape[] = {1, 4};
  auto t1 = int64_tensor(ids, shape), t2 = int64_tensor(mask, shape), t3 = int64_tensor(types, shape);
  ASSERT_TRUE(t1 && t2 && t3);
  const char* in[] = {"input_ids", "attention_mask", "token_type_ids"};
  const char* out[] = {"logits"};
  const OrtValue* values[] = {t1->get(), t2->get(), t3->get()};
  // ASSERT macros cannot be used in a lambda that returns a value, so a failure is recorded with
  // EXPECT and answered with an empty vector.
  auto logits_of = [&](Session& s) {
    auto r = s.run(in, values, out);
    EXPECT_TRUE(r) << r.error();
    if (!r) return std::vector<float>{};
    auto t = read_float_tensor((*r)[0].get());
    EXPECT_TRUE(t) << t.error();
    // The scores are copied out because the run's result ends with this call.
    return t ? std::vector<float>(t->data.begin(), t->data.end()) : std::vector<float>{};
  };
  // All three sessions are open before the first run, so the two shared ones exist side by side.
  auto own = Session::open(kModel / "model.onnx", Memory::Own);
  auto first = Session::open(kModel / "model.onnx", Memory::Shared);
  auto second = Session::open(kModel / "model.onnx", Memory::Shared);
  ASSERT_TRUE(own) << own.error();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  const std::vector<float> want = logits_of(*own);
  // 1 · 4 · 11 = 44. Without this check, runs that all failed would compare equal as empty
  // vectors.
  ASSERT_EQ(want.size(), 44u);
  // Scores are compared exactly, without tolerance. The order own, first, second, first, own
  // brings each kind back after the other has run.
  EXPECT_EQ(logits_of(*first), want);
  EXPECT_EQ(logits_of(*second), want);
  EXPECT_EQ(logits_of(*first), want);
  EXPECT_EQ(logits_of(*own), want);
}

// The whole message is compared, so a change in its wording fails this test too.
TEST(Ort, MissingModelFileIsNamed) {
  auto s = Session::open("/nonexistent/det.onnx");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error(), "File at `/nonexistent/det.onnx` does not exist");
}

}  // namespace
}  // namespace varlo::ort
