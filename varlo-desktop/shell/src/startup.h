// startup.h — the start-up step, the model-loading thread and the open-file hand-over.
//
// `setup` runs once on the main thread before the first command is dispatched. None of its
// steps stops the application: each failure is logged (and, for the PDF layer and the models,
// queued as an error report) and the application goes on with less.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "core/app_state.h"
#include "core/dispatcher.h"

namespace varlo::shell {

// What the desktop and the headless driver both build before `setup`: the one state record
// (engine threshold set), the command table with every module's commands, and the handle that
// joins them to the host. Destroying it waits for the asynchronous commands still running.
struct Core {
  explicit Core(Host& host, std::size_t workers = Dispatcher::default_worker_count());
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;

  AppState state;
  Dispatcher commands;
  App app;
};

struct SetupOptions {
  // Whether `setup` starts the model-loading thread.
  bool load_models = true;
  // Development folders, used when the resources hold no models: the build's settings, each
  // replaced by an environment variable when set (VARLO_NER_MODELS, VARLO_OCR_MODELS).
  std::filesystem::path ner_dev_dir;
  std::filesystem::path ocr_dev_dir;

  static SetupOptions defaults();
};

// The start-up step, in this order: the log in the host's log folder; the error-report queue
// "pending-errors.json" beside it with its crash hook (only when the log folder resolved); the
// start-up steps of the "after queue" phase; the start line "启动 澜栖文鉴 v0.9.2 <os> <arch>";
// the PDF layer; the "settings" phase (settings, dictionary); the two global shortcuts, mask
// first; the model-loading thread. Answers that thread, still running, or a thread that is not
// joinable when no models are loaded; the desktop detaches it, the headless driver may join it.
std::thread setup(App& app, const SetupOptions& options);

// The folder of the PDF layer: the first of <resources>/../lib, <resources>/lib, <resources> and
// <resources>/../../../lib (an installed prefix) that holds "libvarlo-pdf.so", else the
// development folder.
std::filesystem::path pdf_layer_dir(const std::optional<std::filesystem::path>& resources);
// The OCR models: <resources>/models/ppocr when it holds "rec_logits.onnx", else `dev`.
std::filesystem::path ocr_dir(const std::optional<std::filesystem::path>& resources,
                              const std::filesystem::path& dev);
// The entity model: <resources>/models when it holds "model.int8.onnx", else `dev`.
std::filesystem::path ner_dir(const std::optional<std::filesystem::path>& resources,
                              const std::filesystem::path& dev);

// The body of the model-loading thread: the entity model from `ner_folder` (on failure the
// error is logged with the folder, queued without it and kept as the model error), then the
// "model-status" event, then the OCR models from `ocr_folder` (a failure is logged and queued).
// Loading happens outside every lock; each model is handed to the engine under its lock.
void load_models(App& app, const std::filesystem::path& ner_folder,
                 const std::filesystem::path& ocr_folder);

// The desktop's request to open files: the first URL that is a local file becomes the pending
// file (replacing one not yet taken) and "open-file" is emitted; the other URLs are not looked
// at. Nothing happens when none converts.
void on_open_files(App& app, std::span<const std::string> urls);

}  // namespace varlo::shell
