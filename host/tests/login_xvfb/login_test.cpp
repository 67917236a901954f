// Sign-in inside the host: the built UI from the resource table, the vault
// extension in sandboxed web processes and a fresh local trading server.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/run.hpp"
#include "fw_testing.hpp"
#include "redirect_ext.hpp"
#include "server_process.hpp"
#include "vault/init_data.hpp"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Seeded demo trader of the local server (--seed 7, default demo password).
constexpr const char* kLogin = "10001";
// Typed in at sign-in, expected back from each sealed password field, and searched for in the raw
// storage, where it must not appear.
constexpr const char* kPassword = "demo123";

// Waits in the page for a condition, then runs the step.
const char* kHelpers = R"JS(
  const until = async (what, f, ms = 20000) => {
    const end = Date.now() + ms;
    for (;;) {
      const v = f();
      if (v) return v;
      if (Date.now() > end)
        throw new Error('timed out waiting for ' + what + '; the page shows: ' + document.body.innerText.slice(0, 400));
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  const leafWith = (text) => [...document.querySelectorAll('body *')]
    .find((e) => e.children.length === 0 && e.textContent.includes(text) && e.offsetParent !== null);
  const type = (el, text) => { el.value = text; el.dispatchEvent(new Event('input', { bubbles: true })); };
  const signedIn = () => document.querySelector('[data-testid="signed-in"]');
)JS";

// The helpers travel with each script, so they are there again after a reload and leave nothing to
// set up in the page.
std::string step(const std::string& body) { return std::string(kHelpers) + body; }

// Every `password` and `token` text in a stored value, with the vault context the UI seals it under.
void secrets_of(const json& v, const std::string& key, const std::string& path,
                std::vector<std::pair<std::string, std::string>>& out) {
  // Items of an array share one path without their index: under key "k", {"list":[{"token":"x"}]}
  // gives the context "k:list[].token". The paths must be spelled as the UI spells them, since a
  // value opens just under the context it was sealed with.
  if (v.is_array()) {
    for (const auto& item : v) secrets_of(item, key, path + "[]", out);
  } else if (v.is_object()) {
    for (const auto& [field, child] : v.items()) {
      const std::string here = path.empty() ? field : path + "." + field;
      // A field of this name that is not a string is searched like any other, so secrets nested in
      // it are still found.
      if ((field == "password" || field == "token") && child.is_string())
        out.emplace_back(key + ":" + here, child.get<std::string>());
      else
        secrets_of(child, key, here, out);
    }
  }
}

class HostLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The server comes first because its address goes into the extension's start-up data below.
    ASSERT_TRUE(server_.start(TRADER_SERVER_EXE, {"--seed", "7"}));
    vault::Key key;
    // A fixed key handed straight to the extension, so the test does not depend on a keyring.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 11 + 3);
    fw::Builder b = app::make_builder();
    // A fresh folder for each test: no session from an earlier one is restored.
    b.data_directory(dir_.path);
    // Swaps in a folder and start-up data that also serve the redirect extension, which sends
    // requests for the built-in account server to the local one. This has to happen before the app
    // is built and its web processes start.
    b.web_extensions(fwtest::redirect_extension_folder(dir_.path, TRADER_WEBEXT_DIR, TRADER_TEST_REDIRECT_EXT),
                     fwtest::redirect_init_data(key, fwtest::kBuiltAccountServer, server_.url() + "/"));
    app_ = b.build(app::make_app_context());
    std::string err;
    ASSERT_TRUE(app_->start(&err)) << err;
    main_ = app_->find_window("main");
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(fwtest::wait_ready(main_));
  }

  // A timeout, a text starting with "error" and "undefined" are not JSON and are returned as plain
  // strings. The first two also fail the test here, so a caller's comparison fails with a readable
  // text, not a parse exception.
  json run(const std::string& body, int timeout_ms = 40000) {
    auto r = fwtest::run_js(main_->web_view(), step(body), timeout_ms);
    EXPECT_TRUE(r.has_value()) << "timed out";
    if (!r) return json("timed out");
    EXPECT_FALSE(r->starts_with("error")) << *r;
    return r->starts_with("error") || *r == "undefined" ? json(*r) : json::parse(*r);
  }

  // Picks the demo broker, fills in the form and returns once the workspace shows. The number is
  // typed with three extra zeros, 00010001, while the tests expect 10001 afterwards, so leading
  // zeros must not count. The zero timeout before the click lets the page take in the typed values
  // first.
  void sign_in() {
    run(R"JS(
      // The start-up may still swap the login screen in: type again into whichever box is shown.
      const search = () => {
        const box = document.querySelector('input[placeholder="Search brokers…"]');
        if (box && box.value !== 'demo') type(box, 'demo');
        return leafWith('Vavediv Demo Broker');
      };
      (await until('the demo broker', search, 30000)).click();
      await until('the selected broker', () => document.querySelector('[data-testid="selected-broker"]'));
      type(document.querySelector('input[name="login"]'), '000)JS" + std::string(kLogin) + R"JS(');
      type(document.querySelector('input[name="password"]'), ')JS" + kPassword + R"JS(');
      await new Promise((r) => setTimeout(r, 0));
      [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Sign in').click();
      await until('the workspace', signedIn, 30000);
      return null;
    )JS");
  }

  // Members are destroyed in reverse order, so the app goes first, while its data folder and the
  // server still exist.
  testsupport::ServerProcess server_;
  fwtest::TempDir dir_;
  std::unique_ptr<fw::App> app_;
  // Borrowed from the app, which owns the window.
  fw::Window* main_ = nullptr;
};

