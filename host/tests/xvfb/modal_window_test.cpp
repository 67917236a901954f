// The rail's demo-account action in the product's own UI: a native modal window against a real
// trading server, which closes itself once the account is created.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "app/context.hpp"
#include "fw_testing.hpp"

#ifdef TRADING_SERVER_EXE
namespace {

using fwtest::run_js;
using nlohmann::json;

// A fresh trading server on a free port; the first line it prints is the port.
class TradingServer {
 public:
  TradingServer() {
    const char* argv[] = {TRADING_SERVER_EXE, "--port", "0", "--seed", "7", nullptr};
    gint out_fd = -1;
    GError* error = nullptr;
    // The server goes with the test process, also when a time-out kills it.
    auto with_parent = +[](gpointer) { prctl(PR_SET_PDEATHSIG, SIGTERM); };
    if (!g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, with_parent,
                                  nullptr, &pid_, nullptr, &out_fd, nullptr, &error)) {
      ADD_FAILURE() << error->message;
      g_error_free(error);
      return;
    }
    out_ = g_io_channel_unix_new(out_fd);
    g_io_channel_set_close_on_unref(out_, TRUE);
    gchar* line = nullptr;
    if (g_io_channel_read_line(out_, &line, nullptr, nullptr, nullptr) == G_IO_STATUS_NORMAL && line) {
      url_ = "http://127.0.0.1:" + std::string(g_strstrip(line));
    }
    g_free(line);
    // Keep draining its output so that it never blocks on a full pipe. The channel may already
    // hold more than the first line, so it is read through the channel, never the bare fd.
    g_io_channel_set_flags(out_, G_IO_FLAG_NONBLOCK, nullptr);
    watch_ = g_io_add_watch(out_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), +[](GIOChannel* ch, GIOCondition, gpointer) -> gboolean {
      gchar buf[4096];
      gsize n = 0;
      GIOStatus st;
      while ((st = g_io_channel_read_chars(ch, buf, sizeof buf, &n, nullptr)) == G_IO_STATUS_NORMAL && n > 0) {
      }
      return st == G_IO_STATUS_AGAIN || st == G_IO_STATUS_NORMAL;
    }, nullptr);
  }
  ~TradingServer() {
    if (watch_) g_source_remove(watch_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
    if (out_) g_io_channel_unref(out_);
  }
  const std::string& url() const { return url_; }

 private:
  GPid pid_ = 0;
  GIOChannel* out_ = nullptr;
  guint watch_ = 0;
  std::string url_;
};

// Polls page script until it answers something other than false or null; short single calls, so a
// call lost to a navigation only costs one round. The last answer, or "timed out".
std::string wait_in_page(WebKitWebView* view, const std::string& body, int ms = 30000) {
  const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    auto r = run_js(view, body, 3000);
    if (r && *r != "false" && *r != "null" && *r != "undefined" && !r->starts_with("error:")) return *r;
    fwtest::pump_for(100);
  }
  return "timed out";
}

