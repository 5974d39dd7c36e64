// The desktop shell: frameless GTK windows, each holding one WebKitGTK web view
// that loads the embedded page from the application's own scheme.
//
// The page reaches the back end exactly as in serve mode (POST /ipc/<name>,
// GET /asset/<path>, everything else the embedded UI), only the transport is
// the scheme handler instead of HTTP. Events are pushed into each page by
// calling window.__kavraEvent. Everything that touches GTK or WebKit runs on
// the main thread; other threads hand work over through post_to_main().
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <thread>

#include "app/paths.hpp"
#include "app/permissions.hpp"
#include "assets/local_scope.hpp"
#include "ipc/events.hpp"
#include "log/log.hpp"
#include "output/output_window.hpp"
#include "shell/dialog_answers.hpp"
#include "shell/gtk/body_stream.hpp"
#include "shell/gtk/media_route.hpp"
#include "shell/gtk/page_policy.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/page_requests.hpp"
#include "shell/shell.hpp"
#include "util/thread_pool.hpp"

namespace kavra::shell {

namespace {

using namespace desktop;

constexpr const char* kTarget = "kavra_lib::shell::desktop";
constexpr const char* kDragEvent = "drag-drop";
// Width of the strip along the view's edges where a press starts a resize, in the logical pixels
// of GTK's event coordinates.
constexpr int kResizeBorder = 6;

class DesktopShell;

// What a window is made with; the main window's values are the defaults.
struct WindowSpec {
  std::string title = "Kavra";
  int width = 1440, height = 900;
  int min_width = 1100, min_height = 640;
  std::optional<int> x, y;  // logical pixels; none: centred
  bool fullscreen = false;
  bool focus = true;
  bool resizable = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
};

// State of one file drag coming from outside the page. active is set once the drag is recognised,
// entered once the page has been sent "enter", and dropping from the drop until its data arrives.
// x and y are in the view's coordinates. leave_source is the id of a waiting idle callback, 0 when
// there is none. After a drop or a completed leave everything goes back to these defaults.
struct ExternalDrag {
  bool active = false;
  bool entered = false;
  bool dropping = false;
  double x = 0, y = 0;
  std::vector<std::string> paths;
  guint leave_source = 0;
};

// One open window and what the shell tracks about it. create_window allocates it and gives the raw
// pointer to the signal handlers as their data; on_window_destroy removes it from windows_ and
// deletes it. Code that ends a window therefore destroys the GTK widget and leaves this object
// alone. label is the key in windows_ and the name events are aimed at.
struct Window {
  DesktopShell* shell = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool resizable = true;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool close_pending = false;
  gint64 last_reload = 0;  // monotonic µs of the last reload after a crash
  // The last button press on the page: a move drag starts from it.
  guint press_button = 0;
  gdouble press_x_root = 0, press_y_root = 0;
  guint32 press_time = GDK_CURRENT_TIME;
  ExternalDrag drag;
};

// Whether a GPU render node is there (/dev/dri/renderD*).
bool has_render_node() {
  std::error_code ec;
  // The error_code form yields an empty range when the directory is missing, so a machine without
  // it simply answers false. rfind at position 0 is a prefix test: "renderD128" matches, "card0"
  // does not.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

// The three argument readers treat a value of the wrong type like a missing one: here the answer
// is an empty string, so callers cannot tell an absent text from an empty one.
std::string text_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool bool_arg(const Json& args, const char* key, bool fallback) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

std::optional<double> number_arg(const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  // Infinities and NaN count as missing, because callers round the result to an integer and that
  // has no defined outcome for them.
  return std::isfinite(v) ? std::optional(v) : std::nullopt;
}

// Takes ownership of the error and frees it, so the caller must not touch it afterwards. A null
// error still gives a usable text.
std::string take_error(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

// GTK measures in logical pixels while the page is answered in physical ones, hence the
// multiplication: a 1440 by 900 window at scale 2 is reported as 2880 by 1800.
Json size_json(int w, int h, int scale) { return {{"width", w * scale}, {"height", h * scale}}; }
Json position_json(int x, int y, int scale) { return {{"x", x * scale}, {"y", y * scale}}; }

Json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return Json();
  GdkRectangle r;
  gdk_monitor_get_geometry(monitor, &r);
  int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // A monitor without a model name gets a JSON null as its name, and a null monitor makes the
  // whole answer null above.
  return {{"name", model ? Json(model) : Json()},
          {"size", size_json(r.width, r.height, scale)},
          {"position", position_json(r.x, r.y, scale)},
          {"scaleFactor", scale}};
}

// One native message box; true when the first (accepting) button was chosen.
bool message_box(GtkWindow* parent, const std::string& title, const std::string& message, GtkMessageType type,
                 bool ask, const std::string& ok_label, const std::string& cancel_label) {
  // The message goes through "%s" because GTK takes a printf format here; a percent sign in the
  // text would otherwise be read as a conversion.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (ask) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // gtk_dialog_run spins a nested main loop until the user answers, so other main-loop work can
  // run before it returns. Closing the box gives a response other than OK and counts as a refusal.
  gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_OK;
}

GtkMessageType message_type(const std::string& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

std::expected<void, std::string> launch_uri(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return std::unexpected(take_error(error));
}

std::expected<std::string, std::string> file_uri(const std::string& path) {
  GError* error = nullptr;
  // GLib accepts absolute paths only; a relative one comes back as an error text. The returned
  // string is copied and freed before leaving.
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) return std::unexpected(take_error(error));
  std::string text = uri;
  g_free(uri);
  return text;
}

// Owns the windows, the web context they share and the queue that brings other threads' work to
// the main thread. run() sets everything up, stays in GTK's loop and takes it all down again. The
// public operations may be called from other threads: they go through on_main(), which waits for
// the result, or post_to_main(), which does not. windows_, quitting_ and exit_code_ have no lock
// because they are used on the main thread alone.
class DesktopShell final : public Shell {
 public:
  DesktopShell() = default;

  int run(std::function<void()> on_ready) override {
    // Must be recorded before anything calls on_main(), which compares against it to decide
    // between running directly and queueing.
    main_thread_ = std::this_thread::get_id();
    prepare_web_context();
    // Has to come before the first create_window(), which writes the route's base address into the
    // page's start script.
    media_route_.start();  // without it, media elements have no address they can play
    event_sink_ = events::subscribe(
        [this](const std::string& event, const Json& payload, const std::optional<std::string>& target) {
          // The script is built on the thread that emitted the event; just the finished text
          // travels to the main thread, where the web views may be touched.
          std::string script = event_script(event, payload, target);
          post_to_main([this, script = std::move(script), target] { deliver_event(script, target); });
        });
    if (auto made = create_window("main", WindowSpec{}); !made) {
      std::fprintf(stderr, "error while running Kavra: %s\n", made.error().c_str());
      return 101;
    }
    if (std::getenv("KAVRA_PRINT_PAGE_TEXT")) g_timeout_add(250, &DesktopShell::print_page_text, this);
    running_ = true;
    // SIGTERM and SIGINT end the program as closing the last window does.
    guint term = g_unix_signal_add(SIGTERM, &DesktopShell::on_stop_signal, this);
    guint interrupt = g_unix_signal_add(SIGINT, &DesktopShell::on_stop_signal, this);
    on_ready();
    // gtk_main_quit() ends a loop that is already running, so a quit made during on_ready would be
    // lost here. The flag it leaves behind keeps the loop from being entered at all.
    if (!quitting_) gtk_main();
    g_source_remove(term);
    g_source_remove(interrupt);
    running_ = false;
    // Running_ is already false at this point, so new calls from other threads are turned away,
    // and threads still waiting in on_main() are let go before the quit hook runs.
    stop_main_queue();
    run_quit_hook();
    events::unsubscribe(event_sink_);
    // Set before the windows go, so that on_window_destroy does not treat the last of them as the
    // user closing the program and overwrite the exit code.
    quitting_ = true;
    // Web views end their web processes when they go.
    while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.begin()->second->window));
    media_route_.stop();
    return exit_code_;
  }