TEST_F(HostLogin, SignsInKeepsOnlySealedSecretsAndRestoresTheSession) {
  EXPECT_EQ(run("return typeof window.__TRADER_VAULT__;"), "object");
  sign_in();
  EXPECT_EQ(run("return document.querySelector('[data-testid=\"signed-in-number\"]')?.textContent;"), kLogin);

  // Reads the raw stored texts, not what the UI makes of them, so that an unsealed value would
  // show.
  const json stored = run("return Object.fromEntries(Object.keys(localStorage).map((k) => [k, localStorage.getItem(k)]));");
  ASSERT_TRUE(stored.is_object());
  ASSERT_TRUE(stored.contains("@trader/auth")) << stored.dump();
  std::vector<std::pair<std::string, std::string>> secrets;
  for (const auto& [k, text] : stored.items()) {
    // Parsing runs without exceptions: an entry that is not JSON comes back as discarded and is
    // left out of the field search. The raw search further down still covers it.
    const json v = json::parse(text.get<std::string>(), nullptr, false);
    if (!v.is_discarded()) secrets_of(v, k, "", secrets);
  }
  std::string token;
  for (const auto& [context, value] : secrets) {
    // An empty field holds no secret, so it is not required to be sealed.
    if (value.empty()) continue;
    EXPECT_TRUE(value.starts_with("pv1:")) << context << " = " << value;
    // Opens each value under the context derived from its place in storage; a value sealed for
    // another place would give null and stop the test at the next check.
    const json opened = run("return window.__TRADER_VAULT__.open(" + json(context).dump() + ", " +
                            json(value).dump() + ");");
    ASSERT_TRUE(opened.is_string()) << context << " does not open";
    if (context == "@trader/auth:token") token = opened.get<std::string>();
    if (context.ends_with("password")) {
      EXPECT_EQ(opened, kPassword) << context;
    }
  }
  // Has to come before the search below: an empty text is found at position 0 of any string.
  ASSERT_FALSE(token.empty()) << "no sealed session token in " << stored.dump();
  const std::string all = stored.dump();
  // Looks through everything stored, so a copy of the token or password under another field name
  // is caught as well.
  EXPECT_EQ(all.find(token), std::string::npos);
  EXPECT_EQ(all.find(kPassword), std::string::npos);

  webkit_web_view_reload(main_->web_view());
  // Gives the reload time to begin; without it, the wait below could still see the old page and
  // take it as ready.
  fwtest::pump_for(300);
  ASSERT_TRUE(fwtest::wait_ready(main_));
  // Nobody signs in again here, so the session can only come from what the page stored, opened
  // with the same key.
  EXPECT_EQ(run("await until('the restored session', signedIn, 30000);"
                "return document.querySelector('[data-testid=\"signed-in-number\"]')?.textContent;"),
            kLogin);
}

// The product's own screens: the Trade tab's live chart and the ticket it opens place an order.
TEST_F(HostLogin, TradesFromTheTradeTabsChartAndTicket) {
  sign_in();
  // Counts the position rows before and after the order, so positions that were already open do
  // not matter. The waits in the script may add up to 30 + 20 + 20 = 70 seconds, which is why the
  // call gets 90 instead of the default 40.
  const json placed = run(R"JS(
    const trade = () => document.querySelector('[data-panel-id="top-right"] [data-testid="trade-widget"]');
    await until('a ready chart', () => trade()?.querySelector('[data-testid="chart-widget"][data-ready="true"]'), 30000);
    const badge = trade().querySelector('[data-testid="chart-badge"]').textContent;
    const rows = () => document.querySelectorAll('[data-testid="positions-widget"] .ag-center-cols-container .ag-row').length;
    const before = rows();
    trade().querySelector('[data-testid="toolbar-new-order"]').click();
    const buy = await until('an enabled BUY', () => {
      const b = trade().querySelector('[data-testid="order-ticket"] [data-testid="ticket-buy"]');
      return b && !b.disabled ? b : null;
    }, 20000);
    buy.click();
    await until('the new position', () => rows() > before, 20000);
    return { badge, opened: rows() - before };
  )JS", 90000);
  // The badge shows which symbol and interval the chart was on when the order was placed, and the
  // count must have grown by exactly one.
  EXPECT_EQ(placed, json({{"badge", "EURUSD · 1m"}, {"opened", 1}})) << placed.dump();
}

}  // namespace