TEST(ModalWindows, TheRailsDemoActionOpensAModalWindowThatClosesItself) {
  TradingServer server;
  ASSERT_FALSE(server.url().empty());

  fwtest::TempDir dir;
  auto app = fwtest::make_app(app::make_app_context(), dir.path);
  std::string err;
  ASSERT_TRUE(app->start(&err)) << err;
  fw::Window* main = app->find_window("main");
  ASSERT_NE(main, nullptr);
  ASSERT_TRUE(fwtest::wait_ready(main));

  // Sign in as the seeded trader and leave the session where the app reads it at start.
  const json server_url = server.url();
  auto signed_in = run_js(main->web_view(),
      "const server = " + server_url.dump() + ";"
      "const res = await fetch(server + '/app/auth/login', {method: 'POST',"
      "  headers: {'Content-Type': 'application/json', 'X-App-Variant': 'trader'},"
      "  body: JSON.stringify({login: '10001', password: 'demo123', meta: {application: 'trader'}})});"
      "const {data} = await res.json();"
      "localStorage.setItem('@trader/broker', JSON.stringify({brokers: [], activeBrokers: [],"
      "  selectedBroker: {uuid: 'local', name: 'Local', server}}));"
      "localStorage.setItem('@trader/auth', JSON.stringify({loggedUser: data.account,"
      "  token: __TRADER_VAULT__.seal('@trader/auth:token', data.token), roles: data.roles ?? [],"
      "  permissions: data.permissions ?? [], loggedWith: ''}));"
      "setTimeout(() => location.reload(), 0); return data.account.number;");
  ASSERT_TRUE(signed_in.has_value());
  ASSERT_EQ(*signed_in, "\"10001\"");
  ASSERT_EQ(wait_in_page(main->web_view(), "return !!document.querySelector('[data-rail-key=\"accounts\"]');", 60000), "true");

  // The accounts entry's actions, as a right click offers them.
  auto chosen = wait_in_page(main->web_view(),
      "const row = document.querySelector('[data-rail-key=\"accounts\"]');"
      "const item = [...document.querySelectorAll('[role=\"menuitem\"]')].find((e) => e.textContent.trim() === 'Crear cuenta demo');"
      "if (!item) { const r = row.getBoundingClientRect();"
      "  row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.x + 5, clientY: r.y + 5}));"
      "  return false; }"
      "item.click(); return true;");
  ASSERT_EQ(chosen, "true");

  fw::Window* modal = nullptr;
  ASSERT_TRUE(fwtest::pump_until([&] {
    for (auto* w : app->windows())
      if (w != main) modal = w;
    return modal != nullptr;
  }, 10000));
  const std::string label = modal->label();
  EXPECT_TRUE(std::regex_match(label, std::regex("modal_[0-9]+_[0-9a-z]{1,9}"))) << label;
  ASSERT_TRUE(fwtest::wait_ready(modal));
  EXPECT_EQ(*run_js(modal->web_view(), "return location.pathname + location.search;"), "\"/auth/demo?data=%7B%7D\"");
  int width = 0, height = 0;
  gtk_window_get_size(modal->gtk_window(), &width, &height);
  EXPECT_EQ(width, 700);
  EXPECT_EQ(height, 700);

  // The form loads the demo groups from the server, creates the account and shows its login.
  ASSERT_EQ(wait_in_page(modal->web_view(), "return !!document.querySelector('[data-testid=\"demo-form\"]');"), "true");
  run_js(modal->web_view(),
      "const set = (name, v) => { const el = document.querySelector(`input[name=\"${name}\"]`);"
      "  el.value = v; el.dispatchEvent(new Event('input', {bubbles: true})); };"
      "set('first_name', 'Nora'); set('last_name', 'Ventana'); set('master_password', 'master-9');"
      "set('investor_password', 'investor-9');"
      "document.querySelector('[data-testid=\"demo-form\"] button[type=\"submit\"]').click(); return true;");
  auto login = wait_in_page(modal->web_view(),
      "const el = document.querySelector('[data-testid=\"demo-result-login\"]'); return el && el.textContent.trim();");
  EXPECT_TRUE(std::regex_match(login, std::regex("\"[0-9]+\""))) << login;

  // "Connect Account" closes the modal window itself; the main window stays.
  run_js(modal->web_view(),
      "[...document.querySelectorAll('[data-testid=\"demo-result\"] button')]"
      ".find((b) => b.textContent.includes('Connect Account')).click(); return true;");
  EXPECT_TRUE(fwtest::pump_until([&] { return app->find_window(label) == nullptr; }, 10000));
  fwtest::pump_for(300);
  EXPECT_EQ(app->find_window("main"), main);
  EXPECT_EQ(app->windows().size(), 1u);
  EXPECT_EQ(*run_js(main->web_view(), "return !!document.querySelector('[data-testid=\"signed-in\"]');"), "true");
}

}  // namespace
#endif
