/*
 * Builds the GTK window with its web view and links the page to the rest of the program. The
 * constructor sets up the web context, the script channel, the view and the window, then attaches
 * itself to the host and loads the start address. Page files are answered from compiled-in
 * resources. Page calls go from on_message to handle_call, which asks the host or the command
 * dispatcher and answers through a PendingReply. Events travel the other way through deliver. The
 * signal handlers get one Impl as raw user data, and its alive flag tells late answers that the
 * window is gone.
 */
#include "host/page_window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/applog.h"
#include "core/dispatcher.h"
#include "host/bridge.h"
#include "host/config.h"
#include "core/identity.h"

namespace varlo::shell::host {

namespace {

// Tests who owns the default main context, so it is true inside callbacks the main loop runs and
// false on worker threads. A main thread that has not acquired the context also gets false and
// then takes the queued path.
bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

std::string resource_path(std::string_view name) {
  return std::string(kResourceRoot) + "/" + std::string(name);
}

// The answer channel of one page call. WebKit objects are released on the main thread only,
// whichever thread drops the last reference.
class PendingReply {
 public:
  // Takes its own reference to both objects, because an asynchronous answer comes after the
  // message handler has returned and WebKit has dropped its references.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    // The pair lives on the heap because the queued release may run after this object is gone; the
    // callback frees it.
    auto* pair = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply_, context_);
    auto release = [](gpointer data) -> gboolean {
      auto* p = static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(data);
      webkit_script_message_reply_unref(p->first);
      g_object_unref(p->second);
      delete p;
      return G_SOURCE_REMOVE;
    };
    // g_idle_add may be called from any thread and runs the callback once in the main loop, since
    // it returns G_SOURCE_REMOVE.
    if (on_main_thread())
      release(pair);
    else
      g_idle_add(release, pair);
  }

  // Main thread.
  void send(const std::string& text) {
    // A reply can be answered once, so a second send is dropped.
    if (sent_) return;
    sent_ = true;
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  // Read and written in send alone, on the main thread, so it needs no lock.
  bool sent_ = false;
};

// Only drags of files from other programs are ours; drags inside the page (text, links) stay
// with WebKit.
bool is_outside_file_drag(GdkDragContext* context) {
  // GTK knows the source widget only when the drag began in this program; a drag from elsewhere
  // gives null here.
  if (gtk_drag_get_source_widget(context)) return false;
  // Atoms are interned, so equal names give equal values and the loop can compare without looking
  // at text.
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

// Page calls that navigate the view away are refused in the policy handler; these menu entries
// would only reload or navigate the page, losing its state.
bool is_navigation_item(WebKitContextMenuAction action) {
  // Items such as copy and paste, and those without a stock action listed here, fall to the
  // default and stay in the menu.
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

// Records every policy violation of the page (automation mode only, for the tests).
constexpr const char* kViolationRecorder = R"js(
window.__varloViolations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  window.__varloViolations.push(e.violatedDirective + ' ' + (e.blockedURI || 'inline'));
});
)js";

// How long a drag that left the window may still turn into a drop (GTK sends "drag-leave" just
// before "drag-drop").
constexpr guint kLeaveDelayMs = 80;

}  // namespace

// State shared by the signal handlers. GTK and WebKit hold its address as plain user data, so the
// handlers must be disconnected and the timer removed before it is freed.
struct PageWindow::Impl {
  Impl(DesktopHost& h, App& a) : host(h), app(a) {}

  DesktopHost& host;
  App& app;
  // This and the next three pointers each hold a reference that the destructor gives back. They
  // are set once by the constructor and not cleared when the user closes the window.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  WebKitUserContentManager* content = nullptr;
  // Shared with the answer callbacks of running commands, which may outlive this Impl. It turns
  // false when the window is destroyed and does not turn true again.
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  bool trace_calls = false;

  bool dragging = false;       // an outside file drag is over the window
  bool awaiting_drop = false;  // its data was asked for on a drop
  // Source id of the pending leave timer; 0 means none is running.
  guint leave_timer = 0;

  // The id must go back to 0, since removing a source that no longer exists makes GLib complain.
  void cancel_leave() {
    if (leave_timer) g_source_remove(leave_timer);
    leave_timer = 0;
  }

