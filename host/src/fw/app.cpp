#include "fw/app.hpp"

#include <atomic>
#include <stdexcept>
#include <thread>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "fw/page_api.hpp"
#include "platform/open_url.hpp"

namespace fw {

std::string new_invoke_key();  // util.cpp

namespace {

constexpr const char* kChannel = "__trader_ipc";
constexpr std::size_t kInlineDecompressLimit = 64 * 1024;  // compressed; larger ones go to a worker

void run_boxed(gpointer data) { (*static_cast<std::function<void()>*>(data))(); }
gboolean idle_once(gpointer data) {
  run_boxed(data);
  return G_SOURCE_REMOVE;
}
void delete_boxed(gpointer data) { delete static_cast<std::function<void()>*>(data); }

void post_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, idle_once, new std::function<void()>(std::move(fn)),
                  delete_boxed);
}

// Answers through a script-message reply; the page sees a promise settle.
class ReplyResponder final : public Responder {
 public:
  ReplyResponder(WebKitScriptMessageReply* reply, JSCContext* ctx)
      : reply_(webkit_script_message_reply_ref(reply)), ctx_(JSC_CONTEXT(g_object_ref(ctx))) {}
  ~ReplyResponder() override {
    if (!done_.exchange(true)) finish(false, "the command ended without an answer");
    else release();
  }
  void resolve(json value) override {
    if (done_.exchange(true)) return;
    finish(true, value.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  void reject(std::string message) override {
    if (done_.exchange(true)) return;
    finish(false, std::move(message));
  }

 private:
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

void finish_with_error(WebKitURISchemeRequest* req, const char* msg) {
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, msg);
  webkit_uri_scheme_request_finish_error(req, err);
  g_error_free(err);
}

void finish_served(WebKitURISchemeRequest* req, Served s) {
  auto* holder = new std::vector<std::uint8_t>(std::move(s.bytes));
  GBytes* bytes = g_bytes_new_with_free_func(
      holder->data(), holder->size(),
      [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* resp =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  webkit_uri_scheme_response_set_content_type(resp, s.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Content-Type in the header map too: fetch and instantiateStreaming read it from there.
  soup_message_headers_append(headers, "Content-Type", s.content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", std::string(kOrigin).c_str());
  webkit_uri_scheme_response_set_http_headers(resp, headers);
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  const ResourceTable* table = static_cast<const ResourceTable*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr);
  // Only the app origin itself: no user part, no port.
  bool ours = parsed && g_strcmp0(g_uri_get_host(parsed), "localhost") == 0 && g_uri_get_port(parsed) == -1 &&
              !g_uri_get_userinfo(parsed);
  std::string path = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  if (!ours || !table) return finish_with_error(req, "not found");
  const Resource* r = resolve_resource(*table, path);
  if (!r) return finish_with_error(req, "not found");
  if (r->size <= kInlineDecompressLimit) {
    auto s = serve(*table, path);
    if (!s) return finish_with_error(req, "resource could not be decompressed");
    return finish_served(req, std::move(*s));
  }
  g_object_ref(req);
  std::thread([req, table, path] {
    auto s = serve(*table, path);
    auto* boxed = new std::optional<Served>(std::move(s));
    post_main([req, boxed] {
      if (*boxed) finish_served(req, std::move(**boxed));
      else finish_with_error(req, "resource could not be decompressed");
      delete boxed;
      g_object_unref(req);
    });
  }).detach();
}

bool is_http(std::string_view uri) {
  return uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  std::string uri = webkit_uri_request_get_uri(request);
  // Only a followed link goes to the browser; script-driven navigations are just refused.
  bool user = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (is_http(uri) && user) platform::open_url(uri);
    return TRUE;
  }
  if (is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc" ||
      uri.rfind("blob:" + std::string(kOrigin) + "/", 0) == 0) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else leaves the app: dropped files, remote pages, other schemes.
  webkit_policy_decision_ignore(decision);
  if (is_http(uri) && user) platform::open_url(uri);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void editing(Window* w, const char* command) {
  webkit_web_view_execute_editing_command(w->web_view(), command);
}

}  // namespace

// ---------------------------------------------------------------- Builder

Builder::Builder() : key_(new_invoke_key()) {}

Builder& Builder::plugin(std::unique_ptr<Plugin> p) {
  plugins_.push_back(std::move(p));
  return *this;
}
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
  ext_data_ = user_data ? g_variant_ref_sink(user_data) : nullptr;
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
  if (context.config.identifier.empty()) throw std::runtime_error("the identifier is not set");
  return std::unique_ptr<App>(new App(std::move(*this), std::move(context)));
}

// ---------------------------------------------------------------- App

namespace {
struct ExtSettings {
  std::string dir;
  GVariant* data;
};
void on_init_extensions(WebKitWebContext* ctx, gpointer p) {
  auto* s = static_cast<ExtSettings*>(p);
  if (!s->dir.empty()) webkit_web_context_set_web_extensions_directory(ctx, s->dir.c_str());
  if (s->data) webkit_web_context_set_web_extensions_initialization_user_data(ctx, s->data);
}
void free_ext(gpointer p, GClosure*) {
  auto* s = static_cast<ExtSettings*>(p);
  if (s->data) g_variant_unref(s->data);
  delete s;
}
}  // namespace

App::App(Builder&& b, Context&& ctx)
    : ctx_(std::move(ctx)),
      key_(std::move(b.key_)),
      plugins_(std::move(b.plugins_)),
      menu_builder_(std::move(b.menu_builder_)),
      menu_listeners_(std::move(b.menu_listeners_)),
      handler_(std::move(b.handler_)),
      setup_(std::move(b.setup_)),
      alive_(std::make_shared<bool>(true)) {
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
  g_object_unref(mgr);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (b.sandbox_) webkit_web_context_set_sandbox_enabled(web_context_, TRUE);
  if (!b.ext_dir_.empty() || b.ext_data_) {
    if (!b.ext_dir_.empty()) webkit_web_context_set_web_extensions_directory(web_context_, b.ext_dir_.c_str());
    auto* s = new ExtSettings{b.ext_dir_, b.ext_data_};
    b.ext_data_ = nullptr;
    g_signal_connect_data(web_context_, "initialize-web-extensions", G_CALLBACK(on_init_extensions),
                          s, free_ext, GConnectFlags(0));
  }

  webkit_web_context_register_uri_scheme(web_context_, std::string(kScheme).c_str(), on_scheme_request,
                                         const_cast<ResourceTable*>(ctx_.resources), nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(web_context_);
  webkit_security_manager_register_uri_scheme_as_secure(sec, std::string(kScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, std::string(kScheme).c_str());

  if (!ctx_.icon_png.empty()) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, ctx_.icon_png.data(), ctx_.icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pb);
    }
    g_object_unref(loader);
  }

  for (auto& p : plugins_) {
    const json* cfg = nullptr;
    auto it = ctx_.config.plugins.find(p->name());
    static const json null_cfg;
    cfg = it != ctx_.config.plugins.end() ? &*it : &null_cfg;
    p->init(*this, *cfg);
  }
  for (auto& p : plugins_) {
    std::string body = p->page_script(*this);
    if (!body.empty()) plugin_scripts_ += wrap_plugin_script(p->name(), body);
  }
}

App::~App() {
  *alive_ = false;
  auto wins = std::move(windows_);
  for (auto& w : wins) {
    g_signal_handlers_disconnect_by_data(w->window_, w.get());
    if (w->ucm_) g_signal_handlers_disconnect_by_data(w->ucm_, w.get());
    gtk_widget_destroy(GTK_WIDGET(w->window_));
    if (w->ucm_) g_object_unref(w->ucm_);
  }
  if (web_context_) g_object_unref(web_context_);
}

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
  auto fail = [&](std::string msg) -> Window* {
    if (error) *error = std::move(msg);
    return nullptr;
  };
  if (!valid_label(cfg.label))
    return fail("Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.");
  if (find_window(cfg.label)) return fail("a window with label `" + cfg.label + "` already exists");

  auto owned = std::unique_ptr<Window>(new Window(*this, cfg.label));
  Window* w = owned.get();
  w->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window_, cfg.title.c_str());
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
  std::string script = page_script(*w);
  const char* allow[] = {"trader://localhost/*", nullptr};
  WebKitUserScript* us = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow,
                                                nullptr);
  webkit_user_content_manager_add_script(w->ucm_, us);
  webkit_user_script_unref(us);

  w->view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_,
                                          "user-content-manager", w->ucm_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(w->view_, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(w->view_, "create", G_CALLBACK(on_create), w);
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
                     win->listening_.clear();
                   }),
                   w);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  attach_menu(w, box);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(w->window_), box);

  g_signal_connect(w->window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                     auto* win = static_cast<Window*>(data);
                     win->app().window_destroyed(win);
                   }),
                   w);
  windows_.push_back(std::move(owned));
  webkit_web_view_load_uri(w->view_, app_url(cfg.url).c_str());
  gtk_widget_show_all(GTK_WIDGET(w->window_));
  gtk_widget_grab_focus(GTK_WIDGET(w->view_));
  return w;
}

