/*
 * Proves that the test server's reset route undoes what a client can leave behind. observe reads
 * the visible state into one JSON object, and the test takes it three times: fresh, after changing
 * things, and after the reset. The middle reading must differ from the first in each entry but
 * sign-in, and the last must equal it. Login failures come after the middle reading, because
 * observe itself needs to sign in.
 */
#include <gtest/gtest.h>

#include "base/time.hpp"
#include "test_app.hpp"

using ts::json;

namespace {

const std::string kVersionCheck = "/api/version/check?app_key=slzhzdc-xkxxku-nzvi&platform=linux&version=1.5.2";

// A valid request over the last 24 hours. The times are taken anew on each call, so the period
// stays within the server's recent history.
json backtest_body() {
  const std::int64_t now = ts::now_ms();
  return {{"mode", "backtest"}, {"symbol_id", 1}, {"timeframe", "M5"}, {"data_mode", "candles"},
          {"from_time", ts::iso_ms(now - 86'400'000LL)}, {"to_time", ts::iso_ms(now)},
          {"settings",
           {{"initial_balance", "10000"}, {"leverage", 100},
            {"fill_config", {{"spread", "2.0"}, {"slippage", "0.5"}, {"latency_ms", 0}}},
            {"risk_rules", {{"margin_call", "100"}, {"stop_out", "50"}}}, {"hedging_mode", "netting"},
            {"commission_config", {{"type", "fixed"}, {"value", "0"}}}, {"swap_config", {{"enabled", false}}}}}};
}

// Everything of the server a later test file sees, read as its client would.
json observe(TestApp& t) {
  // Entries are compared for equality between readings, so they must not vary with the time of
  // reading. That is why the forming bar is reduced to whether it lies ahead of the clock.
  auto& c = t.ctx();
  // A refused login gives an empty token, which "signs in" reports as false.
  const std::string tok = t.login("10002");
  const auto quote = c.feed->quote("EURUSD");
  const auto forming = c.candles->forming(1, 0);
  return {
      {"signs in", !tok.empty()},
      {"quote", {quote->bid, quote->ask}},
      {"bars ahead of the clock", forming && forming->ts > ts::now_ms()},
      {"feed paused", c.feed->paused()},
      {"answers pings", t.get("/test-control/state").data()["answer_pings"]},
      {"version", t.get(kVersionCheck).body["status"]},
      {"alerts", t.get("/app/alerts", tok).data()},
      {"orders", t.get("/app/orders", tok).data()},
      {"positions", t.get("/app/positions", tok).data()["positions"]},
      {"templates", t.get("/app/charts/templates", tok).data()},
      {"favourites", t.get("/app/md/symbols/accounts/2/favorites", tok).data()["favorites"]},
      {"simulator sessions", t.get("/app/simulator/sessions?limit=50", tok).data()["sessions"]},
  };
}

}  // namespace

// Every browser test file starts from a reset of the one server the run shares:
// whatever an earlier file left there must be gone, or the order of files decides.
TEST(Reset, LeavesNothingOfWhatAnEarlierClientSetUp) {
  TestApp t;
  const json fresh = observe(t);
  ASSERT_EQ(fresh["signs in"], true);

  const std::string tok = t.login("10002");
  // Stamped two hours ahead, so the tick changes the quote and also leaves a forming bar ahead of
  // the clock.
  ASSERT_EQ(t.post("/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.2345}, {"ask", 1.2347},
                                          {"ts", ts::now_ms() + 2 * 3'600'000LL}}).status, 200);
  ASSERT_EQ(t.post("/test-control/feed", {{"paused", true}}).status, 200);
  ASSERT_EQ(t.post("/test-control/pings", {{"answer", false}}).status, 200);
  ASSERT_EQ(t.post("/test-control/version", {{"status", "BLOCKED"}}).status, 200);
  ASSERT_EQ(t.post("/app/alerts", {{"symbol_id", 1}, {"target_price", "1.5"}}, tok).status, 200);
  // This one order has to alter both the orders and the positions entries.
  ASSERT_EQ(t.post("/app/orders", {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}}, tok).status, 200);
  ASSERT_EQ(t.post("/app/charts/templates",
                   {{"name", "Left"}, {"symbol", "EURUSD"}, {"timeframe", "1m"},
                    {"template_data", {{"version", 1}, {"indicators", json::array()}, {"drawings", json::array()}}}},
                   tok).status, 201);
  ASSERT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 5}}, tok).status, 200);
  // An account at its cap of simulator sessions.
  Answer made;
  // Creates sessions until the server refuses with 429. The bound of 25 only stops the loop if no
  // cap is met; the assertion after it then fails.
  for (int i = 0; i < 25 && made.status != 429; ++i) made = t.post("/app/simulator/sessions", backtest_body(), tok);
  ASSERT_EQ(made.status, 429);

  // Guards the test itself: an entry the set-up had not changed would match after the reset
  // whether or not the reset touched it.
  const json left = observe(t);
  for (const auto& [what, value] : fresh.items()) {
    if (what != "signs in") EXPECT_NE(left[what], value) << what << " was not changed by the set-up";
  }

  // Sign-in failures from the one address every test client shares.
  for (int i = 0; i < 21; ++i) t.post("/app/auth/login", {{"login", "3000" + std::to_string(i)}, {"password", "x"}}, {},
                                      {{"x-app-variant", "trader"}});
  // After these, even the right password is refused, which the next line confirms before the reset
  // is asked to lift it.
  for (int i = 0; i < 6; ++i) t.login("10002", "wrong-password");
  ASSERT_TRUE(t.login("10002").empty());

  // Sent without a token, so the reset works even while nobody can sign in.
  ASSERT_EQ(t.post("/test-control/reset", nullptr).status, 200);
  const json after = observe(t);
  for (const auto& [what, value] : fresh.items()) EXPECT_EQ(after[what], value) << what;
  // The account was at its cap, so a new session shows that the count was cleared along with the
  // list.
  EXPECT_EQ(t.post("/app/simulator/sessions", backtest_body(), t.login("10002")).status, 201);
}
