// Our small desktop web-view framework: builder, application, windows.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glib.h>

#include "fw/acl.hpp"
#include "fw/invoke.hpp"
#include "fw/menu.hpp"
#include "fw/plugin.hpp"
#include "fw/resources.hpp"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitAutomationSession WebKitAutomationSession;

namespace fw {

inline constexpr std::string_view kScheme = "trader";
inline constexpr std::string_view kOrigin = "trader://localhost";

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // in-app path
  std::string title;
  double width = 800, height = 600;
  std::optional<std::pair<double, double>> min_size;
  bool center = false;
  bool resizable = true;
};

struct PackageInfo {
  std::string name, version, authors, description, package_name;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created at start
  json plugins = json::object();      // plugin name -> configuration object
  // "auto" (or empty): GL only on a real GPU; "never" or "always" force it.
  std::string hardware_acceleration;
};

struct Context {
  Config config;
  PackageInfo package;
  std::vector<std::uint8_t> icon_png;  // default window icon
  const ResourceTable* resources = nullptr;
  Acl acl;
};

class App;
class Window;

using CommandHandler = std::function<bool(Invoke&)>;  // false: not this handler's command
using MenuBuilder = std::function<Menu(App&)>;        // throws on failure
using MenuListener = std::function<void(App&, const std::string& id)>;
using SetupStep = std::function<bool(App&, std::string& error)>;

class Builder {
 public:
  Builder();  // draws this launch's invoke key
  Builder& plugin(std::unique_ptr<Plugin> p);
  Builder& menu(MenuBuilder b);
  Builder& on_menu_event(MenuListener l);
  Builder& invoke_handler(CommandHandler h);
  Builder& setup(SetupStep s);
  // Web-process extensions: directory and initialization user data (floating refs are sunk).
  Builder& web_extensions(std::string directory, GVariant* user_data);
  // The same with the user data made when the first web process starts, so
  // that what making it takes runs while the rest of start-up does.
  Builder& web_extensions(std::string directory, std::function<GVariant*()> make_user_data);
  Builder& sandbox(bool enabled);
  // Base directory for website data; default $XDG_DATA_HOME/<identifier>.
  Builder& data_directory(std::string dir);
  // For tests only: a WebDriver session may drive the app. Its views then come
  // from the driver, so the configured windows are not opened at start; the
  // first view the driver asks for is the first configured window. One it asks
  // for after that is another of the same kind, labelled `more_windows` and a
  // number (none when that is empty).
  Builder& automation(bool allowed, std::string more_windows = {});

  // Needs gtk initialised. Throws std::runtime_error when the application cannot be built.
  std::unique_ptr<App> build(Context context);

 private:
  friend class App;
  std::string key_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  MenuBuilder menu_builder_;
  std::vector<MenuListener> menu_listeners_;
  CommandHandler handler_;
  SetupStep setup_;
  std::string ext_dir_;
  GVariant* ext_data_ = nullptr;
  std::function<GVariant*()> ext_make_;
  bool sandbox_ = false;
  std::string data_dir_;
  bool automation_ = false;
  std::string automation_more_;
};

class Window {
 public:
  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  App& app() const { return app_; }
  void close();    // a close request, as the title bar's button makes
  void present();  // front and keyboard focus
  std::string title() const;

  // Global events the page listens to; a new document starts with none.
  void listen(const std::string& event) { listening_.insert(event); }
  void unlisten(const std::string& event) { listening_.erase(event); }
  bool listens(const std::string& event) const { return listening_.count(event) > 0; }

 private:
  friend class App;
  Window(App& app, std::string label) : app_(app), label_(std::move(label)) {}
  App& app_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  std::set<std::string> listening_;  // events the page listens to
};

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  const Config& config() const { return ctx_.config; }
  const Context& context() const { return ctx_; }
  WebKitWebContext* web_context() const { return web_context_; }

  // Main thread only. Returns null and sets *error on failure.
  Window* create_window(const WindowConfig& cfg, std::string* error);
  Window* find_window(std::string_view label) const;
  std::vector<Window*> windows() const;

  // Global events: to every view that listens, except `except` (a window label).
  void emit(const std::string& event, const json& payload, const Window* except = nullptr);
  void emit_to(const std::string& label, const std::string& event, const json& payload);

  // Runs `fn` on the main thread (from any thread).
  void post(std::function<void()> fn);
  // Runs `fn` on a worker thread.
  void spawn(std::function<void()> fn);

  Plugin* plugin(std::string_view name) const;
  const Menu& menu() const { return menu_; }
  void menu_clicked(const std::string& id);  // the global menu listeners

  // Runs setup, builds the menu and opens the configured windows (once).
  bool start(std::string* error);
  // start() + the event loop until the last window closes or exit(). Returns the exit code.
  int run();
  void exit(int code = 0);
  bool running() const { return loop_running_; }
  void request_restart() { restart_ = true; }
  bool restart_requested() const { return restart_; }

 private:
  friend class Builder;
  friend struct AppAccess;
  explicit App(Builder&& b, Context&& ctx);

  void on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
  void dispatch(Invoke& call);
  std::string page_script(const Window& w) const;
  void window_destroyed(Window* w);
  void attach_menu(Window* w, GtkWidget* box);
  Window* open_window(const WindowConfig& cfg, std::string* error, bool driver_view);
  WebKitWebView* automation_view();
  static void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app);

  Context ctx_;
  std::string key_;
  // The built-in groups, the registered plugins, the host's own commands.
  std::vector<std::unique_ptr<Plugin>> plugins_;
  MenuBuilder menu_builder_;
  std::vector<MenuListener> menu_listeners_;
  SetupStep setup_;
  Menu menu_;
  bool menu_built_ = false;
  bool started_ = false;
  WebKitWebContext* web_context_ = nullptr;
  int acceleration_ = 0;  // fw::Acceleration
  bool automation_ = false;
  std::string automation_more_;
  std::vector<std::unique_ptr<Window>> windows_;
  bool loop_running_ = false;
  bool restart_ = false;
  int exit_code_ = 0;
  std::string plugin_scripts_;
  std::shared_ptr<bool> alive_;
};

// Is this a label windows may carry: letters, digits, "-", "/", ":", "_"?
bool valid_label(std::string_view label);
// Resolves an in-app path against the app origin ("index.html" -> "trader://localhost/index.html").
std::string app_url(std::string_view path);
// Does this URI belong to the app origin?
bool is_app_uri(std::string_view uri);
// Constant-time equality of two texts (length may leak).
bool keys_equal(std::string_view a, std::string_view b);

}  // namespace fw