  // Queues a task for the main thread and returns at once. One idle source serves the whole queue:
  // the first post schedules it and later posts just append while drain_scheduled_ is set. The
  // flag and the queue change under the same lock, so a task cannot be added in the gap between
  // the drain finding the queue empty and its source ending.
  void post_to_main(std::function<void()> task) override {
    bool schedule = false;
    {
      std::lock_guard guard(queue_lock_);
      if (stopped_) return;
      tasks_.push_back(std::move(task));
      schedule = !drain_scheduled_;
      drain_scheduled_ = true;
    }
    // Done after the lock is released, since drain_tasks takes the same lock. G_PRIORITY_DEFAULT
    // ranks above the usual idle priority, so queued work does not wait for the loop to be
    // otherwise idle.
    if (schedule) g_idle_add_full(G_PRIORITY_DEFAULT, &DesktopShell::drain_tasks, this, nullptr);
  }

  std::expected<Json, std::string> shell_op(const std::string& op, const Json& args, const std::string& label) override {
    return on_main<std::expected<Json, std::string>>([&] { return main_shell_op(op, args, label); });
  }

  std::expected<void, std::string> open_window(const std::string& label, const Json& geometry) override {
    return on_main<std::expected<void, std::string>>([&]() -> std::expected<void, std::string> {
      // An already open window counts as success and keeps its present geometry; the new one is
      // ignored.
      if (windows_.contains(label)) return {};
      return create_window(label, spec_for(label, geometry));
    });
  }

  void close_window(const std::string& label) override {
    (void)on_main<bool>([&] {
      if (auto* w = find(label)) gtk_widget_destroy(GTK_WIDGET(w->window));
      return true;
    });
  }

  // GLib calls this from the main loop and not inside the signal itself, so it can use the shell's
  // state freely. A second signal changes nothing because quitting_ is set.
  static gboolean on_stop_signal(gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    if (!self->quitting_) {
      self->quitting_ = true;
      self->exit_code_ = 0;
      if (self->running_) gtk_main_quit();
    }
    // Keeps the source alive: run() removes both sources by id after the loop, and that id has to
    // be still valid then.
    return G_SOURCE_CONTINUE;
  }

  void quit(int code) override {
    (void)on_main<bool>([&] {
      // The first quit wins; a later one does not change the exit code.
      if (quitting_) return true;
      quitting_ = true;
      exit_code_ = code;
      if (running_) gtk_main_quit();
      return true;
    });
  }

 private:
  // ---- the main thread's queue ---------------------------------------------

  // Runs `fn` on the main thread and waits for it.
  template <class R, class F>
  R on_main(F&& fn) {
    // On the main thread the call runs directly. Queueing it and waiting would block the very
    // thread that has to carry it out.
    if (std::this_thread::get_id() == main_thread_) return fn();
    if (!running_) {
      // R is either bool or an expected with a text error, so the two ways of giving up are chosen
      // at compile time: false for the one, a message for the other.
      if constexpr (std::is_same_v<R, bool>) return false;
      else return std::unexpected(std::string("The window system has stopped."));
    }
    std::promise<R> result;
    auto future = result.get_future();
    // The task borrows fn and result by reference, which holds because this frame stays here until
    // the value is set. When the loop below gives up, stop_main_queue() has already dropped the
    // task or post_to_main() has refused it, so nothing is left that could use those references.
    post_to_main([&] { result.set_value(fn()); });
    // Once the loop has stopped the task never runs: give up rather than wait forever.
    while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      if (stopped_) {
        if constexpr (std::is_same_v<R, bool>) return false;
        else return std::unexpected(std::string("The window system has stopped."));
      }
    }
    return future.get();
  }

  // After the loop: queued work is dropped and later posts are ignored, and
  // threads waiting in on_main() are let go.
  void stop_main_queue() {
    // Declared before the guard, so it is destroyed after the lock is released. The dropped tasks'
    // destructors may run arbitrary cleanup, and that must not happen while queue_lock_ is held.
    std::deque<std::function<void()>> dropped;
    std::lock_guard guard(queue_lock_);
    stopped_ = true;
    dropped.swap(tasks_);
  }


  static gboolean drain_tasks(gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    // A bounded batch, so painting and input get their turn under a flood of events.
    for (int i = 0; i < 64; ++i) {
      std::function<void()> task;
      {
        std::lock_guard guard(self->queue_lock_);
        // The flag is cleared under the lock together with the check for emptiness. A post that
        // comes right after sees false and schedules a new source.
        if (self->tasks_.empty() || self->stopped_) {
          self->drain_scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        task = std::move(self->tasks_.front());
        self->tasks_.pop_front();
      }
      // Runs without the lock, so a task may itself post more work without blocking on
      // queue_lock_.
      task();
    }
    // The source stays and drain_scheduled_ remains true, so the rest follows on a later pass: 150
    // waiting tasks run as 64, 64 and 22, and the third pass then finds the queue empty and
    // removes the source.
    return G_SOURCE_CONTINUE;
  }

  void deliver_event(const std::string& script, const std::optional<std::string>& target) {
    for (auto& [label, w] : windows_) {
      // Without a target the script goes to all windows; a target that names no open window
      // reaches none, and the event is dropped.
      if (target && *target != label) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  }

  // ---- web context and the application's scheme --------------------------

  void prepare_web_context() {
    // Sets up what the windows share, so it has to run before the first create_window(), which
    // uses context_ and settings_.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    GtkCssProvider* css = gtk_css_provider_new();
    // The rule applies to the class that create_window() puts on each window. It fills the
    // window's own area, which can show before the web view has painted or while it catches up in
    // a resize.
    gtk_css_provider_load_from_data(css, "window.kavra-window { background-color: #0B0B0F; }", -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    WebKitWebsiteDataManager* data = nullptr;
    auto data_dir = paths::app_data_dir();
    auto cache_dir = paths::app_cache_dir();
    // Both directories are needed for a data manager of our own; when either is unknown the
    // context falls back to WebKit's default locations.
    if (data_dir && cache_dir) {
      std::string base = (*data_dir / "webview").string(), cache = (*cache_dir / "webview").string();
      data = webkit_website_data_manager_new("base-data-directory", base.c_str(), "base-cache-directory",
                                             cache.c_str(), nullptr);
    }
    context_ = data ? webkit_web_context_new_with_website_data_manager(data) : webkit_web_context_new();
    if (data) g_object_unref(data);
    webkit_web_context_register_uri_scheme(context_, kScheme, &DesktopShell::on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // Pages of a custom scheme do not count as a secure context by default, and web features that
    // require one would be missing. The CORS registration on the next line lets requests to the
    // scheme be made from another origin.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    settings_ = webkit_settings_new();
    // Without a graphics device the compositor's GL runs on the processor,
    // and the window stays a flat colour for seconds after the page has its
    // first view; drawing without it paints at once.
    if (!has_render_node())
      webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings_, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings_, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings_, FALSE);
    if (std::getenv("KAVRA_PRINT_PAGE_TEXT")) webkit_settings_set_enable_write_console_messages_to_stdout(settings_, TRUE);
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    static_cast<DesktopShell*>(data)->serve_request(request);
  }

  void serve_request(WebKitURISchemeRequest* request) {
    // A request is served when its view belongs to a window in windows_ and its address is one of
    // the application's own. The window also supplies the label that the handlers get as the
    // caller.
    Window* w = find_view(webkit_uri_scheme_request_get_web_view(request));
    auto target = own_target(webkit_uri_scheme_request_get_uri(request));
    if (!w || !target) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "Forbidden.");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    PageRequest page;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    page.method = method ? method : "GET";
    page.target = *target;
    page.window_label = w->label;
    page.origin = kOrigin;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
      soup_message_headers_foreach(
          headers,
          [](const char* name, const char* value, gpointer out) {
            std::string key = name;
            // Header names are case-insensitive, so they are stored in lower case and the lookup
            // of "origin" further down works however the name was spelt. When a name comes twice,
            // the later value replaces the earlier one.
            for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            (*static_cast<std::map<std::string, std::string>*>(out))[key] = value;
          },
          &page.headers);
    }
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
      char buffer[65536];
      gssize got;
      while ((got = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr)) > 0)
        page.body.append(buffer, static_cast<size_t>(got));
      g_object_unref(body);
    }

