/*
 * Waits for GTK and WebKit work by turning the default main context by hand, so tests can be
 * written as straight-line code. pump_until is the base that the other waits go through. run_js
 * starts page script and pumps until its callback has filled a shared state, and wait_ready uses
 * it to ask the page whether it is up.
 */
#include <chrono>
#include <filesystem>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "fw_testing.hpp"

namespace fwtest {

bool pump_until(const std::function<bool()>& cond, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // The turn does not block, and the 1 ms sleep comes only when nothing was pending, so
    // condition and deadline are looked at again soon even if no event arrives.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  return true;
}

void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

std::optional<std::string> run_js(WebKitWebView* view, const std::string& body, int timeout_ms) {
  struct State {
    bool done = false;
    std::string out;
  };
  auto* st = new State;
  // The body becomes an async function, so it may use await and must return its answer: "return 1
  // + 1" gives 2, and a returned string keeps its JSON quotes.
  std::string wrapped = "try { return JSON.stringify(await (async () => { " + body +
                        " })()); } catch (e) { return 'error: ' + (e && e.message ? e.message : String(e)); }";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* src, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<State*>(data);
        GError* err = nullptr;
        JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
        if (v) {
          if (jsc_value_is_string(v)) {
            char* c = jsc_value_to_string(v);
            s->out = c;
            g_free(c);
          } else {
            // JSON.stringify yields no string for undefined, as when the body returns nothing.
            s->out = "undefined";
          }
          g_object_unref(v);
        } else {
          s->out = std::string("error: ") + err->message;
          g_error_free(err);
        }
        s->done = true;
      },
      st);
  bool ok = pump_until([st] { return st->done; }, timeout_ms);
  if (!ok) return std::nullopt;  // leaks st on purpose: the callback may still come
  std::string out = st->out;
  delete st;
  return out;
}

bool wait_ready(fw::Window* w, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  if (!pump_until([w] { return !webkit_web_view_is_loading(w->web_view()); }, timeout_ms)) return false;
  // Both phases share one deadline: of 10000 ms, a load of 4000 leaves 6000 for these probes. A
  // probe begun near the end can still overrun by its own 5000 ms.
  while (std::chrono::steady_clock::now() < end) {
    auto r = run_js(w->web_view(), "return typeof window.__TRADER__ === 'object' && document.readyState === 'complete';", 5000);
    if (r && *r == "true") return true;
    pump_for(50);
  }
  return false;
}

TempDir::TempDir() {
  // g_mkdtemp writes the chosen name over the Xs, so the template has to be a writable array.
  char tmpl[] = "/tmp/trader-test-XXXXXX";
  path = g_mkdtemp(tmpl);
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace fwtest
