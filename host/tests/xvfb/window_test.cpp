/*
 * Starts a host application for each test and runs JavaScript in its main web view to see what a
 * page really gets there. The tests look at replaced browser functions, the text of a refused
 * command and the script policy on a worker. Each one compares the JSON text that run_js returns,
 * so key order and spelling count.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "fw_testing.hpp"

namespace {

using fwtest::run_js;

class HostWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = fwtest::make_app(fwtest::test_context(), dir_.path);
    std::string err;
    // A fatal failure in SetUp keeps the test body from running, so tests use main_ without a null
    // check.
    ASSERT_TRUE(app_->start(&err)) << err;
    main_ = app_->find_window("main");
    ASSERT_NE(main_, nullptr);
    ASSERT_TRUE(fwtest::wait_ready(main_));
  }
  // Declared before app_, so it is destroyed after the app that was given its path.
  fwtest::TempDir dir_;
  std::unique_ptr<fw::App> app_;
  fw::Window* main_ = nullptr;
};

TEST_F(HostWindow, PageApiIsInPlaceBeforeThePageScripts) {
  auto r = run_js(main_->web_view(), "return window.__early;");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, R"({"api":true,"alertReplaced":true,"confirmReplaced":true,"notificationReplaced":true})");
}

TEST_F(HostWindow, RefusedCommandFailsWithAclText) {
  auto r = run_js(main_->web_view(),
                  "try { await __TRADER__.invoke('plugin:window|set_title', {title: 'x'}); return 'ran'; }"
                  " catch (e) { return e; }");
  ASSERT_TRUE(r);
  // The quotes belong to the expected text, because the thrown string comes back as JSON.
  EXPECT_EQ(*r, "\"Command plugin:window|set_title not allowed by ACL\"");
}

// The bot worker's script policy as WebKit applies it: the same probe code run
// from a blob the page made (no policy) is the control.
TEST_F(HostWindow, BotWorkerScriptLoadsNoForeignCodeAndStartsNoWorker) {
  auto r = run_js(main_->web_view(), R"JS(
    const run = (url) => new Promise((resolve) => {
      const w = new Worker(url, { type: 'module' });
      w.onmessage = (e) => resolve(e.data);
      w.onerror = (e) => resolve('error: ' + e.message);
    });
    const res = await fetch('/assets/bot-worker-probe.js');
    const text = await res.text();
    return {
      header: res.headers.get('content-security-policy'),
      served: await run('/assets/bot-worker-probe.js'),
      control: await run(URL.createObjectURL(new Blob([text], { type: 'text/javascript' }))),
    };
  )JS");
  ASSERT_TRUE(r);
  // The header allows blob: but not data:, hence the two different results.
  EXPECT_EQ(*r, R"({"header":"script-src 'self' blob:; worker-src 'none'",)"
                R"("served":{"data":"failed","blob":"ran","worker":"failed"},)"
                R"("control":{"data":"ran","blob":"ran","worker":"ran"}})");
}

}  // namespace