  // --- the page's files -------------------------------------------------------------------
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);

  // --- the bridge -------------------------------------------------------------------------
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  void handle_call(const std::string& text, const std::shared_ptr<PendingReply>& pending);

  // --- policy -----------------------------------------------------------------------------
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data);
  // Returning null means no view is made, so a page that asks for a new window gets none.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);
  static void on_close(WebKitWebView*, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

  // --- drops ------------------------------------------------------------------------------
  static gboolean on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time, gpointer data);
  static void on_drag_leave(GtkWidget* widget, GdkDragContext* context, guint time, gpointer data);
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                               gpointer data);
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                    GtkSelectionData* selection, guint, guint time, gpointer data);
};

// Answers one request for a page file. A foreign origin, a path page_content_type has no type for
// and a path without a resource all end in the same 404 branch, because body stays null.
void PageWindow::Impl::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  const std::string path = webkit_uri_scheme_request_get_path(request);
  const std::string origin_prefix = std::string(kPageOrigin) + "/";
  auto type = uri.starts_with(origin_prefix) ? page_content_type(path) : std::nullopt;
  GBytes* body = nullptr;
  // The path brings its own leading slash, so "page" + "/logo.png" becomes page/logo.png under the
  // resource root.
  if (type) body = g_resources_lookup_data(resource_path("page" + path).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Added before the branches, so the 404 answer carries the policy as well.
  soup_message_headers_append(headers, "Content-Security-Policy", std::string(kContentSecurityPolicy).c_str());
  WebKitURISchemeResponse* response = nullptr;
  if (body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_content_type(response, std::string(*type).c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    g_object_unref(stream);
    // The stream keeps its own reference to the bytes; this drops the one from the lookup.
    g_bytes_unref(body);
  } else {
    static constexpr char kNotFound[] = "Not Found";
    // The stream reads this memory without copying or freeing it, which is why the array is
    // static. The size leaves out the closing zero: sizeof is 10, the text 9 bytes.
    GInputStream* stream = g_memory_input_stream_new_from_data(kNotFound, sizeof kNotFound - 1, nullptr);
    response = webkit_uri_scheme_response_new(stream, sizeof kNotFound - 1);
    webkit_uri_scheme_response_set_content_type(response, "text/plain");
    webkit_uri_scheme_response_set_status(response, 404, "Not Found");
    g_object_unref(stream);
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// Returning TRUE tells WebKit that the reply is taken care of, even if it is sent later; the
// reference inside pending keeps it open until then.
gboolean PageWindow::Impl::on_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  std::string text;
  // A value that is not a string goes on as empty text, so parse_page_call decides about it like
  // any other input.
  if (jsc_value_is_string(value)) {
    gchar* s = jsc_value_to_string(value);
    text = s ? s : "";
    g_free(s);
  }
  self->handle_call(text, pending);
  return TRUE;
}

// Answers one page call in one of four ways: a parse error, a clipboard write done by the host
// without the dispatcher, the command's own answer, or "command not found".
void PageWindow::Impl::handle_call(const std::string& text, const std::shared_ptr<PendingReply>& pending) {
  auto call = parse_page_call(text);
  if (!call) {
    pending->send(reply_text(std::unexpected(call.error())));
    return;
  }
  if (call->op == PageCall::Op::WriteText) {
    auto written = host.write_clipboard(call->text);
    // The success value is JSON text, so "null" reaches the page as a result without content.
    pending->send(reply_text(written ? std::expected<std::string, std::string>("null")
                                     : std::unexpected(written.error())));
    return;
  }
  // The callback may run after call is gone, so it keeps its own copy of the name.
  const std::string name = call->cmd;
  // The callback captures this pointer and not this Impl, which may be gone by then. The host
  // itself must outlive the running commands, because post is called before alive is looked at.
  DesktopHost* h = &host;
  const bool handled = app.commands.dispatch(
      app, name, std::move(call->args),
      [pending, h, alive = alive, name, trace = trace_calls](const std::expected<std::string, std::string>& answer) {
        std::string out = reply_text(answer);
        if (trace) std::fprintf(stderr, "bridge %s %s\n", name.c_str(), out.c_str());
        // A command that answers on the main thread, such as a synchronous one, replies right
        // here, before dispatch returns.
        if (on_main_thread()) {
          if (*alive) pending->send(out);
          return;
        }
        // The same queue as the events: what a task emitted before it answered arrives first.
        h->post([pending, alive, out = std::move(out)] {
          // Tested when the queued function runs and not when it is posted, because the window can
          // close in between.
          if (*alive) pending->send(out);
        });
      });
  // No command has this name, so the page gets an error instead of a promise that stays open.
  if (!handled) {
    const std::string out = reply_text(std::unexpected(command_not_found(name)));
    if (trace_calls) std::fprintf(stderr, "bridge %s %s\n", name.c_str(), out.c_str());
    pending->send(out);
  }
}

// TRUE means the decision was made here; FALSE leaves it to WebKit's default, which lets
// navigation inside the page's origin and response decisions go on.
gboolean PageWindow::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    const std::string prefix = std::string(kPageOrigin) + "/";
    // An address that is missing counts as foreign. The prefix ends in a slash for the same reason
    // as in on_scheme_request.
    if (!uri || !std::string_view(uri).starts_with(prefix)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean PageWindow::Impl::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                           WebKitHitTestResult*, gpointer) {
  // Items are collected first and removed afterwards, because removing one during the walk would
  // change the list under the iterator.
  std::vector<WebKitContextMenuItem*> drop;
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    if (is_navigation_item(webkit_context_menu_item_get_stock_action(item))) drop.push_back(item);
  }
  for (auto* item : drop) webkit_context_menu_remove(menu, item);
  // A menu left with nothing but separators is not shown.
  for (GList* it = webkit_context_menu_get_items(menu); it; it = it->next)
    if (!webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(it->data))) return FALSE;
  // TRUE suppresses the menu. Back, separator, Reload shrinks to one separator and is not shown;
  // with Copy left over, the loop returns FALSE and the menu opens.
  return TRUE;
}

