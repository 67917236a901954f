// The application: builder, windows, the command channel and its one
// dispatch path, global events, the main loop. The app scheme, the navigation
// policy, the GTK menu bar and the built-in command groups have files of
// their own.
#include "fw/app.hpp"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "fw/builtin_plugins.hpp"
#include "fw/gtk_menu.hpp"
#include "fw/main_thread.hpp"
#include "fw/navigation.hpp"
#include "fw/page_api.hpp"
#include "fw/render_policy.hpp"
#include "fw/resources.hpp"
#include "fw/scheme.hpp"
#include "platform/languages.hpp"

namespace fw {

std::string new_invoke_key();  // util.cpp

namespace {

// The signal detail in open_window spells this name out again; both must change together, or
// messages no longer reach on_message.
constexpr const char* kChannel = "__trader_ipc";

// Answers through a script-message reply; the page sees a promise settle.
class ReplyResponder final : public Responder {
 public:
  // Takes references of its own on the reply and the context, because a command may answer long
  // after the signal handler has returned.
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  // A handler that drops the call without answering would leave the page's promise pending for
  // good, so the last owner to let go rejects it.
  ~ReplyResponder() override {
    if (!done_.exchange(true)) finish(false, "the command ended without an answer");
    else release();
  }
  void resolve(json value) override {
    // The exchange lets exactly one answer through, even when two threads answer at once; later
    // ones are dropped silently.
    if (done_.exchange(true)) return;
    // The replace handler swaps invalid UTF-8 for the replacement character, where the default
    // would throw. The page receives JSON text, not an object.
    finish(true, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void reject(std::string message) override {
    if (done_.exchange(true)) return;
    finish(false, std::move(message));
  }

 private:
  // Hands both references to the posted task, which does the WebKit and JSC calls on the main
  // thread and then drops them. Clearing the members first means the destructor finds nothing left
  // to release.
  void finish(bool ok, std::string text) {
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    reply_ = nullptr;
    ctx_ = nullptr;
    post_main([reply, ctx, ok, text = std::move(text)] {
      if (ok) {
        JSCValue* v = jsc_value_new_string(ctx, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
      } else {
        webkit_script_message_reply_return_error_message(reply, text.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }
  void release() {
    if (!reply_) return;
    WebKitScriptMessageReply* reply = reply_;
    JSCContext* ctx = ctx_;
    post_main([reply, ctx] {
      webkit_script_message_reply_unref(reply);
      g_object_unref(ctx);
    });
  }
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
  std::atomic<bool> done_{false};
};

// Gives an empty string both for a missing property and for one that is not a string, so callers
// cannot tell these from "".
std::string prop_string(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string s;
  if (v && jsc_value_is_string(v)) {
    char* c = jsc_value_to_string(v);
    s = c;
    g_free(c);
  }
  if (v) g_object_unref(v);
  return s;
}

// The host's own commands (bare names, no "plugin:" prefix) behind the same
// dispatch as the plugins, under the empty plugin name.
class HostCommands final : public Plugin {
 public:
  explicit HostCommands(CommandHandler h) : handler_(std::move(h)) {}
  // The empty name is what dispatch looks for when a command has no "plugin:" prefix.
  std::string name() const override { return {}; }
  bool handle(Invoke& call, std::string_view) override { return handler_(call); }

 private:
  CommandHandler handler_;
};

}  // namespace

// ---------------------------------------------------------------- Builder

Builder::Builder() : key_(new_invoke_key()) {}

// Order counts: plugins are initialised in the order they were added, and of two with one name the
// earlier is asked first.
Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
// A second call replaces the builder set before, unlike on_menu_event, which adds a listener each
// time.
Builder& Builder::menu(MenuBuilder b) {
  menu_builder_ = std::move(b);
  return *this;
}
Builder& Builder::on_menu_event(MenuListener l) {
  menu_listeners_.push_back(std::move(l));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler h) {
  handler_ = std::move(h);
  return *this;
}
Builder& Builder::setup(SetupStep s) {
  setup_ = std::move(s);
  return *this;
}
Builder& Builder::web_extensions(std::string directory, GVariant* user_data) {
  ext_dir_ = std::move(directory);
  if (ext_data_) g_variant_unref(ext_data_);
  // Sinks a floating variant, so a caller may pass a freshly made one and forget it; a null means
  // no data.
  ext_data_ = user_data ? g_variant_ref_sink(user_data) : nullptr;
  ext_make_ = nullptr;
  return *this;
}
Builder& Builder::web_extensions(std::string directory, std::function<GVariant*()> make_user_data) {
  // The cast picks the GVariant overload. That call also clears ext_make_, so the new function has
  // to be stored after it.
  web_extensions(std::move(directory), static_cast<GVariant*>(nullptr));
  ext_make_ = std::move(make_user_data);
  return *this;
}
Builder& Builder::automation(bool allowed, std::string more_windows) {
  automation_ = allowed;
  automation_more_ = std::move(more_windows);
  return *this;
}

Builder& Builder::sandbox(bool enabled) {
  sandbox_ = enabled;
  return *this;
}
Builder& Builder::data_directory(std::string dir) {
  data_dir_ = std::move(dir);
  return *this;
}

std::unique_ptr<App> Builder::build(Context context) {
  // The identifier names the data and cache directories; an empty one would put them straight into
  // the user's shared folders.
  if (context.config.identifier.empty()) throw std::runtime_error("the identifier is not set");
  return std::unique_ptr<App>(new App(std::move(*this), std::move(context)));
}

// ---------------------------------------------------------------- App

namespace {
struct ExtSettings {
  std::string dir;
  GVariant* data;
  std::function<GVariant*()> make;  // once, for the first web process
};
// WebKit emits this signal before it starts a web process, so it can run many times for one
// context. Each run sets the directory and the data again.
void on_init_extensions(WebKitWebContext* ctx, gpointer p) {
  auto* s = static_cast<ExtSettings*>(p);
  if (s->make) {
    // The exchange empties make before calling it, so later processes reuse the data of the first
    // call. If it returns null, they get none.
    if (GVariant* made = std::exchange(s->make, nullptr)()) s->data = g_variant_ref_sink(made);
  }
  if (!s->dir.empty()) webkit_web_context_set_web_extensions_directory(ctx, s->dir.c_str());
  if (s->data) webkit_web_context_set_web_extensions_initialization_user_data(ctx, s->data);
}
// GLib calls this when the signal connection goes away, which is when the settings and their
// variant reference are released.
void free_ext(gpointer p, GClosure*) {
  auto* s = static_cast<ExtSettings*>(p);
  if (s->data) g_variant_unref(s->data);
  delete s;
}
}  // namespace

App::App(Builder&& b, Context&& ctx)
    : ctx_(std::move(ctx)),
      key_(std::move(b.key_)),
      plugins_(builtin_plugins()),
      menu_builder_(std::move(b.menu_builder_)),
      menu_listeners_(std::move(b.menu_listeners_)),
      setup_(std::move(b.setup_)),
      automation_(b.automation_),
      automation_more_(std::move(b.automation_more_)),
      alive_(std::make_shared<bool>(true)) {
  // With the identifier "com.vavediv.trader" the data goes to that folder under the user's data
  // directory. With a data directory of "/tmp/t" the base is "/tmp/t" and the cache
  // "/tmp/t/cache".
  std::string base = b.data_dir_.empty()
                         ? std::string(g_get_user_data_dir()) + "/" + ctx_.config.identifier
                         : b.data_dir_;
  std::string cache = b.data_dir_.empty()
                          ? std::string(g_get_user_cache_dir()) + "/" + ctx_.config.identifier
                          : b.data_dir_ + "/cache";
  WebKitWebsiteDataManager* mgr = WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                   "base-cache-directory", cache.c_str(), nullptr));
  web_context_ = webkit_web_context_new_with_website_data_manager(mgr);
  // The web context holds its own reference to the manager, so this one can go.
  g_object_unref(mgr);
  // Without a memory cache a module the page preloads is fetched a second
  // time when it is imported, on the way to the first screen.
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
  // Without this the engine reports the C locale as the language "C", which pages' Intl refuses.
  {
    const std::vector<std::string> langs = platform::preferred_languages();
    // Holds bare pointers into langs, so langs must live until the call below; the null marks the
    // end of the list.
    std::vector<const char*> list;
    for (const auto& l : langs) list.push_back(l.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(web_context_, list.data());
  }
  // WebKit accepts this only before the first web process starts, so it belongs here and not in
  // start.
  if (b.sandbox_) webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  if (!b.ext_dir_.empty() || b.ext_data_ || b.ext_make_) {
    if (!b.ext_dir_.empty()) webkit_web_context_set_web_extensions_directory(web_context_, b.ext_dir_.c_str());
    auto* s = new ExtSettings{b.ext_dir_, b.ext_data_, std::move(b.ext_make_)};
    // The variant reference now belongs to s, and free_ext drops it.
    b.ext_data_ = nullptr;
    g_signal_connect_data(web_context_, "initialize-web-extensions", G_CALLBACK(on_init_extensions),
                          s, free_ext, GConnectFlags(0));
  }

  // Has to precede the first view, since the windows load their pages through this scheme.
  register_app_scheme(web_context_, ctx_.resources);
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(&App::automation_started), this);
  }
  // Worked out once for the process and applied to each window's settings in open_window.
  acceleration_ = static_cast<int>(process_acceleration(ctx_.config.hardware_acceleration).policy);

  if (!ctx_.icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, ctx_.icon_png.data(), ctx_.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      // The loader owns this pixbuf, so it has to be used before the loader is released.
      if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pb);
    }
    g_object_unref(loader);
  }

  // The built-in groups come first, the host's own commands last.
  for (auto& p : b.plugins_) plugins_.push_back(std::move(p));
  // Stored as one more plugin, so that dispatch needs no second path for it.
  if (b.handler_) plugins_.push_back(std::make_unique<HostCommands>(std::move(b.handler_)));
  // Each plugin is initialised before any page script is asked for, so a script may depend on what
  // init set up. At this point the web context exists, but there is no menu and no window yet.
  for (auto& p : plugins_) {
    const json* cfg = nullptr;
    auto it = ctx_.config.plugins.find(p->name());
    // Static, so a plugin without a section gets a reference to a null value that outlives this
    // constructor.
    static const json null_cfg;
    cfg = it != ctx_.config.plugins.end() ? &*it : &null_cfg;
    p->init(*this, *cfg);
  }
  for (auto& p : plugins_) {
    std::string body = p->page_script(*this);
    // Joined once here; each window's start script then carries the same text.
    if (!body.empty()) plugin_scripts_ += wrap_plugin_script(p->name(), body);
  }
}

App::~App() {
  *alive_ = false;
  // Emptying windows_ first means a lookup made during the teardown finds no window that is half
  // gone.
  auto wins = std::move(windows_);
  for (auto& w : wins) {
    // Without this, destroying the widget would call window_destroyed in the middle of the
    // destructor.
    g_signal_handlers_disconnect_by_data(w->window_, w.get());
    if (w->ucm_) g_signal_handlers_disconnect_by_data(w->ucm_, w.get());
    gtk_widget_destroy(GTK_WIDGET(w->window_));
    if (w->ucm_) g_object_unref(w->ucm_);
  }
  // Comes after the windows, whose views were made with this context.
  if (web_context_) g_object_unref(web_context_);
}

// Returns the first match, so a built-in plugin hides a later one of the same name here, though
// dispatch may still ask both.
Plugin* App::plugin(std::string_view name) const {
  for (auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

std::string App::page_script(const Window& w) const {
  return build_page_script(key_, w.label(), plugin_scripts_);
}

Window* App::find_window(std::string_view label) const {
  for (auto& w : windows_)
    if (w->label_ == label) return w.get();
  return nullptr;
}

// The pointers are borrowed: one is valid only until its window closes, so don't keep them across
// turns of the main loop.
std::vector<Window*> App::windows() const {
  std::vector<Window*> out;
  for (auto& w : windows_) out.push_back(w.get());
  return out;
}

namespace {
struct MessageCtx {
  App* app;
  Window* window;
};
}  // namespace

Window* App::create_window(const WindowConfig& cfg, std::string* error) {
  return open_window(cfg, error, false);
}

void App::automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* app = static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->config().product_name.c_str());
  // Parts that are missing stay 0: "1.5.2" gives 1, 5, 2 and "2.1" gives 2, 1, 0.
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app->config().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  using CreateView = WebKitWebView* (*)(WebKitAutomationSession*, gpointer);
  CreateView create = [](WebKitAutomationSession*, gpointer d) { return static_cast<App*>(d)->automation_view(); };
  g_signal_connect(session, "create-web-view", G_CALLBACK(create), app);
}

// Returning null refuses the driver a view. That happens when no window is configured, when the
// label is taken and no prefix for more was set, or when open_window fails.
WebKitWebView* App::automation_view() {
  if (ctx_.config.windows.empty()) return nullptr;
  // The driver's first window is the first configured one; a window it asks for
  // after that is another of the same kind, as a browser's new tab is.
  WindowConfig cfg = ctx_.config.windows.front();
  if (find_window(cfg.label) && automation_more_.empty()) return nullptr;
  // With the prefix "window_" and the first label taken, this tries "window_2", then "window_3",
  // until one is free. The prefix must itself be made of valid label characters, or open_window
  // refuses the result.
  for (int n = 2; find_window(cfg.label); ++n) cfg.label = automation_more_ + std::to_string(n);
  std::string err;
  Window* w = open_window(cfg, &err, true);
  if (!w) g_printerr("automation: %s\n", err.c_str());
  return w ? w->view_ : nullptr;
}

// Builds a window in one go. Both checks that can refuse it come before any widget is made, so a
// failure leaves nothing to undo.
Window* App::open_window(const WindowConfig& cfg, std::string* error, bool driver_view) {
  auto fail = [&](std::string msg) -> Window* {
    if (error) *error = std::move(msg);
    return nullptr;
  };
  // Labels must be valid and unique because capabilities, events and find_window know a window
  // only by its label.
  if (!valid_label(cfg.label))
    return fail("Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  if (find_window(cfg.label)) return fail("a window with label `" + cfg.label + "` already exists");

  auto owned = std::unique_ptr<Window>(new Window(*this, cfg.label));
  Window* w = owned.get();
  w->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window_, cfg.title.c_str());
  // Adding 0.5 before the cast rounds to the nearest pixel: 800.4 gives 800 and 800.6 gives 801.
  gtk_window_set_default_size(w->window_, static_cast<int>(cfg.width + 0.5),
                              static_cast<int>(cfg.height + 0.5));
  gtk_window_set_resizable(w->window_, cfg.resizable);
  if (cfg.min_size) {
    GdkGeometry geom{};
    geom.min_width = static_cast<int>(cfg.min_size->first + 0.5);
    geom.min_height = static_cast<int>(cfg.min_size->second + 0.5);
    gtk_window_set_geometry_hints(w->window_, nullptr, &geom, GDK_HINT_MIN_SIZE);
  }
  if (cfg.center) gtk_window_set_position(w->window_, GTK_WIN_POS_CENTER);

  // The window keeps this reference besides the view's own; window_destroyed or the App destructor
  // drops it.
  w->ucm_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(w->ucm_, kChannel, nullptr);
  g_signal_connect(w->ucm_, "script-message-with-reply-received::__trader_ipc",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) -> gboolean {
                     auto* win = static_cast<Window*>(data);
                     win->app().on_message(win, value, reply);
                     return TRUE;
                   }),
                   w);
  // The script is built from the invoke key and this window's label, so it cannot be shared
  // between windows.
  std::string script = page_script(*w);
  // Limits the script to the app's own origin. Together with top-frame injection, this keeps it
  // out of embedded frames and pages from elsewhere.
  const char* allow[] = {"trader://localhost/*", nullptr};
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow,
                                                nullptr);
  webkit_user_content_manager_add_script(w->ucm_, us);
  webkit_user_script_unref(us);