void App::window_destroyed(Window* w) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->get() != w) continue;
    std::unique_ptr<Window> owned = std::move(*it);
    windows_.erase(it);
    if (owned->ucm_) {
      g_signal_handlers_disconnect_by_data(owned->ucm_, owned.get());
      g_object_unref(owned->ucm_);
      owned->ucm_ = nullptr;
    }
    break;
  }
  if (windows_.empty() && loop_running_) {
    loop_running_ = false;
    gtk_main_quit();
  }
}

void Window::close() { gtk_window_close(window_); }

void Window::present() {
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

std::string Window::title() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

// ---------------------------------------------------------------- command channel

void App::on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto responder = std::make_shared<ReplyResponder>(reply, jsc_value_get_context(value));
  if (!jsc_value_is_object(value)) return responder->reject("malformed command message");
  std::string key = prop_string(value, "key");
  std::string cmd = prop_string(value, "cmd");
  std::string args_text = prop_string(value, "args");
  // Only the app's own pages hold the key; anything else is refused before any lookup.
  const char* uri = webkit_web_view_get_uri(w->view_);
  if (!keys_equal(key, key_) || !uri || !is_app_uri(uri))
    return responder->reject("Command " + cmd + " refused: not called by the application");
  json args = json::parse(args_text, nullptr, false);
  if (args.is_discarded() || !args.is_object())
    return responder->reject("invalid args for command `" + cmd + "`: not a JSON object");
  Invoke call{*this, w->label_, cmd, std::move(args), responder};
  dispatch(call);
}

