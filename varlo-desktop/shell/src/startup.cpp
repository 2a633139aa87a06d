/*
 * Brings the application up and loads its two models in the background. setup runs the log, the
 * error queue, the PDF layer, the settings steps and the shortcuts on the calling thread, in an
 * order that lets later steps report through the earlier ones. load_models then works on a thread
 * of its own and stores each model in the shared state under the engine lock. The host learns of
 * the entity model's outcome and of a file to open through events without a payload; the details
 * wait in the state.
 */
#include "startup.h"

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "core/host_api.h"
#include "core/identity.h"
#include "models/ner_model.h"
#include "models/ocr_model.h"
#include "documents/pdfium.h"
#include "core/platform.h"
#include "core/report.h"

namespace varlo::shell {

namespace fs = std::filesystem;

namespace {

void log_line(const std::string& message) { applog::log(message); }

// Queues an automatic error report; skipped when start-up found no log folder.
void queue_auto(const std::string& text) {
  if (report::ErrorQueue* q = report::ERRQ.get()) q->record("auto", text);
}

// The log first, so that the queue's crash hook chains in front of the log's.
void init_log_and_queue(const std::optional<fs::path>& log_dir) {
  applog::init(log_dir);
  if (!log_dir) return;
  report::ERRQ.set(*log_dir / report::kQueueFileName);
  report::install_crash_hook();
}

// The error_code overload answers false where the other would throw, for instance when a parent
// folder may not be searched.
bool file_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// A variable that is set but empty counts as not set.
fs::path env_or(const char* name, const fs::path& fallback) {
  const char* v = std::getenv(name);
  return v && *v ? fs::path(v) : fallback;
}

void choose_pdf_layer(App& app) {
  pdfium::init(pdf_layer_dir(app.host.resource_dir()));
  if (auto ok = pdfium::check(); ok) {
    log_line("PDF 组件已加载");
  } else {
    log_line("PDF 组件加载失败，PDF 只能按文字处理：" + ok.error());
    queue_auto("PDF 组件加载失败：" + ok.error());
  }
}

void register_shortcuts(App& app) {
  for (const Shortcut* s : {&kMaskShortcut, &kRestoreShortcut}) {
    // The handler outlives this loop, so it keeps its own copy of the action; app is held by
    // reference and must live as long as the shortcut stays registered.
    const ShortcutAction action = s->action;
    auto done = app.host.register_shortcut(*s, [&app, action] { app.commands.on_shortcut(app, action); });
    if (!done) log_line("快捷键注册失败: " + done.error());
  }
}

}  // namespace

// Members are built in the order they are declared, so state and commands exist before app joins
// them. Destruction runs the other way and keeps the state alive until the dispatcher is gone.
Core::Core(Host& host, std::size_t workers) : commands(workers), app{host, state, commands} {
  register_commands(commands);
}

SetupOptions SetupOptions::defaults() {
  SetupOptions o;
  o.ner_dev_dir = env_or("VARLO_NER_MODELS", VARLO_NER_MODEL_DEV_DIR);
  o.ocr_dev_dir = env_or("VARLO_OCR_MODELS", VARLO_OCR_MODEL_DEV_DIR);
  return o;
}

fs::path pdf_layer_dir(const std::optional<fs::path>& resources) {
  if (resources) {
    // The last one is the installed layout: <prefix>/share/varlo-desktop/resources and
    // <prefix>/lib.
    for (const fs::path& dir : {*resources / ".." / "lib", *resources / "lib", *resources,
                                *resources / ".." / ".." / ".." / "lib"}) {
      // Removes the ".." parts by text alone: /usr/share/varlo-desktop/resources/../../../lib
      // becomes /usr/lib.
      if (file_exists(dir / "libvarlo-pdf.so")) return dir.lexically_normal();
    }
  }
  return pdfium::default_dir();
}

fs::path ocr_dir(const std::optional<fs::path>& resources, const fs::path& dev) {
  if (resources && file_exists(*resources / "models" / "ppocr" / ocr::kRecognitionModelFile))
    return *resources / "models" / "ppocr";
  return dev;
}

fs::path ner_dir(const std::optional<fs::path>& resources, const fs::path& dev) {
  if (resources && file_exists(*resources / "models" / "model.int8.onnx")) return *resources / "models";
  return dev;
}

std::thread setup(App& app, const SetupOptions& options) {
  init_log_and_queue(app.host.log_dir());
  app.commands.run_start_steps(app, StartPhase::AfterQueue);
  log_line("启动 " + std::string(kProductName) + " v" + std::string(kVersion) + " " +
           std::string(os_name()) + " " + std::string(arch_name()));
  choose_pdf_layer(app);
  app.commands.run_start_steps(app, StartPhase::Settings);
  register_shortcuts(app);
  if (!options.load_models) return {};
  const auto resources = app.host.resource_dir();
  // The thread gets its own copies of both folder paths but only a reference to app, which must
  // therefore outlive it.
  return std::thread(load_models, std::ref(app), ner_dir(resources, options.ner_dev_dir),
                     ocr_dir(resources, options.ocr_dev_dir));
}

void load_models(App& app, const fs::path& ner_folder, const fs::path& ocr_folder) {
  const auto start = std::chrono::steady_clock::now();
  auto ner = NerModel::load(ner_folder, /*quantized=*/true);
  if (!ner) {
    log_line("识别模型加载失败：" + ner.error() + "（目录 " + ner_folder.string() + "）");
    queue_auto("识别模型加载失败：" + ner.error());
    app.state.model_error.set(ner.error());
  } else {
    app.state.engine.lock()->ner = std::move(*ner);
    // Set only after the engine holds the model, so a reader that sees true finds it there.
    app.state.model_ready.store(true, std::memory_order_seq_cst);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    log_line("识别模型已加载，用时 " + std::to_string(ms.count()) + " 毫秒");
  }
  // Sent on success and failure alike, once model_ready or model_error is set, and without waiting
  // for the OCR models.
  app.host.emit("model-status", nullptr);

  auto ocr = OcrModel::load(ocr_folder);
  if (!ocr) {
    log_line("文字识别模型加载失败：" + ocr.error());
    queue_auto("文字识别模型加载失败：" + ocr.error());
    return;
  }
  app.state.engine.lock()->ocr = std::shared_ptr<const Ocr>(std::move(*ocr));
  log_line("文字识别模型已加载");
}

void on_open_files(App& app, std::span<const std::string> urls) {
  for (const std::string& url : urls) {
    if (auto path = file_url_to_path(url)) {
      // Stored before the event goes out, so whoever reacts to it finds the path.
      app.state.pending_file.set(std::move(*path));
      app.host.emit("open-file", nullptr);
      return;
    }
  }
}

}  // namespace varlo::shell