  // The context and the content manager can be set only while the view is constructed, hence
  // g_object_new with properties.
  w->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                          "user-content-manager", w->ucm_, "is-controlled-by-automation",
                                          automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (auto a = static_cast<Acceleration>(acceleration_); a != Acceleration::Default)
    webkit_settings_set_hardware_acceleration_policy(
        settings, a == Acceleration::Never ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                           : WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  // Installed before the first load, so that the policy covers that load too.
  apply_navigation_policy(w->view_);
  g_signal_connect(w->view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer data) {
                     // A new document starts with no listeners.
                     if (ev == WEBKIT_LOAD_COMMITTED) static_cast<Window*>(data)->listening_.clear();
                   }),
                   w);
  g_signal_connect(w->view_, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason r, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     g_printerr("web process of window %s ended (%d)\n", win->label().c_str(), int(r));
                     // The page's listeners died with its process; without this, emit would go on
                     // sending events to it.
                     win->listening_.clear();
                   }),
                   w);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed before the view, which puts the menu bar above the page.
  attach_menu(w, box);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window_), box);

  g_signal_connect(w->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->app().window_destroyed(win);
                   }),
                   w);
  // From here windows_ owns the window, and w is a borrowed pointer.
  windows_.push_back(std::move(owned));
  // Under a driver every view is driven (the windows the app opens too, so the
  // driver sees them); the one made for the driver loads what it asks for, and nothing before.
  if (!driver_view) {
    // The path for warm_page is this URL with kOrigin cut off by length, so app_url must return
    // one that starts with kOrigin.
    const std::string url = app_url(cfg.url);
    webkit_web_view_load_uri(w->view_, url.c_str());
    // Its web process takes a while to start: what the page needs first is made ready meanwhile.
    if (ctx_.resources) {
      warm_page(*ctx_.resources, std::string_view(url).substr(kOrigin.size()));
      warm_table(*ctx_.resources);
    }
  }
  gtk_widget_show_all(GTK_WIDGET(w->window_));
  gtk_widget_grab_focus(GTK_WIDGET(w->view_));
  return w;
}

