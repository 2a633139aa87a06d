// page_window.h — the application's one window: a GTK window holding the web view that shows the
// compiled-in page, with the bridge between the page and the command table.
//
// The page is served from the app:// scheme (our own files only, with the content security
// policy as a response header; any other path is a 404). The view refuses navigation away from
// the page and new windows. Calls from the page reach the dispatcher on the main thread; a
// synchronous command is answered before the message handler returns, an asynchronous one from
// the main loop when its task ends. Files dropped from other programs become the page's events
// "drag-enter", "drag-leave" and "drag-drop" instead of a navigation.
//
// Main thread only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "core/app_state.h"
#include "host/desktop_host.h"

namespace varlo::shell::host {

struct PageWindowOptions {
  bool automation = false;  // allow WebKitWebDriver to drive this view (tests only)
  bool developer_tools = false;
  bool trace_calls = false;  // write each page call and its answer to standard error (tests only)
  std::optional<std::filesystem::path> website_data;   // persistent local storage; none: in memory
  std::optional<std::filesystem::path> website_cache;
};

class PageWindow final : public EventSink {
 public:
  PageWindow(GtkApplication* application, DesktopHost& host, App& app, const PageWindowOptions& options);
  PageWindow(const PageWindow&) = delete;
  PageWindow& operator=(const PageWindow&) = delete;
  // Destroys the window and releases the view, its content manager and its context, so the web
  // processes end.
  ~PageWindow() override;

  GtkWindow* window() const;
  void present();

  void deliver(const std::string& event, const std::string& payload) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace varlo::shell::host
