/*
 * Registers small commands on a Dispatcher and checks what comes back for given JSON arguments. A
 * call goes in as a name plus JSON, the dispatcher turns the arguments into the typed parameters
 * of the registered body, and the body's Answer reaches the callback as compact JSON text or as an
 * error message. Rig turns that callback into a blocking call, so tests read alike for Sync and
 * Async commands. A command has to be registered on rig.d before it is called. The last test uses
 * start steps and the shortcut handler instead of commands.
 */
#include "core/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scripted_host.h"
#include "core/types.h"

namespace varlo::shell {
namespace {

using Result = std::expected<std::string, std::string>;

// A dispatcher with a scripted host and a fresh state; `call` answers what the page would get.
struct Rig {
  ScriptedHost host{[](const std::string&) {}};
  AppState state;
  Dispatcher d{4};
  // Members are initialized in declaration order and app is built from the other three, so it has
  // to stay last.
  App app{host, state, d};

  // Dispatches and waits for the answer; none when the name is not handled.
  std::optional<Result> call(std::string_view name, nlohmann::json args) {
    // The callback may run on a worker thread and refers to this local promise, so the function
    // must not return before the answer is set; got.get() blocks until then. For an unknown name
    // dispatch returns false and nothing is waited for, since no answer would arrive.
    std::promise<Result> answer;
    auto got = answer.get_future();
    if (!d.dispatch(app, name, std::move(args), [&](const Result& r) { answer.set_value(r); }))
      return std::nullopt;
    return got.get();
  }
};

TEST(Dispatcher, ReadsArgumentsInDeclarationOrderAndRefusesBadOnesBeforeTheBody) {
  Rig rig;
  std::atomic<int> runs = 0;
  // Names and parameters pair up by position: text goes to the string, count to the uint32_t, kind
  // to Kind and note to the optional. The name list and the lambda's parameters have to change
  // together.
  rig.d.add("probe", Mode::Sync, {"text", "count", "kind", "note"},
            [&](App&, std::string text, std::uint32_t count, Kind kind,
                std::optional<std::string> note) -> Answer {
              ++runs;
              return nlohmann::ordered_json::array({text, count, kind, note.value_or("-")});
            });
  const std::string pre = "invalid args `";
  struct Case {
    const char* args;
    Result want;
  };
  // 4294967296 is one above the largest uint32_t and must be refused, not wrapped to 0. Only the
  // optional note may be absent or null, and both cases show up as "-" through value_or. The
  // unknown key extra is ignored. An empty array holds no keys, so it fails at text, the first
  // required one.
  for (const Case& c : std::initializer_list<Case>{
           {R"({"text":"a","count":2,"kind":"Email","note":"n","extra":1})", R"(["a",2,"Email","n"])"},
           {R"({"text":"a","count":2,"kind":"Email","note":null})", R"(["a",2,"Email","-"])"},
           {R"({"text":"a","count":2,"kind":"Email"})", R"(["a",2,"Email","-"])"},
           // Both text and count are bad: the first key in declaration order is reported.
           {R"({"count":-1})", std::unexpected(pre + "text` for command `probe`: command probe missing required key text")},
           // null is a value for a required parameter, and not a string.
           {R"({"text":null,"count":1,"kind":"Email"})", std::unexpected(pre + "text` for command `probe`: expected a string, found null")},
           {R"({"text":"a","count":-1,"kind":"Email"})", std::unexpected(pre + "count` for command `probe`: expected an unsigned integer, found -1")},
           {R"({"text":"a","count":1.5,"kind":"Email"})", std::unexpected(pre + "count` for command `probe`: expected an integer, found a number with a fraction")},
           {R"({"text":"a","count":4294967296,"kind":"Email"})", std::unexpected(pre + "count` for command `probe`: integer 4294967296 out of range")},
           {R"({"text":7,"count":1,"kind":"Email"})", std::unexpected(pre + "text` for command `probe`: expected a string, found an integer")},
           {R"({"text":"a","count":1,"kind":"Mail"})", std::unexpected(pre + "kind` for command `probe`: " + kind_from_json("Mail").error())},
           {R"({"text":"a","count":1,"kind":"Email","note":3})", std::unexpected(pre + "note` for command `probe`: expected a string, found an integer")},
           {R"([])", std::unexpected(pre + "text` for command `probe`: command probe missing required key text")},
       }) {
    // The counter runs on across the rows, so each row compares against its own starting value.
    const int before = runs;
    const auto got = rig.call("probe", nlohmann::json::parse(c.args));
    // Two layers are checked: the outer optional says the name was handled, the inner expected
    // holds the JSON text or the error.
    ASSERT_TRUE(got) << c.args;
    EXPECT_EQ(*got, c.want) << c.args;
    EXPECT_EQ(runs - before, c.want ? 1 : 0) << "the body runs only with good arguments: " << c.args;
  }
  // Arguments built in code hold signed integers; a non-negative one is a good unsigned value.
  const auto built = rig.call("probe", {{"text", "a"}, {"count", 2}, {"kind", "Email"}});
  ASSERT_TRUE(built);
  EXPECT_EQ(*built, Result(R"(["a",2,"Email","-"])"));
}

TEST(Dispatcher, ReadsListsPairsAndRecordsStrictly) {
  Rig rig;
  rig.d.add("ranges", Mode::Sync, {"ranges", "spans"},
            [](App&, std::vector<std::pair<std::size_t, std::size_t>> ranges,
               std::vector<Span> spans) -> Answer {
              // Answering just the two list sizes is enough here: two ranges and one span give
              // [2,1].
              return nlohmann::ordered_json::array({ranges.size(), spans.size()});
            });
  EXPECT_EQ(rig.call("ranges", nlohmann::json::parse(
                                   R"({"ranges":[[0,2],[3,4]],"spans":[{"start":0,"end":1,"kind":"Person","source":"Rule"}]})")),
            Result("[2,1]"));
  const auto short_pair = rig.call("ranges", nlohmann::json::parse(R"({"ranges":[[0]],"spans":[]})"));
  ASSERT_TRUE(short_pair && !*short_pair);
  EXPECT_TRUE(short_pair->error().starts_with("invalid args `ranges` for command `ranges`: expected a list of 2"));
  // The element type is size_t, where -3 would turn into a huge offset if it were converted
  // instead of refused.
  const auto negative = rig.call("ranges", nlohmann::json::parse(R"({"ranges":[[0,-3]],"spans":[]})"));
  ASSERT_TRUE(negative && !*negative);
  EXPECT_TRUE(negative->error().starts_with("invalid args `ranges`")) << negative->error();
  const auto bad_span = rig.call("ranges", nlohmann::json::parse(R"({"ranges":[],"spans":[{"start":0}]})"));
  ASSERT_TRUE(bad_span && !*bad_span);
  EXPECT_TRUE(bad_span->error().starts_with("invalid args `spans` for command `ranges`: "))
      << bad_span->error();
  // Exception texts of the JSON library begin with "[json.exception"; the page should get the
  // message without that prefix.
  EXPECT_EQ(bad_span->error().find("[json.exception"), std::string::npos) << bad_span->error();
}

TEST(Dispatcher, MatchesNamesExactly) {
  Rig rig;
  rig.d.add("detect", Mode::Sync, [](App&) -> Answer { return nullptr; });
  // Covers other letter case, a trailing space, the empty name and a mere prefix. EXPECT_FALSE
  // looks at the outer optional, so it means that dispatch did not take the name, not that a
  // command answered an error.
  for (const char* name : {"Detect", "detect ", "", "DETECT", "detec"})
    EXPECT_FALSE(rig.call(name, nlohmann::json::object())) << name;
  EXPECT_EQ(rig.call("detect", nlohmann::json::object()), Result("null"));
  EXPECT_EQ(command_not_found("Detect"), "command Detect not found");
}

TEST(Dispatcher, AnswersCompactJsonInRecordOrderAndErrorsAsText) {
  Rig rig;
  rig.d.add("record", Mode::Sync, [](App&) -> Answer {
    // ordered_json keeps insertion order, so zeta comes out before alpha; plain nlohmann::json
    // would sort the keys.
    nlohmann::ordered_json j;
    j["zeta"] = "z\n";
    j["alpha"] = nlohmann::ordered_json::array({1, nullptr});
    // The byte 0xff is not valid UTF-8, and a default dump() would throw on it. The expected text
    // has the replacement character U+FFFD, bytes EF BF BD, in its place.
    j["bad"] = std::string("\xff");
    return j;
  });
  rig.d.add("refuse", Mode::Sync, [](App&) -> Answer { return std::unexpected("不能覆盖原文件，请换一个文件名"); });
  // Async on purpose: an exception that left a worker thread's function would terminate the
  // process.
  rig.d.add("throws", Mode::Async, [](App&) -> Answer { throw std::runtime_error("boom"); });
  EXPECT_EQ(rig.call("record", {}), Result("{\"zeta\":\"z\\n\",\"alpha\":[1,null],\"bad\":\"\xEF\xBF\xBD\"}"));
  EXPECT_EQ(rig.call("refuse", {}), Result(std::unexpected("不能覆盖原文件，请换一个文件名")));
  // A fault inside a command answers an error instead of ending the process.
  const auto thrown = rig.call("throws", {});
  ASSERT_TRUE(thrown && !*thrown);
  EXPECT_NE(thrown->error().find("boom"), std::string::npos);
}

TEST(Dispatcher, RunsSyncCommandsOnTheCallerAndAsyncOnesOnWorkers) {
  Rig rig;
  std::thread::id sync_thread, async_thread;
  rig.d.add("sync", Mode::Sync, [&](App&) -> Answer {
    sync_thread = std::this_thread::get_id();
    return nullptr;
  });
  rig.d.add("async", Mode::Async, [&](App&) -> Answer {
    async_thread = std::this_thread::get_id();
    return nullptr;
  });
  bool answered = false;
  // Calls dispatch directly because rig.call waits for the answer and would hide one that came
  // after dispatch had returned.
  ASSERT_TRUE(rig.d.dispatch(rig.app, "sync", {}, [&](const Result&) { answered = true; }));
  EXPECT_TRUE(answered) << "a synchronous command has answered when dispatch returns";
  EXPECT_EQ(sync_thread, std::this_thread::get_id());
  // rig.call returns after the worker has set the promise, so async_thread is already written and
  // can be read without a lock.
  EXPECT_EQ(rig.call("async", {}), Result("null"));
  EXPECT_NE(async_thread, std::this_thread::get_id());
  EXPECT_EQ(rig.d.mode_of("async"), Mode::Async);
  EXPECT_EQ(rig.d.mode_of("nope"), std::nullopt);
}

TEST(Dispatcher, ServesTwoAsyncCommandsInFlightAtOnce) {
  Rig rig;
  // Each command waits until both are running: with one command at a time this never ends,
  // so the latch has a deadline and the answers say whether it was met.
  std::latch both_running(2);
  // Latch::wait has no timeout, hence the polling with try_wait. If commands ran one at a time,
  // the first would count down to 1, give up after 10 seconds and answer "alone"; the second would
  // then bring the latch to 0 and succeed.
  rig.d.add("meet", Mode::Async, {"who"}, [&](App&, std::string who) -> Answer {
    both_running.count_down();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!both_running.try_wait()) {
      if (std::chrono::steady_clock::now() > deadline) return std::unexpected("alone: " + who);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return who;
  });
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> answers;
  for (const char* who : {"first", "second"}) {
    ASSERT_TRUE(rig.d.dispatch(rig.app, "meet", {{"who", who}}, [&](const Result& r) {
      // The callbacks can run on two workers at once, so mu guards answers. Notifying while the
      // lock is held keeps the test from waking, finishing and destroying cv during the notify_all
      // call.
      std::lock_guard l(mu);
      answers.push_back(r ? "ok " + *r : "err " + r.error());
      cv.notify_all();
    }));
  }
  std::unique_lock l(mu);
  // Waits longer than the 10 second deadline in the command, so that a serial dispatcher shows up
  // as an "err alone" answer in the comparison below instead of a bare timeout.
  ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return answers.size() == 2; }));
  // Either command may finish first, so the answers are sorted before comparing. The inner quotes
  // are there because a string answer arrives as JSON text.
  std::sort(answers.begin(), answers.end());
  EXPECT_EQ(answers, (std::vector<std::string>{"ok \"first\"", "ok \"second\""}));
}

TEST(Dispatcher, RunsStartStepsByPhaseInOrderAndTheShortcutHandler) {
  Rig rig;
  std::vector<std::string> ran;
  rig.d.add_start_step(StartPhase::Settings, [&](App&) { ran.push_back("settings"); });
  rig.d.add_start_step(StartPhase::AfterQueue, [&](App&) { ran.push_back("queue"); });
  // Registered after the AfterQueue step but for the earlier phase: running Settings must give
  // both of its steps in registration order and leave "queue" out.
  rig.d.add_start_step(StartPhase::Settings, [&](App&) { ran.push_back("dict"); });
  rig.d.run_start_steps(rig.app, StartPhase::Settings);
  EXPECT_EQ(ran, (std::vector<std::string>{"settings", "dict"}));
  rig.d.on_shortcut(rig.app, ShortcutAction::Mask);  // no handler yet: nothing happens
  rig.d.set_shortcut_handler([&](App&, ShortcutAction a) {
    ran.push_back(a == ShortcutAction::Mask ? "mask" : "restore");
  });
  rig.d.on_shortcut(rig.app, ShortcutAction::Restore);
  EXPECT_EQ(ran.back(), "restore");
}

}  // namespace
}  // namespace varlo::shell
