/*
 * Drives the product's page by running script in it, and finds new windows by watching the app's
 * window list. wait_in_page repeats a script until it gives a useful answer, and
 * choose_accounts_action is one such script; sign_in_and_reload makes a single call. Every wait
 * here turns the main loop, so page and windows go on working meanwhile.
 */
#include "product_page.hpp"

#include <nlohmann/json.hpp>

#include "fw_testing.hpp"

namespace fwtest {

std::string wait_in_page(WebKitWebView* view, const std::string& body, int ms) {
  const gint64 end = g_get_monotonic_time() + gint64(ms) * 1000;
  while (g_get_monotonic_time() < end) {
    auto r = run_js(view, body, 3000);
    // Answers are JSON text, so a string returned by the page starts with a quote, while a thrown
    // script error starts with a bare error: and is retried like false.
    if (r && *r != "false" && *r != "null" && *r != "undefined" && !r->starts_with("error:")) return *r;
    pump_for(100);
  }
  return "timed out";
}

std::string sign_in_and_reload(WebKitWebView* view, const std::string& server_url) {
  // dump() makes the address a quoted, escaped script literal. The session is stored before the
  // reload, and the reload waits for a timer so that the account number can be returned first. A
  // reply without data throws at data.account and comes back as error text.
  auto r = run_js(view,
      "const server = " + nlohmann::json(server_url).dump() + ";"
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
  return r ? *r : "no answer";
}

std::string choose_accounts_action(WebKitWebView* view, const std::string& item) {
  // This takes at least two rounds when the menu is closed: the first opens it with a right-click
  // 5 pixels inside the row and returns false, a later one finds the item and clicks it. A row
  // that is not there yet throws, which is also retried.
  return wait_in_page(view,
      "const row = document.querySelector('[data-rail-key=\"accounts\"]');"
      "const item = [...document.querySelectorAll('[role=\"menuitem\"]')].find((e) => e.textContent.trim() === " +
          nlohmann::json(item).dump() + ");"
      "if (!item) { const r = row.getBoundingClientRect();"
      "  row.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: r.x + 5, clientY: r.y + 5}));"
      "  return false; }"
      "item.click(); return true;");
}

fw::Window* wait_other_window(fw::App& app, const fw::Window* main, int ms) {
  fw::Window* other = nullptr;
  pump_until([&] {
    for (auto* w : app.windows())
      if (w != main) other = w;
    return other != nullptr;
  }, ms);
  return other;
}

// Assigning value from script fires no event of its own, so the input event is sent by hand; it
// bubbles to reach handlers further up.
const char* const kSetInput =
    "const set = (name, v) => { const el = document.querySelector(`input[name=\"${name}\"]`);"
    "  el.value = v; el.dispatchEvent(new Event('input', {bubbles: true})); };";

}  // namespace fwtest
