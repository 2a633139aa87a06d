/*
 * Runs the shell's start-up helpers against a real command table and state, with a scripted host
 * that records what is sent to it. The tests drive a helper directly, then read its effect from
 * command replies, the shared state, recorded host lines or files on disk. Recorded lines are
 * drained on reading, so the order of reads matters. The last test runs the whole setup step with
 * one shortcut made to fail and checks the log it writes.
 */
#include "startup.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "commands/core_commands.h"
#include "core/dispatcher.h"
#include "core/identity.h"
#include "recorded_host.h"
#include "scripted_host.h"

namespace varlo::shell {
namespace {

namespace fs = std::filesystem;

// The real command table behind a scripted host that keeps its lines.
struct Rig : testing::RecordedHost {
  // Declared before the three references below, which bind into it; members initialise in
  // declaration order.
  Core core{host, 2};
  AppState& state = core.state;
  Dispatcher& d = core.commands;
  App& app = core.app;

  // Swaps in an empty list under the lock, so each call returns just the lines recorded since the
  // previous one.
  std::vector<std::string> taken() {
    std::lock_guard l(mu);
    return std::exchange(lines, {});
  }
  // The reply lambda writes to a local by reference, so the command has to answer before dispatch
  // returns; without an answer the result stays "unanswered".
  std::string call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    std::string out = "unanswered";
    EXPECT_TRUE(d.dispatch(app, name, std::move(args), [&](const auto& r) {
      out = r ? "ok " + *r : "err " + r.error();
    }));
    return out;
  }
};

// The process id keeps concurrent test processes apart. Calling it twice with one name in a
// process empties and returns the same folder.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("varlo-shell-" + name + "-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A file that cannot be opened yields an empty string, so a missing log shows up as a failed
// search.
std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(Status, CountsDictionaryLinesWithContent) {
  struct Case {
    const char* text;
    std::size_t want;
  };
  // In the CRLF case the middle line holds only "\r" and is not counted, leaving 2.
  for (const Case& c : std::initializer_list<Case>{
           {"", 0},
           {"张三\n李四", 2},
           {"张三\r\n\r\n李四\r\n", 2},
           {"\t人名\n", 1},                      // a separator and a label without a word counts
           {"  \n\t\n\xE3\x80\x80\n", 0},        // blanks, a tab, an ideographic space
           {"\n\n\nx\n\n", 1},
       }) {
    EXPECT_EQ(dict_line_count(c.text), c.want) << c.text;
  }
}

TEST(Status, AnswersTheStateInRecordOrder) {
  Rig rig;
  EXPECT_EQ(rig.call("status"),
            R"(ok {"version":"0.9.2","shortcuts":["Ctrl+Alt+Z","Ctrl+Alt+R"],"model_ready":false,)"
            R"("model_error":null,"mapping_count":0,"dict_count":0})");
  rig.state.model_error.set("识别模型加载失败");
  rig.state.mapping.lock()->placeholder(Kind::Person, "张三");
  // Three lines, the middle one empty, give dict_count 2; the single placeholder above gives
  // mapping_count 1.
  rig.state.dict_text.set("张三\n\n李四\t人名\n");
  rig.state.model_ready = true;
  EXPECT_EQ(rig.call("status"),
            R"(ok {"version":"0.9.2","shortcuts":["Ctrl+Alt+Z","Ctrl+Alt+R"],"model_ready":true,)"
            R"("model_error":"识别模型加载失败","mapping_count":1,"dict_count":2})");
}

TEST(OpenFiles, TheFirstLocalFileBecomesPendingOnce) {
  Rig rig;
  on_open_files(rig.app, std::vector<std::string>{"https://example.org/a.txt", "file://other/b.txt"});
  EXPECT_TRUE(rig.taken().empty()) << "no URL converts: nothing happens";
  EXPECT_EQ(rig.call("take_pending_file"), "ok null");

  // The nas URL names a host and is skipped, b.txt is taken and c.txt ignored. The next call
  // overwrites b.txt, so two events are sent but one path is left to take.
  on_open_files(rig.app, std::vector<std::string>{"file://nas/a.txt", "file:///tmp/b.txt", "file:///tmp/c.txt"});
  on_open_files(rig.app, std::vector<std::string>{"file:///tmp/%E6%96%B0.txt"});  // replaces the untaken one
  EXPECT_EQ(rig.taken(), (std::vector<std::string>{"event open-file null", "event open-file null"}));
  EXPECT_EQ(rig.call("take_pending_file"), "ok \"/tmp/新.txt\"");
  // Taking the path clears it, so a second request gets null.
  EXPECT_EQ(rig.call("take_pending_file"), "ok null");
}

TEST(Folders, ModelsAndThePdfLayerPreferTheResources) {
  // <r>/.. must stay inside the test's own folder.
  const fs::path base = fresh_dir("resources");
  const fs::path r = base / "bundle" / "resources";
  fs::create_directories(r);
  // No model folder exists under the resources yet, so the development path is returned.
  EXPECT_EQ(ner_dir(r, "/dev/ner"), fs::path("/dev/ner"));
  EXPECT_EQ(ocr_dir(r, "/dev/ocr"), fs::path("/dev/ocr"));
  EXPECT_EQ(ocr_dir(std::nullopt, "/dev/ocr"), fs::path("/dev/ocr"));
  fs::create_directories(r / "models" / "ppocr");
  std::ofstream(r / "models" / "model.int8.onnx") << "x";
  std::ofstream(r / "models" / "ppocr" / "rec_logits.onnx") << "x";
  EXPECT_EQ(ner_dir(r, "/dev/ner"), r / "models");
  EXPECT_EQ(ocr_dir(r, "/dev/ocr"), r / "models" / "ppocr");

  // <resources>/../lib wins over <resources>/lib, which wins over <resources>.
  std::ofstream(r / "libvarlo-pdf.so") << "x";
  // Copies are added from lowest to highest priority and none is removed, so each check shows the
  // new copy overriding the earlier ones.
  EXPECT_EQ(pdf_layer_dir(r), r);
  fs::create_directories(r / "lib");
  std::ofstream(r / "lib" / "libvarlo-pdf.so") << "x";
  EXPECT_EQ(pdf_layer_dir(r), r / "lib");
  fs::create_directories(r / ".." / "lib");
  std::ofstream(r / ".." / "lib" / "libvarlo-pdf.so") << "x";
  EXPECT_EQ(pdf_layer_dir(r), (r / ".." / "lib").lexically_normal());

  // An installed prefix: <prefix>/share/varlo-desktop/resources finds <prefix>/lib, but only
  // after the folders of the bundle layout.
  const fs::path installed = base / "prefix" / "share" / "varlo-desktop" / "resources";
  fs::create_directories(installed);
  fs::create_directories(base / "prefix" / "lib");
  std::ofstream(base / "prefix" / "lib" / "libvarlo-pdf.so") << "x";
  // Three levels up from the resources is the prefix, whose lib folder is the only one holding the
  // library at this point.
  EXPECT_EQ(pdf_layer_dir(installed), (base / "prefix" / "lib").lexically_normal());
  std::ofstream(installed / "libvarlo-pdf.so") << "x";
  EXPECT_EQ(pdf_layer_dir(installed), installed);
  fs::remove_all(base);
}

TEST(LoadModels, InstallsBothModelsAndTellsThePageOnce) {
  Rig rig;
  load_models(rig.app, VARLO_TEST_NER_MODEL, VARLO_TEST_OCR_MODELS);
  EXPECT_TRUE(rig.state.model_ready);
  EXPECT_EQ(rig.state.model_error.get(), std::nullopt);
  {
    // The inner block ends the engine lock before the test goes on.
    auto engine = rig.state.engine.lock();
    EXPECT_NE(engine->ner, nullptr);
    EXPECT_NE(engine->ocr, nullptr);
    EXPECT_EQ(engine->unsure_threshold, kUnsureThreshold);
  }
  EXPECT_EQ(rig.taken(), std::vector<std::string>{"event model-status null"});
}

TEST(LoadModels, AFailedEntityModelIsKeptAsTheErrorAndOcrStillLoads) {
  Rig rig;
  const fs::path empty = fresh_dir("no-model");
  load_models(rig.app, empty, VARLO_TEST_OCR_MODELS);
  EXPECT_FALSE(rig.state.model_ready);
  const auto error = rig.state.model_error.get();
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->starts_with("加载模型失败: ")) << *error;
  {
    auto engine = rig.state.engine.lock();
    EXPECT_EQ(engine->ner, nullptr);
    EXPECT_NE(engine->ocr, nullptr);
  }
  // A failed load still sends the one event, so the page can fetch the error.
  EXPECT_EQ(rig.taken(), std::vector<std::string>{"event model-status null"});
  fs::remove_all(empty);
}