void PageWindow::Impl::on_close(WebKitWebView*, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // Destroying the window runs the "destroy" handler set in the constructor, which clears alive
  // and detaches the host.
  if (self->window) gtk_widget_destroy(GTK_WIDGET(self->window));
}

void PageWindow::Impl::on_web_process_terminated(WebKitWebView* view,
                                                 WebKitWebProcessTerminationReason reason, gpointer) {
  // An end requested through the API is intended, so the page is not loaded again.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  applog::log("页面进程意外结束，重新载入页面");
  // The view survives its process, and a load starts a new one. The page begins from the start
  // address without its earlier script state.
  webkit_web_view_load_uri(view, std::string(kStartUrl).c_str());
}

void PageWindow::Impl::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                             gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "varlo-desktop");
  webkit_application_info_set_version(info, 0, 9, 2);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver's session takes the one view there is; no other is ever made.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     // The view is read when the driver asks, not when the signal is connected.
                     // WebKit expects it to have been created with is-controlled-by-automation, as
                     // the constructor does in automation mode.
                     return static_cast<Impl*>(d)->view;
                   }),
                   data);
}

// FALSE hands the drag on to WebKit. TRUE claims it, and the page hears "drag-enter" once per
// visit although motion arrives many times.
gboolean PageWindow::Impl::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                                          gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!is_outside_file_drag(context)) return FALSE;
  // A motion within the delay after a leave continues the same visit, so the page sees no leave
  // and enter pair.
  self->cancel_leave();
  if (!self->dragging) {
    self->dragging = true;
    self->host.emit("drag-enter", nullptr);
  }
  // Tells the source that a copy would be accepted here, which also sets the pointer shape.
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void PageWindow::Impl::on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // Drags that on_drag_motion did not claim keep their normal course through WebKit.
  if (!self->dragging) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  self->cancel_leave();
  // The event waits because a leave also precedes a drop. Leave at 0 ms and drop at 5 ms:
  // on_drag_drop cancels the timer and the page hears no "drag-leave". Without a drop, the
  // callback sends it after 80 ms.
  self->leave_timer = g_timeout_add(
      kLeaveDelayMs,
      [](gpointer d) -> gboolean {
        auto* s = static_cast<Impl*>(d);
        // The source ends with this call, so its id is cleared first and cancel_leave cannot try
        // to remove it again.
        s->leave_timer = 0;
        if (s->dragging && !s->awaiting_drop) {
          s->dragging = false;
          s->host.emit("drag-leave", nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      self);
}

gboolean PageWindow::Impl::on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                                        gpointer data) {
  auto* self = static_cast<Impl*>(data);
  if (!is_outside_file_drag(context)) return FALSE;
  self->cancel_leave();
  // Must be set before the data is asked for, since on_drag_data_received ignores data that
  // arrives without it.
  self->awaiting_drop = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  // TRUE accepts the drop and obliges us to call gtk_drag_finish, which happens once the data has
  // arrived.
  return TRUE;
}

void PageWindow::Impl::on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint,
                                             GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<Impl*>(data);
  // Data that WebKit requested for its own drags passes through untouched.
  if (!self->awaiting_drop) return;
  // WebKit would load the dropped file in place of the page.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  self->awaiting_drop = false;
  // Ends the visit without a "drag-leave"; the next outside drag starts with "drag-enter" again.
  self->dragging = false;
  std::vector<std::string> uris;
  // Null when the source sent no usable list. uris then stays empty, and the drag is still
  // finished and the event still sent.
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = list; *u; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  // The first flag reports success; the second tells the source not to delete its files, as this
  // is a copy and not a move.
  gtk_drag_finish(context, TRUE, FALSE, time);
  nlohmann::json paths = nlohmann::json::array();
  for (const auto& p : dropped_paths(uris)) paths.push_back(p.string());
  self->host.emit("drag-drop", {{"paths", std::move(paths)}});
}

