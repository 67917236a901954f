// The rail's demo-account action in the product's own UI: a native modal window against a real
// trading server, which closes itself once the account is created.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>
#include <regex>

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

TEST(ModalWindows, TheRailsDemoActionOpensAModalWindowThatClosesItself) {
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