void App::dispatch(Invoke& call) {
  const std::string& cmd = call.command;
  if (cmd.rfind("plugin:", 0) == 0) {
    auto bar = cmd.find('|');
    if (bar == std::string::npos) return call.responder->reject("Command " + cmd + " not found");
    std::string_view plugin = std::string_view(cmd).substr(7, bar - 7);
    std::string_view command = std::string_view(cmd).substr(bar + 1);
    if (!ctx_.acl.allowed(cmd, call.label, true)) return call.responder->reject(Acl::refusal(cmd));
    if (handle_core(call, plugin, command)) return;
    if (Plugin* p = this->plugin(plugin))
      if (p->handle(call, command)) return;
    return call.responder->reject("Command " + cmd + " not found");
  }
  if (handler_ && handler_(call)) return;
  call.responder->reject("Command " + cmd + " not found");
}

namespace {
bool valid_event_name(std::string_view e) { return valid_label(e); }
}  // namespace

bool App::handle_core(Invoke& call, std::string_view plugin, std::string_view command) {
  Window* w = find_window(call.label);
  auto& r = call.responder;
  if (plugin == "app") {
    if (command == "name") return r->resolve(ctx_.config.product_name), true;
    if (command == "version") return r->resolve(ctx_.config.version), true;
    if (command == "identifier") return r->resolve(ctx_.config.identifier), true;
    return false;
  }
  if (plugin == "event") {
    std::string event;
    if (command == "listen" || command == "unlisten") {
      if (!read_arg(call, "event", event)) return true;
      if (!valid_event_name(event)) return r->reject("invalid event name"), true;
      if (w) {
        if (command == "listen") w->listening_.insert(event);
        else w->listening_.erase(event);
      }
      return r->resolve(nullptr), true;
    }
    if (command == "emit" || command == "emit_to") {
      std::string target;
      if (command == "emit_to" && !read_arg(call, "target", target)) return true;
      if (!read_arg(call, "event", event)) return true;
      if (!valid_event_name(event)) return r->reject("invalid event name"), true;
      json payload = call.args.value("payload", json());
      if (command == "emit") emit(event, payload, w);
      else emit_to(target, event, payload);
      return r->resolve(nullptr), true;
    }
    return false;
  }
  if (plugin == "window" && w) {
    GtkWindow* gw = w->window_;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
    if (command == "close") {
      std::string label = w->label_;
      post([this, label] {
        if (Window* win = find_window(label)) win->close();
      });
      return r->resolve(nullptr), true;
    }
    if (command == "set_focus") return w->present(), r->resolve(nullptr), true;
    if (command == "is_focused") return r->resolve(bool(gtk_window_is_active(gw))), true;
    if (command == "title") return r->resolve(w->title()), true;
    if (command == "scale_factor") return r->resolve(scale), true;
    if (command == "is_maximized") return r->resolve(bool(gtk_window_is_maximized(gw))), true;
    if (command == "is_minimized") return r->resolve(bool(state & GDK_WINDOW_STATE_ICONIFIED)), true;
    if (command == "is_fullscreen") return r->resolve(bool(state & GDK_WINDOW_STATE_FULLSCREEN)), true;
    if (command == "is_visible") return r->resolve(bool(gtk_widget_get_visible(GTK_WIDGET(gw)))), true;
    if (command == "is_resizable") return r->resolve(bool(gtk_window_get_resizable(gw))), true;
    if (command == "is_decorated") return r->resolve(bool(gtk_window_get_decorated(gw))), true;
    if (command == "inner_size" || command == "outer_size") {
      int width = 0, height = 0;
      gtk_window_get_size(gw, &width, &height);
      return r->resolve(json{{"width", width * scale}, {"height", height * scale}}), true;
    }
    if (command == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
      else gtk_window_maximize(gw);
      return r->resolve(nullptr), true;
    }
    return false;
  }
  return false;
}

