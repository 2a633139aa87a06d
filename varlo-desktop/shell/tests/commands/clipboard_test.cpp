/*
 * Presses the mask and restore shortcuts on a scripted host and compares the lines the host
 * writes: the new clipboard text, the notification and the event, in that order. Rig wires the
 * real dispatcher and state to a FixedNer, whose findings a test sets before press(). A press
 * depends on the mapping table that earlier presses on the same Rig filled, so tests that need an
 * empty table create a new Rig. While a line is written, a second thread tries the state's locks.
 */
#include "commands/clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "scripted_host.h"

namespace varlo::shell {
namespace {

// An entity model with fixed findings: `found` always, `doubtful` as uncertain ones.
class FixedNer : public Ner {
 public:
  // The text is ignored, so a test must choose spans that fit the text it presses with. Uncertain
  // findings are returned only if the caller passes a threshold, and a set error wins over both
  // lists.
  std::expected<NerFindings, std::string> detect(const CharText&, std::optional<float> threshold) override {
    if (error) return std::unexpected(*error);
    return NerFindings{found, threshold ? doubtful : std::vector<Span>{}};
  }
  std::vector<Span> found, doubtful;
  std::optional<std::string> error;
};

// The application with every command and the shortcuts registered, on a scripted host. Each
// line the host writes is checked for AppState locks held by the caller at that moment.
struct Rig {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<std::string> held;  // lines written while a lock was held
  // A future from std::async waits in its destructor. Dropping a blocked one inside record() would
  // deadlock, because the thread that holds the lock is the one waiting, so it is parked here
  // until ~Rig.
  std::vector<std::future<void>> stuck;
  AppState state;
  ScriptedHost host{[this](const std::string& line) { record(line); }};
  Dispatcher d{2};
  App app{host, state, d};
  // Not owned: the engine takes the model over in the constructor, and this pointer lets tests
  // change its findings afterwards.
  FixedNer* ner = nullptr;

  Rig() {
    register_commands(d);
    auto n = std::make_unique<FixedNer>();
    ner = n.get();
    state.engine.lock()->ner = std::move(n);
    for (const Shortcut* s : {&kMaskShortcut, &kRestoreShortcut}) {
      const ShortcutAction a = s->action;
      EXPECT_TRUE(host.register_shortcut(*s, [this, a] { d.on_shortcut(app, a); }));
    }
  }
  ~Rig() {
    for (auto& f : stuck) f.wait();  // released once the action returned
  }

  // Takes every AppState lock, one after the other, on another thread: a lock the writing
  // thread holds shows as a wait that does not end.
  void record(const std::string& line) {
    // Each guard is a temporary that is released at the end of its statement, so the probe holds
    // one lock at a time and cannot itself cause a lock-order deadlock.
    auto probe = std::async(std::launch::async, [this] {
      (void)state.doc.lock();
      (void)state.engine.lock();
      (void)state.mapping.lock();
      (void)state.dict_text.lock();
      (void)state.model_error.lock();
    });
    std::lock_guard l(mu);
    lines.push_back(line);
    if (probe.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      held.push_back(line);
      stuck.push_back(std::move(probe));
    }
  }

