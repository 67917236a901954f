// Helpers for tests: the invoke key (test builds only), pumping the main loop, running page script.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "fw/app.hpp"

namespace testsite {
const fw::ResourceTable& table();
}

namespace fwtest {

const std::string& invoke_key(const fw::App& app);

// Pumps the default main context until `cond` holds or `timeout_ms` passes.
bool pump_until(const std::function<bool()>& cond, int timeout_ms = 15000);
void pump_for(int ms);

// Runs `body` as an async function in the page (it may `await`); the result as JSON text,
// or "error: <message>" when it throws; nullopt on time-out.
std::optional<std::string> run_js(WebKitWebView* view, const std::string& body, int timeout_ms = 15000);

// Waits until the view has loaded an app page with the page API.
bool wait_ready(fw::Window* w, int timeout_ms = 20000);

// A fresh temporary folder, removed by the returned holder.
struct TempDir {
  TempDir();
  ~TempDir();
  std::string path;
};

// The application as the product builds it, with the given context and a private data folder.
std::unique_ptr<fw::App> make_app(fw::Context ctx, const std::string& data_dir);
// The product context with the test site as resource table.
fw::Context test_context();

}  // namespace fwtest