// The one test that runs the whole start-up step in this process (the log is set once per
// process); the driver's tests run it afresh in their own processes.
TEST(Setup, AFailedShortcutIsLoggedAndTheOtherStillRegistered) {
  // The log location comes from the environment, so both variables are set before setup runs.
  const fs::path home = fresh_dir("setup");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
  Rig rig;
  std::vector<ShortcutAction> pressed;
  // Handler, start step and scripted failure must all be in place before setup, which runs the
  // step and registers the shortcuts.
  rig.d.set_shortcut_handler([&](App&, ShortcutAction a) { pressed.push_back(a); });
  std::vector<std::string> steps;
  rig.d.add_start_step(StartPhase::Settings, [&](App&) { steps.push_back("settings"); });
  rig.host.fail_shortcut(ShortcutAction::Mask, "按键已被占用");

  SetupOptions options = SetupOptions::defaults();
  options.load_models = false;
  std::thread models = setup(rig.app, options);
  // With model loading off, setup hands back a thread that has nothing to join.
  EXPECT_FALSE(models.joinable());
  EXPECT_EQ(steps, std::vector<std::string>{"settings"});

  EXPECT_FALSE(rig.host.press(ShortcutAction::Mask));
  EXPECT_TRUE(rig.host.press(ShortcutAction::Restore));
  EXPECT_EQ(pressed, std::vector<ShortcutAction>{ShortcutAction::Restore});

  const std::string log = read_file(home / "state" / "app.varlo.desensitize" / "varlo.log");
  const std::string start = "启动 澜栖文鉴 v0.9.2 " + std::string(os_name()) + " " + std::string(arch_name());
  EXPECT_NE(log.find(start + "\n"), std::string::npos) << log;
  EXPECT_NE(os_name(), "unknown");
  EXPECT_NE(log.find("快捷键注册失败: 按键已被占用\n"), std::string::npos) << log;
  // Searching again from one byte past the first hit finds nothing, so exactly one failure was
  // logged.
  EXPECT_EQ(log.find("快捷键注册失败", log.find("快捷键注册失败") + 1), std::string::npos) << log;
  // Status lists both shortcuts even though one failed to register.
  EXPECT_NE(rig.call("status").find(R"("shortcuts":["Ctrl+Alt+Z","Ctrl+Alt+R"])"), std::string::npos);
  fs::remove_all(home);
}

}  // namespace
}  // namespace varlo::shell