void App::window_destroyed(Window* w) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != w) continue;
    // Taken out of the list first, so the label is free again and lookups no longer find the
    // window. The object itself dies at the end of this block.
    std::unique_ptr<Window> owned = std::move(*it);
    windows_.erase(it);
    if (owned->ucm_) {
      g_signal_handlers_disconnect_by_data(owned->ucm_, owned.get());
      g_object_unref(owned->ucm_);
      owned->ucm_ = nullptr;
    }
    break;
  }
  // Closing the last window ends the application. Clearing the flag first keeps a later exit from
  // quitting the loop a second time.
  if (windows_.empty() && loop_running_) {
    loop_running_ = false;
    gtk_main_quit();
  }
}

// Only asks GTK to close; the Window object lives on until the "destroy" signal reaches
// window_destroyed.
void Window::close() { gtk_window_close(window_); }

void Window::present() {
  gtk_window_present(window_);
  // Moves the keyboard focus into the page, so that keys go there at once.
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

// ---------------------------------------------------------------- command channel

void App::on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Made before any check, so that each refusal below reaches the page as a rejected promise.
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_object(value)) return responder->reject("malformed command message");
  std::string key = prop_string(value, "key");
  std::string cmd = prop_string(value, "cmd");
  std::string args_text = prop_string(value, "args");
  // Only the app's own pages hold the key; anything else is refused before any lookup.
  const char* uri = webkit_web_view_get_uri(w->view_);
  // Both tests must pass: the key from the start script, and a view that is showing an app page at
  // this moment.
  if (!keys_equal(key, key_) || !uri || !is_app_uri(uri))
    return responder->reject("Command " + cmd + " refused: not called by the application");
  // Parses without exceptions; bad text comes back as discarded. A missing "args" reads as "" and
  // is refused too, so a command without arguments must still send "{}".
  json args = json::parse(args_text, nullptr, false);
  if (args.is_discarded() || !args.is_object())
    return responder->reject("invalid args for command `" + cmd + "`: not a JSON object");
  Invoke call{*this, w->label_, cmd, std::move(args), responder};
  dispatch(call);
}