    // The answer may come long after this handler has returned, so the request is kept alive by an
    // extra reference, which finish_request() drops. Each path from here on has to call finish
    // once: without it the page waits and the reference stays, twice would release it twice.
    g_object_ref(request);
    auto finish = [this, request](assets::HttpAnswer answer) {
      // finish may be called on a worker thread, whereas WebKit's request has to be completed on
      // the main thread, hence the hop even when the answer is ready at once.
      post_to_main([this, request, answer = std::move(answer)]() mutable { finish_request(request, std::move(answer)); });
    };
    // Only the page's own origin may call in; the web view never sends another,
    // this guards the handler should that ever change.
    auto origin = page.headers.find("origin");
    // A request without an Origin header passes, since browsers leave it out of many plain GET
    // requests; one that names a foreign origin gets 403.
    if (origin != page.headers.end() && origin->second != kOrigin) {
      assets::HttpAnswer refused;
      refused.status = 403;
      refused.content_type = "text/plain";
      refused.body = "Forbidden.";
      return finish(std::move(refused));
    }
    if (page.method == "POST" && is_ipc(page)) return handle_ipc(*this, page, finish);
    if (page.method == "GET" || page.method == "HEAD") {
      // Asset answers decompress or read files: off the main thread.
      return run_in_background([page = std::move(page), finish] { finish(handle_get(page)); });
    }
    assets::HttpAnswer refused;
    // Reached by methods other than GET, HEAD and POST, and by a POST to an address that is not a
    // command.
    refused.status = 405;
    finish(std::move(refused));
  }

  // Turns an answer into WebKit's response and completes the request, on the main thread. A body
  // in pieces is streamed by a BodyStream, which also fills in the length; any other body, an
  // empty one included, is served from memory.
  void finish_request(WebKitURISchemeRequest* request, assets::HttpAnswer answer) {
    GInputStream* stream = nullptr;
    gint64 length = 0;
    if (!answer.pieces.empty()) stream = body_stream_new(std::move(answer.pieces), &length);
    if (!stream) {
      // g_bytes_new copies the body, which is needed because answer ends with this function while
      // WebKit reads the stream later.
      GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
      stream = g_memory_input_stream_new_from_bytes(bytes);
      g_bytes_unref(bytes);
      length = static_cast<gint64>(answer.body.size());
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    webkit_uri_scheme_response_set_content_type(
        response, answer.content_type.empty() ? "application/octet-stream" : answer.content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    // The response takes over the headers object, so unlike the response and the stream it is not
    // released below.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_object_unref(request);
  }

  // ---- windows ------------------------------------------------------------

  Window* find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }

  // Matches by pointer and gives null for a view whose window has already left windows_, so late
  // requests of a closing window are refused.
  Window* find_view(WebKitWebView* view) {
    for (auto& [label, w] : windows_)
      if (w->view == view) return w;
    return nullptr;
  }

  // Works out a secondary window's settings in three layers: plain 800 by 600 without a minimum
  // size, then the presets for two known labels, then whatever the geometry object gives. Missing
  // or wrongly typed values keep the layer below, so "output" stays fullscreen unless the geometry
  // says otherwise.
  static WindowSpec spec_for(const std::string& label, const Json& geometry) {
    WindowSpec spec;
    spec.min_width = spec.min_height = 0;
    spec.width = 800;
    spec.height = 600;
    if (label == "output") {
      spec.title = "Kavra output";
      spec.fullscreen = true;
      spec.focus = false;
      spec.skip_taskbar = true;
    } else if (label == "rec-control") {
      spec.title = "Kavra recording";
      spec.width = 260;
      spec.height = 52;
      spec.focus = false;
      spec.resizable = false;
      spec.always_on_top = true;
      spec.skip_taskbar = true;
    }
    if (!geometry.is_object()) return spec;
    // Physical pixels are divided by the scale of the monitor they fall on
    // (GDK places windows in logical pixels; physical = geometry x scale).
    int scale = 1;
    std::optional<GdkRectangle> home;
    if (bool_arg(geometry, "physical", false)) {
      GdkDisplay* display = gdk_display_get_default();
      std::vector<output::MonitorGeometry> monitors;
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle r;
        gdk_monitor_get_geometry(m, &r);
        monitors.push_back({r.x, r.y, r.width, r.height, gdk_monitor_get_scale_factor(m)});
      }
      // A missing coordinate counts as 0 for choosing the monitor. It still counts as missing for
      // the position itself further down.
      int index = output::monitor_for_physical_point(monitors, std::llround(number_arg(geometry, "x").value_or(0)),
                                                     std::llround(number_arg(geometry, "y").value_or(0)));
      if (index >= 0) {
        scale = std::max(1, monitors[index].scale);
        home = GdkRectangle{monitors[index].x, monitors[index].y, 0, 0};
      } else if (!monitors.empty()) {
        // A point that lies on no monitor uses the first monitor's scale, and home stays empty, so
        // positions are simply divided by it.
        scale = std::max(1, monitors[0].scale);
      }
    }
    auto logical = [&](const char* key) -> std::optional<int> {
      auto v = number_arg(geometry, key);
      if (!v) return std::nullopt;
      // within its monitor, the offset from the monitor's corner shrinks by its scale
      if (home && (key[0] == 'x' || key[0] == 'y')) {
        int origin = key[0] == 'x' ? home->x : home->y;
        // With a monitor whose corner is at logical x 1920 and scale 2, a physical x of 4000
        // becomes 1920 + (4000 - 3840) / 2 = 2000. A width of 1600 takes the plain division below
        // and becomes 800.
        return origin + static_cast<int>(std::lround((*v - double(origin) * scale) / scale));
      }
      return static_cast<int>(std::lround(*v / scale));
    };
    if (auto x = logical("x")) spec.x = *x;
    if (auto y = logical("y")) spec.y = *y;
    // A size that is zero or negative is ignored, and the default or preset size stays.
    if (auto w = logical("w"); w && *w > 0) spec.width = *w;
    if (auto h = logical("h"); h && *h > 0) spec.height = *h;
    // x and y are set together or not at all: create_window() checks x alone and then reads both,
    // so a missing partner becomes 0.
    if (spec.x && !spec.y) spec.y = 0;
    if (spec.y && !spec.x) spec.x = 0;
    if (auto title = text_arg(geometry, "title"); !title.empty()) spec.title = title;
    spec.fullscreen = bool_arg(geometry, "fullscreen", spec.fullscreen);
    spec.focus = bool_arg(geometry, "focus", spec.focus);
    spec.resizable = bool_arg(geometry, "resizable", spec.resizable);
    spec.always_on_top = bool_arg(geometry, "alwaysOnTop", spec.always_on_top);
    spec.skip_taskbar = bool_arg(geometry, "skipTaskbar", spec.skip_taskbar);
    return spec;
  }

  // Builds the window, connects its signals, enters it in windows_, starts loading the page and
  // shows it. An existing entry with the same label would be overwritten, so callers make sure the
  // label is free, as open_window does. Runs on the main thread.
  std::expected<void, std::string> create_window(const std::string& label, const WindowSpec& spec) {
    auto* w = new Window;
    w->shell = this;
    w->label = label;
    w->resizable = spec.resizable;
    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* win = w->window;
    gtk_style_context_add_class(gtk_widget_get_style_context(GTK_WIDGET(win)), "kavra-window");
    gtk_window_set_title(win, spec.title.c_str());
    gtk_window_set_decorated(win, FALSE);
    gtk_window_set_default_size(win, spec.width, spec.height);
    gtk_window_set_resizable(win, spec.resizable);
    // The minimum applies when both sides are given; spec_for sets them to 0, which leaves
    // secondary windows without one.
    if (spec.min_width > 0 && spec.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = spec.min_width;
      hints.min_height = spec.min_height;
      gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.x) gtk_window_move(win, *spec.x, *spec.y);
    else gtk_window_set_position(win, GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(win, spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(win, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(win, spec.skip_taskbar);
    // Keeps the window manager from giving the window the focus when it appears. Together with the
    // skipped gtk_window_present at the end, this lets the output and recording windows open
    // without taking the keyboard from the editor.
    gtk_window_set_focus_on_map(win, spec.focus);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // Injected at document start so that the window's label and the media address are there before
    // the page's own scripts run.
    std::string start_script = document_start_script(label, media_route_.base());
    WebKitUserScript* script =
        webkit_user_script_new(start_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The context and the content manager can be set on a web view at construction only, hence
    // g_object_new with properties. Sharing context_ gives each window the same scheme handler and
    // stored data.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, "settings", settings_, nullptr));
    g_object_unref(content);
    // The same colour as the window's CSS rule: 0B is 11 and 0F is 15. If the two differ, a flash
    // shows between the empty window and the painted page.
    GdkRGBA background{11 / 255.0, 11 / 255.0, 15 / 255.0, 1.0};
    webkit_web_view_set_background_color(w->view, &background);

    GtkWidget* view = GTK_WIDGET(w->view);
    // The handlers get w as a raw pointer. It stays valid for them because it is deleted in the
    // window's destroy handler and not earlier.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), w);
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), w);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
    g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), w);
    g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), w);
    g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), w);
    g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
    gtk_container_add(GTK_CONTAINER(win), view);
    g_signal_connect(win, "delete-event", G_CALLBACK(on_delete_event), w);
    g_signal_connect(win, "window-state-event", G_CALLBACK(on_window_state), w);
    g_signal_connect(win, "destroy", G_CALLBACK(on_window_destroy), w);

    // Entered before the page is loaded: serve_request() looks the view up in windows_ and refuses
    // requests from a view it does not find.
    windows_[label] = w;
    webkit_web_view_load_uri(w->view, page_address(label).c_str());
    gtk_widget_show_all(GTK_WIDGET(win));
    if (spec.fullscreen) {
      GdkDisplay* display = gdk_display_get_default();
      // With a position the monitor under that point is taken, otherwise the primary one. GTK
      // wants an index where GDK gives a pointer, so the loop searches for it; when there is no
      // match, as with no primary monitor, index 0 is used.
      GdkMonitor* monitor = spec.x ? gdk_display_get_monitor_at_point(display, *spec.x, *spec.y)
                                   : gdk_display_get_primary_monitor(display);
      int index = 0;
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        if (gdk_display_get_monitor(display, i) == monitor) index = i;
      gtk_window_fullscreen_on_monitor(win, gtk_widget_get_screen(GTK_WIDGET(win)), index);
    }
    if (spec.focus) gtk_window_present(win);
    return {};
  }

  // The one place where a Window ends, whether the user, the page or the shell closed it. The
  // label is copied first because it is still needed after the delete.
  static void on_window_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    DesktopShell* self = w->shell;
    std::string label = w->label;
    // The waiting idle callback holds a pointer to w and would run on freed memory if it were left
    // in place.
    if (w->drag.leave_source) g_source_remove(w->drag.leave_source);
    // The entry goes before the notification, so whatever that triggers no longer finds the
    // window. The check for the last window also relies on it.
    self->windows_.erase(label);
    delete w;
    self->notify_window_destroyed(label);
    if (self->windows_.empty() && !self->quitting_) {
      self->quitting_ = true;
      self->exit_code_ = 0;
      if (self->running_) gtk_main_quit();
    }
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // GTK 3 offers no query for the minimized and fullscreen states, so they are kept from these
    // events; is_minimized and is_fullscreen answer from here. Returning FALSE lets other handlers
    // see the event as well.
    w->minimized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
    w->maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
    w->fullscreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
    return FALSE;
  }

  // The system's close (or the page's "close"): the page may hold it back,
  // for instance to ask about unsaved changes, by defining
  // window.__kavraCloseRequested to answer true; it then destroys the window
  // itself when it is done.
  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->shell->request_close(w);
    // TRUE stops GTK from destroying the window straight away; answer_close() does that once the
    // page has replied or the time is up.
    return TRUE;
  }

  // One pending close, shared by the script's reply and the timeout. It holds the label instead of
  // the Window, since the window may be gone by the time either of them runs.
  struct CloseQuestion {
    DesktopShell* shell;
    std::string label;
    bool answered = false;
  };

  // Asks the page whether the window may close and starts a 3 s timeout at the same moment; the
  // first of the two to arrive decides. If the page answers true after 0.1 s, the window stays and
  // can be asked again, and the timeout at 3 s finds the question answered and does nothing.
  void request_close(Window* w) {
    // Repeated clicks on close while a question is open do not ask the page again.
    if (w->close_pending) return;
    w->close_pending = true;
    auto question = std::make_shared<CloseQuestion>(CloseQuestion{this, w->label});
    static const char* kAsk =
        "(typeof window.__kavraCloseRequested === 'function') ? window.__kavraCloseRequested() === true : false";
    webkit_web_view_evaluate_javascript(
        w->view, kAsk, -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* held = static_cast<std::shared_ptr<CloseQuestion>*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // Holding back takes a real boolean true. A script error gives a null value, and that or
          // another type lets the window close.
          bool hold = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
          if (value) g_object_unref(value);
          (*held)->shell->answer_close(**held, hold);
          // Each callback owns a heap copy of the shared pointer, because C callbacks carry just a
          // plain pointer. Deleting it drops this side's share, and the question is freed when the
          // other side has run too.
          delete held;
        },
        new std::shared_ptr<CloseQuestion>(question));
    // A page that does not answer (hung, or still loading) does not keep the window open.
    g_timeout_add_seconds(
        3,
        [](gpointer data) -> gboolean {
          auto* held = static_cast<std::shared_ptr<CloseQuestion>*>(data);
          (*held)->shell->answer_close(**held, false);
          delete held;
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<CloseQuestion>(question));
  }

  void answer_close(CloseQuestion& question, bool hold) {
    if (question.answered) return;
    question.answered = true;
    Window* w = find(question.label);
    if (!w) return;
    // Cleared before the decision, so that a page which held the close back can be asked again
    // next time.
    w->close_pending = false;
    if (!hold) gtk_widget_destroy(GTK_WIDGET(w->window));
  }

  // ---- page policies ------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Responses are let through unchanged. They must leave before the cast below, as a response
    // decision is not a navigation decision and carries no navigation action.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    auto* w = static_cast<Window*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    Navigation verdict = classify_navigation(uri);
    // An address of our own is loaded in the same view only. When the page wants it in a new
    // window the type differs, and the request is dropped below without a log line.
    if (verdict == Navigation::Load && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    // The view itself does not follow the address in any of the remaining cases; the user's click
    // may still open it in the system's browser.
    webkit_policy_decision_ignore(decision);
    // Only what the user asked for goes to the system: a frame that tries to
    // load a web address on its own is just refused.
    if (verdict == Navigation::OpenExternally && webkit_navigation_action_is_user_gesture(action)) {
      if (app::check_open_url(uri)) {
        if (auto opened = launch_uri(uri); !opened)
          log::warn(kTarget, "Could not open " + log::redact_url(uri) + ": " + opened.error());
      }
    } else if (verdict != Navigation::Load) {
      // Reached by addresses the classification refuses and by external ones that no user gesture
      // asked for. The address is redacted before it goes to the log.
      log::warn(kTarget, "Refused to load " + log::redact_url(uri) + " in window " + w->label);
    }
    return TRUE;
  }

  // Returning null tells WebKit that no new view is made, so window.open does not produce a window
  // behind the shell's back.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  // The page draws its own menus; the system's only appears where text is edited.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) {
    // TRUE suppresses WebKit's menu, hence the negation: over an editable field this gives FALSE
    // and the menu opens.
    return !webkit_hit_test_result_context_is_editable(hit);
  }

  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    auto* w = static_cast<Window*>(data);
    std::string message = webkit_script_dialog_get_message(dialog);
    const char* title = gtk_window_get_title(w->window);
    switch (webkit_script_dialog_get_dialog_type(dialog)) {
      case WEBKIT_SCRIPT_DIALOG_ALERT:
        message_box(w->window, title ? title : "", message, GTK_MESSAGE_INFO, false, "OK", "");
        return TRUE;
      case WEBKIT_SCRIPT_DIALOG_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(
            dialog, message_box(w->window, title ? title : "", message, GTK_MESSAGE_QUESTION, true, "OK", "Cancel"));
        return TRUE;
      case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        // The page's leave question is answered with yes without showing a box, so it cannot hold
        // up a load or a reload.
        webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
        return TRUE;
      default:
        // Other kinds, such as prompt(), are left to WebKit's own handling.
        return FALSE;
    }
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<Window*>(data);
    std::string why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory";
    // One reload brings the page back; a page that keeps failing is left alone.
    gint64 now = g_get_monotonic_time();
    // last_reload is 0 until the first reload, so the first failure does reload. If the page fails
    // again 4 s later it is only logged; after 12 s it would be given another try.
    if (w->last_reload && now - w->last_reload < 10 * G_USEC_PER_SEC) {
      log::error(kTarget, "The page of window " + w->label + " " + why + " again");
      return;
    }
    w->last_reload = now;
    log::error(kTarget, "The page of window " + w->label + " " + why + "; reloading it");
    // Loads the window's start address instead of the one it was at.
    webkit_web_view_load_uri(view, page_address(w->label).c_str());
  }

  // Remembers the press a move drag starts from; a press on the window's edge
  // starts a resize, as the window has no system frame to grab.
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Window*>(data);
    // Stored for each press, before any early return, because window|start_dragging arrives later
    // as a message from the page and needs the button, root position and time that started it.
    w->press_button = event->button;
    w->press_x_root = event->x_root;
    w->press_y_root = event->y_root;
    w->press_time = event->time;
    // Double and triple clicks arrive as further events of other types and must not begin a second
    // resize. A maximized or fullscreen window has no edge to pull.
    if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !w->resizable || w->maximized || w->fullscreen)
      return FALSE;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // With a view 800 wide, x from 0 to below 6 is the left edge and x from 794 on is the right
    // one; the test for top and bottom works the same way.
    bool left = event->x < kResizeBorder, right = event->x >= width - kResizeBorder;
    bool top = event->y < kResizeBorder, bottom = event->y >= height - kResizeBorder;
    if (!(left || right || top || bottom)) return FALSE;
    // Corners come before sides: top is checked first and combined with left or right, then
    // bottom. A press at (3, 2) gives the north-west corner, one at (3, 300) in a taller view
    // gives west.
    GdkWindowEdge edge = top ? (left ? GDK_WINDOW_EDGE_NORTH_WEST : right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH)
                         : bottom ? (left ? GDK_WINDOW_EDGE_SOUTH_WEST
                                          : right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH)
                         : left ? GDK_WINDOW_EDGE_WEST
                                : GDK_WINDOW_EDGE_EAST;
    gtk_window_begin_resize_drag(w->window, edge, static_cast<gint>(event->button), static_cast<gint>(event->x_root),
                                 static_cast<gint>(event->y_root), event->time);
    // TRUE keeps the press from the page, which would otherwise see a click start that the resize
    // never finishes.
    return TRUE;
  }

  // ---- files dragged in from the system ------------------------------------
  // They reach the page as "drag-drop" events with full paths, never as the
  // page's own drag and drop; drags that start inside the page stay the page's.

  static bool is_external_file_drag(GdkDragContext* context) {
    // GTK knows the source widget just for drags that began in this program, so a non-null one
    // means the drag is the page's own.
    if (gtk_drag_get_source_widget(context)) return false;
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list_atom()) return true;
    return false;
  }

  static Json drag_payload(const char* type, const Window* w, bool with_paths) {
    Json payload = {{"type", type}};
    if (with_paths) payload["paths"] = w->drag.paths;
    payload["position"] = {{"x", w->drag.x}, {"y", w->drag.y}};
    return payload;
  }

  static void cancel_leave(Window* w) {
    if (w->drag.leave_source) g_source_remove(w->drag.leave_source);
    w->drag.leave_source = 0;
  }

  // Called for each pointer move of a drag over the view. The first call asks for the file list,
  // and the page hears "enter" when that list arrives in on_drag_data_received; moves before then
  // send nothing and later ones send "over". The page therefore gets "enter" ahead of any "over".
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) {
    auto* w = static_cast<Window*>(data);
    // FALSE hands drags that are not files from outside to WebKit's own handling.
    if (!w->drag.active && !is_external_file_drag(context)) return FALSE;
    cancel_leave(w);
    w->drag.x = x;
    w->drag.y = y;
    if (!w->drag.active) {
      // Starts from a clean state, so paths or flags of an earlier drag cannot show up in this
      // one.
      w->drag = ExternalDrag{};
      w->drag.active = true;
      w->drag.x = x;
      w->drag.y = y;
      gtk_drag_get_data(widget, context, uri_list_atom(), time);
    } else if (w->drag.entered) {
      events::emit_to(w->label, kDragEvent, drag_payload("over", w, true));
    }
    // The source waits for this reply after each motion; it tells it that a drop here would be
    // taken as a copy.
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    return TRUE;
  }

  static void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->drag.active) return;
    // Keeps WebKit's own handler from seeing the end of a drag whose motions it was not shown.
    g_signal_stop_emission_by_name(widget, "drag-leave");
    // GTK reports a leave just before every drop: the leave only counts when
    // no drop follows it at once.
    cancel_leave(w);
    w->drag.leave_source = g_idle_add(
        [](gpointer data) -> gboolean {
          auto* w = static_cast<Window*>(data);
          // The source ends by its return value, so its id is forgotten first; a later
          // cancel_leave() would otherwise try to remove a source that no longer exists.
          w->drag.leave_source = 0;
          // A page that has not been told of an "enter" gets no "leave" either.
          if (w->drag.entered) events::emit_to(w->label, kDragEvent, Json{{"type", "leave"}});
          w->drag = ExternalDrag{};
          return G_SOURCE_REMOVE;
        },
        w);
  }

  // Asks for the file list once more, this time with dropping set, so that on_drag_data_received
  // delivers the files and ends the drag. If the waiting leave has already cleared the state, the
  // drop is checked and treated as a new drag.
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->drag.active && !is_external_file_drag(context)) return FALSE;
    cancel_leave(w);
    w->drag.active = true;
    w->drag.dropping = true;
    w->drag.x = x;
    w->drag.y = y;
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
    return TRUE;
  }

  // Serves both requests for the file list. During the hover it stores the paths and sends
  // "enter". After a drop it allows the paths, sends "drop" and finishes the drag. Data that
  // arrives when no drag is active is left to WebKit.
  static void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                    guint, guint time, gpointer data) {
    auto* w = static_cast<Window*>(data);
    if (!w->drag.active) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    const guchar* bytes = gtk_selection_data_get_data(selection);
    gint length = gtk_selection_data_get_length(selection);
    std::vector<std::string> paths;
    if (bytes && length > 0)
      paths = paths_from_uri_list(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    if (w->drag.dropping) {
      // A dropped file, or what lies directly in a dropped folder, may be shown by the page.
      for (const auto& path : paths) {
        std::error_code ec;
        auto added = std::filesystem::is_directory(path, ec) ? assets::allow_asset_folder(path, false)
                                                             : assets::allow_asset_file(path);
        if (!added) log::warn(kTarget, "Could not allow a dropped path: " + added.error());
      }
      w->drag.paths = paths;
      // A drop can come before any hover data did. Sending "enter" first keeps the order the page
      // expects.
      if (!w->drag.entered) events::emit_to(w->label, kDragEvent, drag_payload("enter", w, true));
      events::emit_to(w->label, kDragEvent, drag_payload("drop", w, true));
      // Ends the drag for the source too, reported as failed when the list held no usable path.
      // FALSE says that the source should not delete its files.
      gtk_drag_finish(context, !paths.empty(), FALSE, time);
      w->drag = ExternalDrag{};
      return;
    }
    if (!w->drag.entered) {
      w->drag.entered = true;
      w->drag.paths = std::move(paths);
      events::emit_to(w->label, kDragEvent, drag_payload("enter", w, true));
    }
  }

  // ---- the shell's own operations ------------------------------------------

  std::expected<Json, std::string> main_shell_op(const std::string& op, const Json& args, const std::string& caller) {
    std::string label = text_arg(args, "label");
    if (label.empty()) label = caller;
    // "window|close" gives "window". Without a bar find returns npos and the whole name is taken.
    auto family = op.substr(0, op.find('|'));
    // Uses the calling window and not the "label" argument, so a dialog opens above the page that
    // asked for it.
    if (family == "dialog") return dialog_op(op, args, find(caller));
    if (family == "opener") return opener_op(op, args);
    if (op == "window|get_all_windows" || op == "webview|get_all_webviews") {
      Json labels = Json::array();
      for (auto& [name, w] : windows_) labels.push_back(name);
      return labels;
    }
    if (op == "window|available_monitors") {
      Json list = Json::array();
      GdkDisplay* display = gdk_display_get_default();
      for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
      return list;
    }
    if (op == "window|primary_monitor") return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
    if (op == "window|monitor_from_point") {
      int scale = std::max(1, gdk_monitor_get_scale_factor(gdk_display_get_monitor(gdk_display_get_default(), 0)));
      return monitor_json(gdk_display_get_monitor_at_point(gdk_display_get_default(),
                                                           static_cast<int>(number_arg(args, "x").value_or(0) / scale),
                                                           static_cast<int>(number_arg(args, "y").value_or(0) / scale)));
    }
    if (op == "window|cursor_position") {
      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
      int x = 0, y = 0;
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      int scale = std::max(1, gdk_monitor_get_scale_factor(gdk_display_get_monitor(gdk_display_get_default(), 0)));
      return position_json(x, y, scale);
    }

    Window* w = find(label);
    if (!w) return std::unexpected("window not found");
    GtkWindow* win = w->window;
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
    // Most of these are requests to the window manager. The state they change shows up later
    // through on_window_state, so a question asked right after a command may still get the old
    // answer.
    if (op == "window|minimize") gtk_window_iconify(win);
    else if (op == "window|unminimize") gtk_window_deiconify(win);
    else if (op == "window|set_focus") gtk_window_present(win);
    else if (op == "window|maximize") gtk_window_maximize(win);
    else if (op == "window|unmaximize") gtk_window_unmaximize(win);
    else if (op == "window|toggle_maximize" || op == "window|internal_toggle_maximize") {
      if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
      else gtk_window_maximize(win);
    } else if (op == "window|close") request_close(w);
    else if (op == "window|destroy") gtk_widget_destroy(GTK_WIDGET(win));
    else if (op == "window|start_dragging") {
      // Starts from the last press remembered by on_button_press, because the window manager needs
      // the button and time of a real event. If no press has been seen, button 1 is assumed.
      gtk_window_begin_move_drag(win, w->press_button ? static_cast<gint>(w->press_button) : 1,
                                 static_cast<gint>(w->press_x_root), static_cast<gint>(w->press_y_root),
                                 w->press_time);
    } else if (op == "window|set_fullscreen") {
      // "value" wins when it is a boolean, then "fullscreen"; with neither, the window leaves
      // fullscreen.
      if (bool_arg(args, "value", bool_arg(args, "fullscreen", false))) gtk_window_fullscreen(win);
      else gtk_window_unfullscreen(win);
    } else if (op == "window|set_title") {
      std::string title = text_arg(args, "title");
      if (title.empty()) title = text_arg(args, "value");
      gtk_window_set_title(win, title.c_str());
    } else if (op == "webview|set_zoom" || op == "webview|set_webview_zoom") {
      auto scale_value = number_arg(args, "scale");
      if (!scale_value) scale_value = number_arg(args, "value");
      if (!scale_value || *scale_value <= 0) return std::unexpected("invalid zoom scale");
      // The factor is kept between 0.2 and 5: 8 becomes 5 and 0.1 becomes 0.2, while zero and
      // negative values were refused above.
      webkit_web_view_set_zoom_level(w->view, std::clamp(*scale_value, 0.2, 5.0));
    } else if (op == "window|is_maximized") return Json(static_cast<bool>(gtk_window_is_maximized(win)));
    else if (op == "window|is_minimized") return Json(w->minimized);
    else if (op == "window|is_fullscreen") return Json(w->fullscreen);
    else if (op == "window|is_focused") return Json(static_cast<bool>(gtk_window_is_active(win)));
    else if (op == "window|is_visible") return Json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(win))));
    else if (op == "window|is_decorated") return Json(false);
    else if (op == "window|is_resizable" || op == "window|is_maximizable") return Json(w->resizable);
    else if (op == "window|is_minimizable" || op == "window|is_closable" || op == "window|is_enabled") return Json(true);
    else if (op == "window|is_always_on_top") return Json(false);
    else if (op == "window|title") {
      const char* title = gtk_window_get_title(win);
      return Json(title ? title : "");
    } else if (op == "window|theme") return Json("dark");
    else if (op == "window|scale_factor") return Json(scale);
    else if (op == "window|inner_size" || op == "window|outer_size" || op == "webview|webview_size") {
      int width = 0, height = 0;
      gtk_window_get_size(win, &width, &height);
      return size_json(width, height, scale);
    } else if (op == "window|inner_position" || op == "window|outer_position" || op == "webview|webview_position") {
      int x = 0, y = 0;
      gtk_window_get_position(win, &x, &y);
      return position_json(x, y, scale);
    } else if (op == "window|current_monitor") {
      GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(win));
      // The native window exists only once the widget has been realized; before that the answer is
      // null.
      return native ? monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), native)) : Json();
    }
    return Json();
  }

  // Shows a message box or a file dialog and waits for the user. A message answers true or false,
  // a file dialog a path, a list of paths, or null when cancelled. Picked paths are allowed for
  // the page before the answer is returned. caller may be null, which leaves the dialog without a
  // parent.
  std::expected<Json, std::string> dialog_op(const std::string& op, const Json& args, Window* caller) {
    GtkWindow* parent = caller ? caller->window : nullptr;
    std::string title = text_arg(args, "title");
    if (op == "dialog|message") {
      std::string kind = text_arg(args, "kind");
      std::string buttons = text_arg(args, "buttons");
      bool ask = buttons == "OkCancel" || buttons == "YesNo";
      std::string ok = text_arg(args, "okLabel"), cancel = text_arg(args, "cancelLabel");
      // Labels given by the page win; otherwise "YesNo" gives Yes and No, and everything else
      // gives OK and Cancel. Cancel is shown only for the two kinds that ask.
      if (ok.empty()) ok = buttons == "YesNo" ? "Yes" : "OK";
      if (cancel.empty()) cancel = buttons == "YesNo" ? "No" : "Cancel";
      return Json(message_box(parent, title, text_arg(args, "message"), message_type(kind), ask, ok, cancel));
    }
    if (op != "dialog|open" && op != "dialog|save") return Json();
    bool save = op == "dialog|save";
    // Saving picks a single file, so both options are ignored there even when the page sends them.
    bool directory = !save && bool_arg(args, "directory", false);
    bool multiple = !save && bool_arg(args, "multiple", false);
    // What the user picked may be shown by the page from now on.
    auto allow = [&](const std::vector<std::string>& picked) {
      for (const auto& path : picked) {
        // A picked folder is allowed with true where a dropped one passes false, so the two differ
        // in how far below the folder the page may read.
        auto added = directory ? assets::allow_asset_folder(path, true) : assets::allow_asset_file(path);
        if (!added) log::warn(kTarget, "Could not allow a picked path: " + added.error());
      }
    };
    // A scripted answer replaces the file chooser and is returned as it stands, after its paths
    // were allowed as a real choice would be. An exhausted script yields null, which the page
    // reads as cancelled.
    if (auto scripted = dialog_answers_.next()) {
      std::vector<std::string> picked;
      if (scripted->is_string()) picked.push_back(scripted->get<std::string>());
      else if (scripted->is_array())
        for (const Json& p : *scripted)
          if (p.is_string()) picked.push_back(p.get<std::string>());
      allow(picked);
      return *scripted;
    }
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title.empty() ? nullptr : title.c_str(), parent, action, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto filters = args.find("filters"); filters != args.end() && filters->is_array() && !directory) {
      for (const auto& f : *filters) {
        if (!f.is_object()) continue;
        std::vector<std::string> extensions;
        if (auto e = f.find("extensions"); e != f.end() && e->is_array())
          for (const auto& x : *e)
            if (x.is_string()) extensions.push_back(x.get<std::string>());
        auto patterns = filter_patterns(extensions);
        // A GTK filter without a pattern accepts no file at all, so an entry with no usable
        // extension is left out instead of offering an empty list.
        if (patterns.empty()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_arg(f, "name").c_str());
        for (const auto& p : patterns) gtk_file_filter_add_pattern(filter, p.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    std::string start = text_arg(args, "defaultPath");
    bool placed = false;
    // An existing folder becomes the start folder. For a file such as /data/out.mp4 the parent is
    // opened if it exists, and when saving, out.mp4 is suggested as the name. A bare out.mp4 has
    // no parent, so the name is suggested, placed stays false and the Videos folder is used below.
    if (!start.empty()) {
      std::error_code ec;
      std::filesystem::path p(start);
      if (std::filesystem::is_directory(p, ec)) placed = gtk_file_chooser_set_current_folder(chooser, p.c_str());
      else {
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
          placed = gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        if (save && p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
      }
    }
    // Without a folder of its own, saving starts in the Videos folder rather
    // than wherever the program was started from.
    if (save && !placed) {
      if (auto videos = paths::videos_dir()) gtk_file_chooser_set_current_folder(chooser, videos->c_str());
    }
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    std::vector<std::string> picked;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* names = gtk_file_chooser_get_filenames(chooser);
      for (GSList* n = names; n; n = n->next) {
        picked.emplace_back(static_cast<char*>(n->data));
        // The chooser hands over both the list and its strings, so each string is freed after it
        // is copied, and then the list.
        g_free(n->data);
      }
      g_slist_free(names);
    }
    gtk_widget_destroy(dialog);
    if (picked.empty()) return Json();
    allow(picked);
    // With "multiple" the answer is a list even for one file; without it, a bare string.
    if (multiple) return Json(picked);
    return Json(picked.front());
  }

  std::expected<Json, std::string> opener_op(const std::string& op, const Json& args) {
    if (op == "opener|open_url") {
      if (auto opened = launch_uri(text_arg(args, "url")); !opened) return std::unexpected(opened.error());
      return Json();
    }
    std::string path = text_arg(args, "path");
    // "path" is preferred; when it is empty the first entry of "paths" is used and the others are
    // ignored.
    if (path.empty())
      if (auto list = args.find("paths"); list != args.end() && list->is_array() && !list->empty() &&
                                          list->front().is_string())
        path = list->front().get<std::string>();
    if (op == "opener|open_path") {
      auto uri = file_uri(path);
      if (!uri) return std::unexpected(uri.error());
      if (auto opened = launch_uri(*uri); !opened) return std::unexpected(opened.error());
      return Json();
    }
    if (op == "opener|reveal" || op == "opener|reveal_item_in_dir") {
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) return std::unexpected("The path " + path + " does not exist.");
      auto uri = file_uri(path);
      if (!uri) return std::unexpected(uri.error());
      // The folder is opened when the file manager could not be asked; the item is then not
      // selected.
      if (show_in_file_manager(*uri)) return Json();
      auto folder = file_uri(std::filesystem::path(path).parent_path().string());
      if (!folder) return std::unexpected(folder.error());
      if (auto opened = launch_uri(*folder); !opened) return std::unexpected(opened.error());
      return Json();
    }
    return Json();
  }

  // The desktop's file manager selects the item itself when it offers the
  // common D-Bus interface; otherwise the caller opens the folder.
  static bool show_in_file_manager(const std::string& uri) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return false;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // The "^as" in the format below reads this array up to its null entry.
    const gchar* uris[] = {uri.c_str(), nullptr};
    // Waits up to 3000 ms on the main thread. A null reply covers a file manager that is absent,
    // fails or is too slow, and makes the caller open the folder instead. The call takes over the
    // argument variant, so it is not released here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
  }

  // ---- test hook ----------------------------------------------------------
  // With KAVRA_PRINT_PAGE_TEXT set, the main page's visible text is printed
  // whenever it changes, so a test can watch a command round-trip from outside;
  // each playing video element adds " [video <seconds> state … net … buffered …]"
  // (and " hidden" when the page hides it under another picture), so it can
  // watch playback too, and tell a starved player from a stuck one.
  // With KAVRA_PRINT_CONTROLS set as well ("name;name;…"), a
  // second line says where each named control on screen is, so a test clicks
  // it by its name rather than by a place that any layout change moves:
  // "page controls: <name>@<x>,<y>|…", the centre of the first visible button,
  // field or link whose label is the name or whose text starts with it, in
  // window pixels. "<selector>::<name>" looks only inside the first element
  // the CSS selector picks.
  static std::string page_text_script() {
    std::string script =
        "(document.body ? document.body.innerText : '') + Array.from(document.querySelectorAll('video'))"
        ".filter((v) => !v.paused).map((v) => ' [video ' + v.currentTime.toFixed(2) + ' state ' + v.readyState +"
        " ' net ' + v.networkState + ' buffered ' + Array.from({length: v.buffered.length}, (_, i) =>"
        " v.buffered.start(i).toFixed(1) + '-' + v.buffered.end(i).toFixed(1)).join(',') +"
        " (v.error ? ' error ' + v.error.code : '') + (getComputedStyle(v).visibility === 'hidden' ? ' hidden' : '') + ']').join('')"
        // The page's "ready" mark and its load event as wall-clock milliseconds, for the first-paint benchmark.
        " + performance.getEntriesByName('ready').slice(0, 1)"
        ".map((m) => ' [ready ' + Math.round(performance.timeOrigin + m.startTime) + ']').join('')"
        " + (performance.timing.loadEventEnd ? ' [loaded ' + performance.timing.loadEventEnd + ']' : '')";
    // Without wanted controls the result is the text alone, and the missing separator is how
    // print_page_text knows that no controls line was asked for.
    const char* wanted = std::getenv("KAVRA_PRINT_CONTROLS");
    if (!wanted || !*wanted) return script;
    Json names = Json::array();
    std::string list = wanted;
    // Splits at semicolons and skips empty parts: "Open;;Save" gives two names. Running start up
    // to and including the length lets the last part end the loop.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) names.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    // Character 1 separates the text from the controls, as it does not normally occur in visible
    // text. dump() writes the names as a JSON array, which is also a valid script literal, so
    // quotes in a name are escaped.
    return script + " + '\\u0001' + " + names.dump() +
           ".map((name) => { const cut = name.indexOf('::');"
           " const scope = cut < 0 ? document : document.querySelector(name.slice(0, cut));"
           " const wanted = cut < 0 ? name : name.slice(cut + 2); if (!scope) return null;"
           " const el = Array.from(scope.querySelectorAll('button, input, a, [role=button]'))"
           ".find((e) => { const r = e.getBoundingClientRect(); if (r.width === 0 || r.height === 0) return false;"
           " const label = e.getAttribute('aria-label') || ''; return label === wanted ||"
           " (e.textContent || '').trim().startsWith(wanted); });"
           " if (!el) return null; const r = el.getBoundingClientRect();"
           " return name + '@' + Math.round(r.left + r.width / 2) + ',' + Math.round(r.top + r.height / 2); })"
           ".filter((x) => x).join('|')";
  }

  static gboolean print_page_text(gpointer data) {
    auto* self = static_cast<DesktopShell*>(data);
    Window* w = self->find("main");
    // Ends the timer when the main window has gone, even if others are still open.
    if (!w) return G_SOURCE_REMOVE;
    // Built once, so the environment variable is read at the first tick and later changes to it
    // have no effect.
    static const std::string script = page_text_script();
    webkit_web_view_evaluate_javascript(
        w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          auto* self = static_cast<DesktopShell*>(data);
          JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
          // A failed evaluation, as during a page load, prints nothing; the next tick 250 ms later
          // tries again.
          if (!value) return;
          gchar* text = jsc_value_to_string(value);
          std::string line = text ? text : "";
          g_free(text);
          g_object_unref(value);
          std::string controls;
          const bool asked = line.find('\x01') != std::string::npos;
          if (auto split = line.find('\x01'); asked) {
            controls = line.substr(split + 1);
            line.resize(split);
          }
          // Line breaks become bars so that the whole text stays on one output line for whoever
          // reads it line by line.
          for (char& c : line)
            if (c == '\n') c = '|';
          if (line != self->last_page_text_ || controls != self->last_controls_) {
            self->last_page_text_ = line;
            self->last_controls_ = controls;
            // The controls first: a test that has seen the text finds them in place.
            if (asked) std::printf("page controls: %s\n", controls.c_str());
            std::printf("page text: %s\n", line.c_str());
            // Output to a pipe is buffered in blocks; without the flush a waiting test would see
            // the lines much later.
            std::fflush(stdout);
          }
        },
        self);
    return G_SOURCE_CONTINUE;
  }

  std::thread::id main_thread_;
  MediaRoute media_route_;
  // True from just before on_ready until the loop has ended. Atomic because on_main() reads it on
  // other threads.
  std::atomic<bool> running_{false};
  bool quitting_ = false;
  int exit_code_ = 0;
  int event_sink_ = -1;
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  // Holds the open windows by label. The pointers are owned here until on_window_destroy erases
  // and deletes them.
  std::map<std::string, Window*> windows_;
  std::mutex queue_lock_;
  std::deque<std::function<void()>> tasks_;
  // True while an idle source for drain_tasks exists. Guarded by queue_lock_, like tasks_.
  bool drain_scheduled_ = false;
  std::atomic<bool> stopped_{false};  // the loop has ended: nothing queued runs any more
  std::string last_page_text_;
  std::string last_controls_;
  DialogAnswers dialog_answers_;
};

}  // namespace

// Prepares GTK and gives back the shell, or null when no display can be opened. The order counts:
// the locale calls have to come before gtk_init_check, which would otherwise set the whole locale
// itself.
std::unique_ptr<Shell> make_desktop_shell() {
  // GTK would take on the user's whole locale, and with it a decimal comma in
  // every number the back end prints or parses (FFmpeg arguments, JSON, logs).
  // Only the character handling follows the user.
  gtk_disable_setlocale();
  std::setlocale(LC_CTYPE, "");
  // No usable display: the caller serves the editor to a browser instead.
  // The window list groups and names the windows by their class.
  g_set_prgname("kavra-rozovav");
  g_set_application_name(paths::kProductName);
  if (!gtk_init_check(nullptr, nullptr)) return nullptr;
  // Without this GDK derives the window class from the program name set above.
  gdk_set_program_class(paths::kProductName);
  desktop::set_default_window_icon();
  return std::make_unique<DesktopShell>();
}

}  // namespace kavra::shell