PageWindow::PageWindow(GtkApplication* application, DesktopHost& host, App& app,
                       const PageWindowOptions& options)
    : impl_(std::make_unique<Impl>(host, app)) {
  Impl& s = *impl_;
  s.trace_calls = options.trace_calls;

  // With website_data "/d" and no website_cache, the cache goes to "/d/cache". Without
  // website_data nothing is kept on disk and website_cache has no effect.
  WebKitWebsiteDataManager* data =
      options.website_data
          ? webkit_website_data_manager_new(
                "base-data-directory", options.website_data->c_str(), "base-cache-directory",
                (options.website_cache ? *options.website_cache : *options.website_data / "cache").c_str(),
                nullptr)
          : webkit_website_data_manager_new_ephemeral();
  s.context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // This model turns WebKit's caching off, which saves memory; the page's files come from
  // compiled-in resources anyway.
  webkit_web_context_set_cache_model(s.context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  const std::string scheme(kScheme);
  // Has to be in place before the first load, or WebKit would not know the scheme.
  webkit_web_context_register_uri_scheme(s.context, scheme.c_str(), &Impl::on_scheme_request, &s, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(s.context),
                                                        scheme.c_str());
  if (options.automation) {
    webkit_web_context_set_automation_allowed(s.context, TRUE);
    g_signal_connect(s.context, "automation-started", G_CALLBACK(&Impl::on_automation_started), &s);
  }

  s.content = webkit_user_content_manager_new();
  const std::string channel(kChannel);
  // The signal is connected after this, which loses no message because no view uses the manager
  // yet. The signal's detail must be the same channel name.
  webkit_user_content_manager_register_script_message_handler_with_reply(s.content, channel.c_str(), nullptr);
  g_signal_connect(s.content, ("script-message-with-reply-received::" + channel).c_str(),
                   G_CALLBACK(&Impl::on_message), &s);
  if (GBytes* bridge = g_resources_lookup_data(resource_path("bridge.js").c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)) {
    gsize size = 0;
    const auto* bytes = static_cast<const char*>(g_bytes_get_data(bridge, &size));
    // Resource bytes carry a length and need no closing zero, so they are copied into a string
    // before being passed as C text.
    const std::string source(bytes, size);
    // Runs before the page's own scripts, so they find the bridge ready; frames inside the page do
    // not get it.
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(s.content, script);
    webkit_user_script_unref(script);
    g_bytes_unref(bridge);
  }
  if (options.automation) {
    // Injected at document start so that the listener exists before the page can cause its first
    // violation.
    WebKitUserScript* script = webkit_user_script_new(kViolationRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(s.content, script);
    webkit_user_script_unref(script);
  }

  WebKitSettings* settings = webkit_settings_new();
  // Software compositing costs about twice the memory for nothing this page shows.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_developer_extras(settings, options.developer_tools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  // The context, the content manager and the automation flag can be set at construction only,
  // hence g_object_new with properties.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context, "user-content-manager",
                                        s.content, "settings", settings, "is-controlled-by-automation",
                                        options.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  // A new widget has a floating reference. Taking it here keeps the view alive when the window is
  // destroyed, until the destructor releases it.
  g_object_ref_sink(s.view);
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), &s);
  g_signal_connect(s.view, "create", G_CALLBACK(&Impl::on_create), &s);
  g_signal_connect(s.view, "context-menu", G_CALLBACK(&Impl::on_context_menu), &s);
  g_signal_connect(s.view, "close", G_CALLBACK(&Impl::on_close), &s);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), &s);
  // For the drag signals, returning TRUE or stopping the emission keeps a file drag from the
  // handlers that come later.
  g_signal_connect(s.view, "drag-motion", G_CALLBACK(&Impl::on_drag_motion), &s);
  g_signal_connect(s.view, "drag-leave", G_CALLBACK(&Impl::on_drag_leave), &s);
  g_signal_connect(s.view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), &s);
  g_signal_connect(s.view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data_received), &s);

  s.window = GTK_WINDOW(gtk_application_window_new(application));
  // GTK drops its own reference when the user closes the window; this one keeps the pointer valid
  // for the checks and the destructor.
  g_object_ref(s.window);
  gtk_window_set_title(s.window, std::string(kProductName).c_str());
  gtk_window_set_default_size(s.window, kDefaultWidth, kDefaultHeight);
  gtk_window_set_resizable(s.window, TRUE);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  // The mask makes GTK read the two minimum fields only; the rest of hints is ignored.
  gtk_window_set_geometry_hints(s.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (GdkPixbuf* icon = gdk_pixbuf_new_from_resource(resource_path("page/logo.png").c_str(), nullptr)) {
    gtk_window_set_icon(s.window, icon);
    g_object_unref(icon);
  }
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  // Runs when the user or the page closes the window. From here on late answers are dropped,
  // deliver does nothing and the host no longer points at the window.
  g_signal_connect(s.window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* self = static_cast<Impl*>(d);
                     *self->alive = false;
                     self->host.attach(nullptr, nullptr);
                   }),
                   &s);

  // Hands out this object before the constructor ends, which works because impl_ and the view
  // deliver needs are already set. Attaching before the load means the host has its sink when the
  // page makes its first call.
  host.attach(s.window, this);
  webkit_web_view_load_uri(s.view, std::string(kStartUrl).c_str());
  gtk_widget_show_all(GTK_WIDGET(s.window));
}