// One path for every command, each checked against the capabilities:
// "plugin:<name>|<command>" to the plugins of that name in order, the
// built-in ones first; a bare name to the host's own commands.
void App::dispatch(Invoke& call) {
  const std::string& cmd = call.command;
  std::string_view plugin, command = cmd;
  if (cmd.rfind("plugin:", 0) == 0) {
    auto bar = cmd.find('|');
    if (bar == std::string::npos) return call.responder->reject("Command " + cmd + " not found");
    // 7 is the length of "plugin:". In "plugin:dialog|open" the bar is at 13, so the name is the 6
    // characters "dialog" and the command is "open". Both views point into call.command, which
    // must not change while they are in use.
    plugin = std::string_view(cmd).substr(7, bar - 7);
    command = std::string_view(cmd).substr(bar + 1);
    if (!ctx_.acl.allowed(cmd, call.label, true)) return call.responder->reject(Acl::refusal(cmd));
    // The host's own commands answer to bare names only.
    if (plugin.empty()) return call.responder->reject("Command " + cmd + " not found");
  } else if (!ctx_.acl.allowed(cmd, call.label, true)) {
    // The host's own commands pass the same check; one the grant does not know does not exist.
    return call.responder->reject(ctx_.acl.grants(cmd) ? Acl::refusal(cmd) : "Command " + cmd + " not found");
  }
  // A handler that returns false passes the call on, so it must not have answered it. If none
  // takes the call, it is rejected as not found.
  for (auto& p : plugins_)
    if (p->name() == plugin && p->handle(call, command)) return;
  call.responder->reject("Command " + cmd + " not found");
}