  std::vector<std::string> press(ShortcutAction a, std::optional<std::string> clipboard) {
    // The lines are cleared after the clipboard is set, so the returned ones belong to the press
    // alone.
    host.set_clipboard(std::move(clipboard));
    {
      std::lock_guard l(mu);
      lines.clear();
    }
    EXPECT_TRUE(host.press(a));
    std::lock_guard l(mu);
    return lines;
  }
};

const std::string kNotify = "notify 澜栖文鉴\t";

// The JSON is put together by hand in the fixed field order and the message is not escaped, so it
// must not contain quotes or backslashes.
std::string event(const char* action, std::size_t count, bool ok, const std::string& message) {
  return "event clipboard-action {\"action\":\"" + std::string(action) + "\",\"count\":" +
         std::to_string(count) + ",\"ok\":" + (ok ? "true" : "false") + ",\"message\":\"" + message + "\"}";
}

TEST(Clipboard, WithoutTextOnlyTheNotificationIsShown) {
  // Blank text counts as no text, including the ideographic space U+3000. The comparison with a
  // single line also shows that no event is sent.
  for (const std::optional<std::string>& clip :
       std::vector<std::optional<std::string>>{std::nullopt, "", " \n", "\t\u3000\r\n"}) {
    for (ShortcutAction a : {ShortcutAction::Mask, ShortcutAction::Restore}) {
      Rig rig;
      EXPECT_EQ(rig.press(a, clip), std::vector<std::string>{kNotify + "剪贴板里没有文字"})
          << clip.value_or("(no text)");
      EXPECT_EQ(rig.host.clipboard(), clip) << "the clipboard stays as it was";
    }
  }
}

TEST(Clipboard, MaskThenRestoreAgreeWithTheRunsTable) {
  Rig rig;
  rig.ner->found = {{0, 2, Kind::Person, Source::Ner}};
  const std::string masked_msg = "已脱敏 2 处，直接粘贴给 AI";
  // The count of 2 is the name from the model plus the phone number, which is found without it.
  EXPECT_EQ(rig.press(ShortcutAction::Mask, "张三电话13912345678"),
            (std::vector<std::string>{"clipboard [人名1]电话[手机号1]", kNotify + masked_msg,
                                      event("mask", 2, true, masked_msg)}));
  // The same name in a later press gets the same placeholder; a new one the next number.
  rig.ner->found = {{0, 2, Kind::Person, Source::Ner}, {3, 5, Kind::Person, Source::Ner}};
  rig.press(ShortcutAction::Mask, "张三和李四");
  EXPECT_EQ(rig.host.clipboard(), "[人名1]和[人名2]");

  rig.ner->found.clear();
  // Restoring accepts full-width brackets and spaces inside the brackets. The event's count stays
  // 0 even on success, so `ok` alone tells whether a placeholder was found.
  EXPECT_EQ(rig.press(ShortcutAction::Restore, "【人名2】打给 [ 手机号1 ]"),
            (std::vector<std::string>{"clipboard 李四打给 13912345678", kNotify + "已还原，直接粘贴即可",
                                      event("restore", 0, true, "已还原，直接粘贴即可")}));
  EXPECT_EQ(rig.press(ShortcutAction::Restore, "没有占位符 [人名9]"),
            (std::vector<std::string>{"clipboard 没有占位符 [人名9]", kNotify + "没找到可还原的占位符",
                                      event("restore", 0, false, "没找到可还原的占位符")}))
      << "the text is written back unchanged";
  // Masking that finds nothing is still a success and writes the clipboard, unlike a restore
  // without a match.
  EXPECT_EQ(rig.press(ShortcutAction::Mask, "没有敏感内容"),
            (std::vector<std::string>{"clipboard 没有敏感内容", kNotify + "已脱敏 0 处，直接粘贴给 AI",
                                      event("mask", 0, true, "已脱敏 0 处，直接粘贴给 AI")}));
  // held.front() is evaluated only if the expectation fails, that is, when held has an element.
  EXPECT_TRUE(rig.held.empty()) << "written with a lock held: " << rig.held.front();
}

TEST(Clipboard, UncertainFindingsAreMaskedOnlyInStrictMode) {
  struct Case {
    bool strict;
    std::size_t count;
    std::string clipboard;
  };
  for (const Case& c : std::vector<Case>{
           {false, 2, "[人名1]和王五，电话[手机号1]"},
           {true, 3, "[人名1]和[人名2]，电话[手机号1]"},
       }) {
    Rig rig;
    // Without a threshold FixedNer might not report 王五 at all. It is set in both cases, so
    // `strict` is the only difference between a count of 2 and one of 3.
    rig.state.engine.lock()->unsure_threshold = kUnsureThreshold;
    rig.ner->found = {{0, 2, Kind::Person, Source::Ner}};
    rig.ner->doubtful = {{3, 5, Kind::Person, Source::Ner}};
    rig.state.strict = c.strict;
    rig.press(ShortcutAction::Mask, "张三和王五，电话13912345678");
    EXPECT_EQ(rig.host.clipboard(), c.clipboard) << "strict " << c.strict;
    const std::string msg = "已脱敏 " + std::to_string(c.count) + " 处，直接粘贴给 AI";
    EXPECT_EQ(rig.lines.back(), event("mask", c.count, true, msg)) << "strict " << c.strict;
  }
}

TEST(Clipboard, FailedDetectionLeavesTheClipboardAndSaysWhy) {
  Rig rig;
  rig.ner->error = "识别模型运行失败";
  // No clipboard line is expected, and the model's error text goes unchanged into both the
  // notification and the event.
  EXPECT_EQ(rig.press(ShortcutAction::Mask, "张三"),
            (std::vector<std::string>{kNotify + "识别模型运行失败",
                                      event("mask", 0, false, "识别模型运行失败")}));
  EXPECT_EQ(rig.host.clipboard(), "张三");
  EXPECT_TRUE(rig.state.mapping.lock()->entries.empty());
}

}  // namespace
}  // namespace varlo::shell