PageWindow::~PageWindow() {
  Impl& s = *impl_;
  *s.alive = false;
  // The timer callback holds a raw Impl pointer and must not fire after this.
  s.cancel_leave();
  s.host.attach(nullptr, nullptr);
  if (s.view) g_signal_handlers_disconnect_by_data(s.view, &s);
  if (s.window) {
    // Disconnected before the destroy call, so the "destroy" handler does not run a second detach;
    // that was done above.
    g_signal_handlers_disconnect_by_data(s.window, &s);
    gtk_widget_destroy(GTK_WIDGET(s.window));
    g_object_unref(s.window);
  }
  if (s.view) g_object_unref(s.view);
  if (s.content) {
    g_signal_handlers_disconnect_by_data(s.content, &s);
    g_object_unref(s.content);
  }
  if (s.context) {
    g_signal_handlers_disconnect_by_data(s.context, &s);
    g_object_unref(s.context);
  }
}

// Still returns the pointer after the user has closed the window, when it refers to a destroyed
// widget.
GtkWindow* PageWindow::window() const { return impl_->window; }

void PageWindow::present() {
  // The pointer alone is not enough, since it stays set after closing; alive tells whether there
  // is a window to show.
  if (impl_->window && *impl_->alive) gtk_window_present(impl_->window);
}

void PageWindow::deliver(const std::string& event, const std::string& payload) {
  Impl& s = *impl_;
  if (!*s.alive || !s.view) return;
  GVariantBuilder args;
  // Each key of this dictionary becomes a parameter of the script function, so "e" and "p" must
  // match the names in kBody. GVariant strings must be valid UTF-8.
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&args, "{sv}", "e", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&args, "{sv}", "p", g_variant_new_string(payload.c_str()));
  // The name and the payload are arguments of a fixed function body, never script text. A page
  // that is not there yet (or no longer) simply does not receive the event.
  static constexpr char kBody[] = "if (typeof window.__varloEmit === 'function') window.__varloEmit(e, p);";
  // The length -1 means zero-terminated text, and the null world is the page's own, where
  // __varloEmit lives. No callback is given, so nobody waits for the result.
  webkit_web_view_call_async_javascript_function(s.view, kBody, -1, g_variant_builder_end(&args), nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
}

}  // namespace varlo::shell::host