// ---------------------------------------------------------------- events

namespace {
// Name and payload travel as the function arguments e and p, not as part of the script text, so
// they need no quoting. No callback is given, so a failure in the page is not reported back.
void deliver(WebKitWebView* view, const std::string& event, const std::string& payload) {
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  g_variant_dict_insert(&dict, "e", "s", event.c_str());
  g_variant_dict_insert(&dict, "p", "s", payload.c_str());
  webkit_web_view_call_async_javascript_function(
      view, "if (window.__TRADER_EVENT_DISPATCH__) window.__TRADER_EVENT_DISPATCH__(e, p);", -1,
      g_variant_dict_end(&dict), nullptr, nullptr, nullptr, nullptr, nullptr);
}
}  // namespace

void App::emit(const std::string& event, const json& payload, const Window* except) {
  // Serialised once for all windows. The replace handler also guarantees valid UTF-8, which the
  // string variant in deliver requires.
  std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  // Windows that have not registered for the event are skipped, and so is the one passed as
  // except.
  for (auto& w : windows_)
    if (w.get() != except && w->listens(event)) deliver(w->view_, event, text);
}

void App::emit_to(const std::string& label, const std::string& event, const json& payload) {
  Window* w = find_window(label);
  // An unknown label or a window that does not listen is no error; the event is dropped.
  if (w && w->listens(event))
    deliver(w->view_, event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Lets another thread run work on the main thread. The App must still exist when post is called,
// but may be gone when the task's turn comes; then fn is dropped. This holds because the
// destructor clears the flag on the same thread that checks it.
void App::post(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  post_main([alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

// Nobody waits for the thread, so fn must own or keep alive what it uses. An exception that
// escapes it ends the process.
void App::spawn(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

// ---------------------------------------------------------------- menu

void App::menu_clicked(const std::string& id) {
  // Listeners run in the order they were added, and each gets every click; none can stop the next.
  for (auto& l : menu_listeners_) l(*this, id);
}

void App::attach_menu(Window* w, GtkWidget* box) {
  // Stays empty until start has built the menu, so a window opened by the setup step gets no bar.
  if (menu_.submenus.empty()) return;
  gtk_box_pack_start(GTK_BOX(box), build_menu_bar(*this, menu_, w->label_), FALSE, FALSE, 0);
}

// ---------------------------------------------------------------- run

bool App::start(std::string* error) {
  if (started_) return true;
  if (setup_) {
    std::string err;
    if (!setup_(*this, err)) {
      if (error) *error = err.empty() ? "the setup step failed" : err;
      return false;
    }
  }
  // menu_built_ is separate from started_, so a start repeated after a window failed does not
  // build the menu again.
  if (menu_builder_ && !menu_built_) {
    try {
      menu_ = menu_builder_(*this);
    } catch (const std::exception& e) {
      if (error) *error = e.what();
      return false;
    }
    menu_built_ = true;
  }
  for (const auto& wc : ctx_.config.windows) {
    // Under automation the configured windows are not opened here; automation_view makes them when
    // the driver asks.
    if (automation_) break;
    std::string err;
    if (!create_window(wc, &err)) {
      if (error) *error = err;
      return false;
    }
  }
  started_ = true;
  return true;
}

int App::run() {
  std::string err;
  // start reports failure as text; it becomes an exception here, which app::run turns into a fatal
  // message.
  if (!start(&err)) throw std::runtime_error(err);
  // With no window left to close, nothing would end the loop. Under automation it must run even
  // so, to wait for the driver.
  if (windows_.empty() && !automation_) return exit_code_;
  loop_running_ = true;
  gtk_main();
  // Covers a loop that was ended by a plain gtk_main_quit elsewhere, without going through exit.
  loop_running_ = false;
  return exit_code_;
}

// Before the loop runs this only records the code, which run returns later.
void App::exit(int code) {
  exit_code_ = code;
  if (loop_running_) {
    loop_running_ = false;
    gtk_main_quit();
  }
}

}  // namespace fw
