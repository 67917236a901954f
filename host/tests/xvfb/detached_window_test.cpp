// A dock tab in a window of its own and back, and a sign-in in a second window that the
// main window follows: the product's UI in real windows against a real trading server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "fw_testing.hpp"
#include "product_page.hpp"
#include "server_process.hpp"

#ifdef TRADING_SERVER_EXE
namespace {

using fwtest::run_js;
using fwtest::wait_in_page;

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

  ASSERT_EQ(fwtest::sign_in_and_reload(main->web_view(), server.url()), "\"10001\"");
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
            "\"Trade\"");
  EXPECT_EQ(wait_in_page(detached->web_view(), "return !!document.querySelector('[data-testid=\"trade-widget\"]');"), "true");
  EXPECT_EQ(*run_js(main->web_view(), std::string(kTabTitles) + "return tabs('top-right');"), "[]");

  // " ↩ Regresar " closes the window; the main window gains the widget as the first panel's new tab.
  run_js(detached->web_view(),
         "[...document.querySelectorAll('button')].find((b) => b.textContent === ' ↩ Regresar ').click(); return true;");
  EXPECT_TRUE(fwtest::pump_until([&] { return app->find_window("window_trade_default") == nullptr; }, 10000));
  EXPECT_EQ(wait_in_page(main->web_view(), std::string(kTabTitles) +
                                               "const t = tabs('left'); return t.length === 2 && t;"),
            R"(["Symbol Book","Trade"])");
  EXPECT_EQ(app->windows().size(), 1u);

  // A sign-in in the rail's connect window: the main window's workspace follows it.
  auto chosen = fwtest::choose_accounts_action(main->web_view(), "Conectar nueva cuenta");
  ASSERT_EQ(chosen, "true");
  fw::Window* second = fwtest::wait_other_window(*app, main);
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(fwtest::wait_ready(second));
  ASSERT_EQ(wait_in_page(second->web_view(), "return !!document.querySelector('input[name=\"login\"]');"), "true");
  run_js(second->web_view(),
      std::string(fwtest::kSetInput) +
      "set('login', '10002'); set('password', 'demo123'); await new Promise((r) => setTimeout(r, 0));"
      "[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Sign in').click(); return true;");
  EXPECT_EQ(wait_in_page(main->web_view(),
                         "const n = document.querySelector('[data-testid=\"signed-in-number\"]')?.textContent;"
                         "return n === '10002' && n;", 40000),
            "\"10002\"")
      << "stored sign-in: "
      << *run_js(main->web_view(), "return JSON.parse(localStorage.getItem('@trader/auth') ?? '{}').loggedUser?.number ?? null;")
      << ", windows open: " << app->windows().size();
}

}  // namespace
#endif