// ---------------------------------------------------------------- events

namespace {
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
  std::string text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
  for (auto& w : windows_)
    if (w.get() != except && w->listening_.count(event)) deliver(w->view_, event, text);
}

void App::emit_to(const std::string& label, const std::string& event, const json& payload) {
  Window* w = find_window(label);
  if (w && w->listening_.count(event))
    deliver(w->view_, event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void App::post(std::function<void()> fn) {
  std::weak_ptr<bool> alive = alive_;
  post_main([alive, fn = std::move(fn)] {
    if (auto a = alive.lock(); a && *a) fn();
  });
}

void App::spawn(std::function<void()> fn) { std::thread(std::move(fn)).detach(); }

// ---------------------------------------------------------------- menu

void App::menu_clicked(const std::string& id) {
  for (auto& l : menu_listeners_) l(*this, id);
}

void App::attach_menu(Window* w, GtkWidget* box) {
  if (menu_.submenus.empty()) return;
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& sub : menu_.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(sub.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : sub.items) {
      if (item.kind == MenuItem::Kind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      std::string label = item.text.empty() ? predefined_label(item.predefined) : item.text;
      GtkWidget* mi = item.kind == MenuItem::Kind::Custom ? gtk_menu_item_new_with_label(label.c_str())
                                                          : gtk_menu_item_new_with_mnemonic(label.c_str());
      gtk_widget_set_sensitive(mi, item.enabled);
      auto* boxed = new std::function<void()>();
      std::string label_of = w->label_;
      if (item.kind == MenuItem::Kind::Custom) {
        std::string id = item.id;
        *boxed = [this, id] { menu_clicked(id); };
      } else {
        Predefined p = item.predefined;
        *boxed = [this, label_of, p] {
          Window* win = find_window(label_of);
          if (!win) return;
          GtkWindow* gw = win->gtk_window();
          switch (p) {
            case Predefined::About: {
              GtkWidget* d = gtk_about_dialog_new();
              gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(d), config().product_name.c_str());
              gtk_window_set_transient_for(GTK_WINDOW(d), gw);
              gtk_dialog_run(GTK_DIALOG(d));
              gtk_widget_destroy(d);
              break;
            }
            // There is no dock to bring hidden windows back, so hiding minimises.
            case Predefined::Hide: gtk_window_iconify(gw); break;
            case Predefined::HideOthers:
              for (Window* o : windows())
                if (o != win) gtk_window_iconify(o->gtk_window());
              break;
            case Predefined::ShowAll:
              for (Window* o : windows()) {
                gtk_window_deiconify(o->gtk_window());
                gtk_window_present(o->gtk_window());
              }
              break;
            case Predefined::Quit: exit(0); break;
            case Predefined::CloseWindow: win->close(); break;
            case Predefined::Undo: editing(win, WEBKIT_EDITING_COMMAND_UNDO); break;
            case Predefined::Redo: editing(win, WEBKIT_EDITING_COMMAND_REDO); break;
            case Predefined::Cut: editing(win, WEBKIT_EDITING_COMMAND_CUT); break;
            case Predefined::Copy: editing(win, WEBKIT_EDITING_COMMAND_COPY); break;
            case Predefined::Paste: editing(win, WEBKIT_EDITING_COMMAND_PASTE); break;
            case Predefined::SelectAll: editing(win, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
            case Predefined::Fullscreen: {
              GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
              if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(gw);
              else gtk_window_fullscreen(gw);
              break;
            }
            case Predefined::Minimize: gtk_window_iconify(gw); break;
            case Predefined::Maximize:
              if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
              else gtk_window_maximize(gw);
              break;
          }
        };
      }
      g_signal_connect_data(mi, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                              // Run after the menu has closed.
                              auto fn = *static_cast<std::function<void()>*>(d);
                              post_main(std::move(fn));
                            }),
                            boxed, [](gpointer d, GClosure*) { delete static_cast<std::function<void()>*>(d); },
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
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
  if (!start(&err)) throw std::runtime_error(err);
  if (windows_.empty()) return exit_code_;
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_;
}

void App::exit(int code) {
  exit_code_ = code;
  if (loop_running_) {
    loop_running_ = false;
    gtk_main_quit();
  }
}

}  // namespace fw
