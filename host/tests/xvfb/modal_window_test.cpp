// The rail's demo-account action in the product's own UI: a native modal window against a real
// trading server, which closes itself once the account is created.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <regex>

#include "app/context.hpp"
#include "fw_testing.hpp"
#include "product_page.hpp"
#include "server_process.hpp"

#ifdef TRADING_SERVER_EXE
namespace {

using fwtest::run_js;
using fwtest::wait_in_page;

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

  ASSERT_EQ(fwtest::sign_in_and_reload(main->web_view(), server.url()), "\"10001\"");
  ASSERT_EQ(wait_in_page(main->web_view(), "return !!document.querySelector('[data-rail-key=\"accounts\"]');", 60000), "true");

  // The accounts entry's actions, as a right click offers them.
  auto chosen = fwtest::choose_accounts_action(main->web_view(), "Crear cuenta demo");
  ASSERT_EQ(chosen, "true");

  fw::Window* modal = fwtest::wait_other_window(*app, main);
  ASSERT_NE(modal, nullptr);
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
      std::string(fwtest::kSetInput) +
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
