// A dock tab in a window of its own and back, and a sign-in in a second window that the
// main window follows: the product's UI in real windows against a real trading server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "fw_testing.hpp"
#include "server_process.hpp"

#ifdef TRADING_SERVER_EXE
namespace {

using fwtest::run_js;
using nlohmann::json;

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

const char* kTabTitles =
    "const tabs = (id) => [...document.querySelectorAll(`[data-panel-id=\"${id}\"] .tab-bar .tab`)]"
    "  .map((t) => t.textContent.trim());";

TEST(DetachedWindows, TradeGoesToItsOwnWindowAndBackAndASecondWindowsSignInReachesTheMain) {
  testsupport::ServerProcess server;
  ASSERT_TRUE(server.start(TRADING_SERVER_EXE, {"--seed", "7"}));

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
  ASSERT_EQ(wait_in_page(main->web_view(),
                         "return !!document.querySelector('[data-panel-id=\"top-right\"] button[aria-label=\"Open in window\"]');",
                         60000),
            "true");

  // "Open in window" on Trade: its own window on the tab's route, and the tab leaves the dock.
  // Console errors are kept for the failure message.
  auto clicked = run_js(main->web_view(),
         "window.__errors = []; const error = console.error;"
         "console.error = (...a) => { window.__errors.push(a.map(String).join(' ')); error(...a); };"
         "document.querySelector('[data-panel-id=\"top-right\"] button[aria-label=\"Open in window\"]').click(); return true;");
  fw::Window* detached = nullptr;
  ASSERT_TRUE(fwtest::pump_until([&] { return (detached = app->find_window("window_trade_default")) != nullptr; }, 10000))
      << (clicked ? *clicked : "no answer") << " "
      << *run_js(main->web_view(), "return [location.href, window.__errors];");
  EXPECT_EQ(detached->title(), "Trade - Vavediv");
  int width = 0, height = 0;
  gtk_window_get_size(detached->gtk_window(), &width, &height);
  EXPECT_EQ(width, 800);
  EXPECT_EQ(height, 600);
  ASSERT_TRUE(fwtest::wait_ready(detached));
  EXPECT_EQ(*run_js(detached->web_view(), "return location.pathname;"), "\"/window/trade/trade_default\"");
  EXPECT_EQ(wait_in_page(detached->web_view(),
                         "return document.querySelector('[data-testid=\"floating-window-title\"]')?.textContent;"),
            "\"trade - trade_default\"");
  EXPECT_EQ(wait_in_page(detached->web_view(), "return !!document.querySelector('[data-testid=\"trade-widget\"]');"), "true");
  EXPECT_EQ(*run_js(main->web_view(), std::string(kTabTitles) + "return tabs('top-right');"), "[]");

  // " ↩ Regresar " closes the window; the main window gains the widget as the first panel's new tab.
  run_js(detached->web_view(),
         "[...document.querySelectorAll('button')].find((b) => b.textContent === ' ↩ Regresar ').click(); return true;");
  EXPECT_TRUE(fwtest::pump_until([&] { return app->find_window("window_trade_default") == nullptr; }, 10000));
  EXPECT_EQ(wait_in_page(main->web_view(), std::string(kTabTitles) +
                                               "const t = tabs('left'); return t.length === 2 && t;"),
            R"(["Symbol Book","trade - trade_default"])");
  EXPECT_EQ(app->windows().size(), 1u);

  // A sign-in in the rail's connect window: the main window's workspace follows it.
  auto chosen = wait_in_page(main->web_view(),
      "const row = document.querySelector('[data-rail-key=\"accounts\"]');"
      "const item = [...document.querySelectorAll('[role=\"menuitem\"]')].find((e) => e.textContent.trim() === 'Conectar nueva cuenta');"
      "if (!item) { const r = row.getBoundingClientRect();"
      "  row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.x + 5, clientY: r.y + 5}));"
      "  return false; }"
      "item.click(); return true;");
  ASSERT_EQ(chosen, "true");
  fw::Window* second = nullptr;
  ASSERT_TRUE(fwtest::pump_until([&] {
    for (auto* w : app->windows())
      if (w != main) second = w;
    return second != nullptr;
  }, 10000));
  ASSERT_TRUE(fwtest::wait_ready(second));
  ASSERT_EQ(wait_in_page(second->web_view(), "return !!document.querySelector('input[name=\"login\"]');"), "true");
  run_js(second->web_view(),
      "const set = (name, v) => { const el = document.querySelector(`input[name=\"${name}\"]`);"
      "  el.value = v; el.dispatchEvent(new Event('input', {bubbles: true})); };"
      "set('login', '10002'); set('password', 'demo123'); await new Promise((r) => setTimeout(r, 0));"
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Sign in').click(); return true;");
  EXPECT_EQ(wait_in_page(main->web_view(),
                         "const n = document.querySelector('[data-testid=\"signed-in-number\"]')?.textContent;"
                         "return n === '10002' && n;", 40000),
            "\"10002\"");
}

}  // namespace
#endif
