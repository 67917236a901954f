#include <gtest/gtest.h>

#include <cmath>

#include "base/time.hpp"
#include "engine/simulator/simulator.hpp"
#include "test_app.hpp"

using ts::json;
using ts::sim::SimError;
using ts::sim::Simulator;

namespace {

constexpr int64_t kT0 = 1'740'960'000'000;  // 2025-03-03T00:00:00Z, a Monday
constexpr int64_t kM5 = 300'000;
constexpr double kPip = 0.0001;

struct Ohlc {
  double o, h, l, c;
};

std::vector<Ohlc> flat(int n, double p = 1.1) { return std::vector<Ohlc>(n, Ohlc{p, p, p, p}); }

// A simulator over a fixed run of EURUSD M5 bars, with a hand-driven clock.
struct Sim {
  ts::engine::SymbolCatalog catalog;
  std::vector<ts::engine::Bar> bars;
  std::vector<json> events;
  int64_t now = 1'800'000'000'000;
  Simulator sim;

  explicit Sim(std::vector<Ohlc> ohlc = flat(20), ts::sim::Options opt = {})
      : sim(
            catalog,
            [this](const ts::engine::SymbolSpec&, std::size_t, int64_t from, int64_t to) {
              std::vector<ts::engine::Bar> out;
              for (auto& b : bars)
                if (b.ts >= from && b.ts < to) out.push_back(b);
              return out;
            },
            [this](const std::string& topic, const json& d) {
              EXPECT_EQ(topic, "simulator:" + d["session_id"].get<std::string>());
              events.push_back(d);
            },
            [this] { return now; }, opt) {
    for (std::size_t i = 0; i < ohlc.size(); ++i)
      bars.push_back({kT0 + static_cast<int64_t>(i) * kM5, ohlc[i].o, ohlc[i].h, ohlc[i].l, ohlc[i].c, 10});
  }


  static json body(const std::string& mode, json settings = json::object(), int bars = 20) {
    json s{{"initial_balance", "10000"}, {"leverage", 100},
           {"fill_config", {{"spread", "2.0"}, {"slippage", "0.5"}, {"latency_ms", 0}}},
           {"risk_rules", {{"margin_call", "100"}, {"stop_out", "50"}}},
           {"hedging_mode", "netting"}, {"commission_config", {{"type", "fixed"}, {"value", "0"}}},
           {"swap_config", {{"enabled", false}}}};
    s.merge_patch(settings);
    return json{{"mode", mode}, {"symbol_id", 1}, {"timeframe", "M5"}, {"data_mode", "candles"},
                {"from_time", ts::iso_ms(kT0)}, {"to_time", ts::iso_ms(kT0 + bars * kM5)}, {"settings", s}};
  }

  std::string create(const json& b) { return sim.create(1, b)["id"]; }
  // Plays a backtest to its end.
  void play() {
    for (int i = 0; i < 1000 && sim.step(); ++i) {
    }
  }
  std::vector<std::string> types() const {
    std::vector<std::string> t;
    for (auto& e : events) t.push_back(e["event_type"]);
    return t;
  }
  int count(const std::string& type) const {
    int n = 0;
    for (auto& e : events) n += e["event_type"] == type;
    return n;
  }
  json last(const std::string& type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if ((*it)["event_type"] == type) return (*it)["data"];
    return nullptr;
  }
};

int status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const SimError& e) {
    return e.status;
  }
  return 200;
}

std::string error_field(const std::function<void()>& f) {
  try {
    f();
  } catch (const SimError& e) {
    return e.errors.empty() ? "" : e.errors[0]["field"].get<std::string>();
  }
  return "(accepted)";
}

}  // namespace

TEST(Simulator, CreationChecksEveryFieldAndEchoesTheSettings) {
  Sim t;
  json ok = Sim::body("replay");
  json made = t.sim.create(1, ok);
  EXPECT_EQ(made["status"], "created");
  EXPECT_EQ(made["mode"], "replay");
  EXPECT_EQ(made["timeframe"], "M5");
  EXPECT_EQ(made["progress"], 0);
  EXPECT_EQ(made["speed"], 1);
  EXPECT_FALSE(made.contains("current_time_sim"));
  EXPECT_EQ(made["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(made["from_time"], "2025-03-03T00:00:00.000Z");
  EXPECT_EQ(made["settings"]["initial_balance"], 10000);  // decimal texts are read as numbers
  EXPECT_EQ(made["settings"]["fill_config"]["spread"], 2);
  EXPECT_EQ(made["bars_total"], 20);

  struct Case {
    const char* name;
    json patch;
    const char* field;
  };
  const Case cases[] = {
      {"unknown mode", {{"mode", "live"}}, "mode"},
      {"unknown symbol", {{"symbol_id", 999}}, "symbol_id"},
      {"unknown timeframe", {{"timeframe", "M7"}}, "timeframe"},
      {"unknown data mode", {{"data_mode", "ticks!"}}, "data_mode"},
      {"bad date", {{"from_time", "yesterday"}}, "from_time"},
      {"period backwards", {{"to_time", ts::iso_ms(kT0 - kM5)}}, "to_time"},
      {"no data in the period", {{"from_time", ts::iso_ms(kT0 - 100 * kM5)}, {"to_time", ts::iso_ms(kT0 - 50 * kM5)}}, "from_time"},
      {"zero balance", {{"settings", {{"initial_balance", 0}}}}, "settings.initial_balance"},
      {"text balance", {{"settings", {{"initial_balance", "lots"}}}}, "settings.initial_balance"},
      {"leverage too high", {{"settings", {{"leverage", 1001}}}}, "settings.leverage"},
      {"negative spread", {{"settings", {{"fill_config", {{"spread", -1}}}}}}, "settings.fill_config.spread"},
      {"unknown hedging", {{"settings", {{"hedging_mode", "both"}}}}, "settings.hedging_mode"},
      {"unknown commission", {{"settings", {{"commission_config", {{"type", "flat"}}}}}}, "settings.commission_config.type"},
      {"swap not a flag", {{"settings", {{"swap_config", {{"enabled", "yes"}}}}}}, "settings.swap_config.enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json b = ok;
    b.merge_patch(c.patch);
    EXPECT_EQ(error_field([&] { t.sim.create(1, b); }), c.field);
  }
  json missing = ok;
  missing.erase("symbol_id");
  EXPECT_EQ(error_field([&] { t.sim.create(1, missing); }), "symbol_id");
}

TEST(Simulator, BacktestPlaysEveryBarThenFinishes) {
  for (const char* mode : {"candles", "ticks"}) {
    SCOPED_TRACE(mode);
    Sim t;
    json b = Sim::body("backtest");
    b["data_mode"] = mode;
    std::string id = t.create(b);
    t.sim.run(1, id);
    t.play();
    json s = t.sim.get(1, id);
    EXPECT_EQ(s["status"], "finished");
    EXPECT_EQ(s["progress"], 100);
    EXPECT_EQ(s["current_time_sim"], ts::iso_ms(kT0 + 20 * kM5));
    EXPECT_EQ(t.types().front(), "started");
    EXPECT_EQ(t.types().back(), "finished");
    EXPECT_EQ(t.count("bar.close"), 20);
    // Bars carry their open time as simulated time, in order.
    int64_t prev = 0;
    for (auto& e : t.events) {
      if (e["event_type"] != "bar.close") continue;
      int64_t at = *ts::parse_iso8601(e["time_sim"].get<std::string>());
      EXPECT_EQ((at - kT0) % kM5, 0);
      EXPECT_GT(at, prev);
      prev = at;
    }
    EXPECT_EQ(status_of([&] { t.sim.run(1, id); }), 409);  // a finished session does not run again
  }
}

TEST(Simulator, ReplayFollowsTheClockTimesTheSpeed) {
  Sim t;
  std::string id = t.create(Sim::body("replay"));
  EXPECT_EQ(status_of([&] { t.sim.pause(1, id); }), 409);
  t.sim.run(1, id);
  EXPECT_EQ(t.count("started"), 1);
  t.now += 2500;  // one bar a second at 1x
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 2);
  t.sim.set_speed(1, id, {{"speed", 5}});
  t.now += 1000;
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 7);
  EXPECT_DOUBLE_EQ(t.sim.get(1, id)["progress"].get<double>(), 35);  // 7 of 20 bars

  t.sim.pause(1, id);
  t.now += 10'000;
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 7);
  t.sim.run(1, id);  // run also resumes a paused session
  EXPECT_EQ(t.count("started"), 1);
  t.now += 400;
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 9);
  EXPECT_EQ(t.sim.speed(1, id)["speed"], 5);

  EXPECT_EQ(error_field([&] { t.sim.set_speed(1, id, {{"speed", 3}}); }), "speed");
  std::string bt = t.create(Sim::body("backtest"));
  EXPECT_EQ(status_of([&] { t.sim.set_speed(1, bt, {{"speed", 2}}); }), 409);
}

TEST(Simulator, MarketOrdersFillAfterTheLatencyWithSlippage) {
  // Prices step up one pip a bar.
  std::vector<Ohlc> up;
  for (int i = 0; i < 20; ++i) {
    double p = 1.1 + i * kPip;
    up.push_back({p, p, p, p});
  }
  Sim t(up);
  // Latency of one and a half bars: the order fills at the second bar close after it.
  std::string id = t.create(Sim::body("replay", {{"fill_config", {{"latency_ms", 450'000}}}}));
  t.sim.run(1, id);
  t.now += 1000;
  t.sim.step();  // bar 0 closes at 1.1000
  json o = t.sim.place_order(1, id, {{"type", "market"}, {"side", "buy"}, {"volume", "0.1"}});
  EXPECT_EQ(o["status"], "pending");
  EXPECT_EQ(t.last("order.placed")["side"], "buy");
  EXPECT_FALSE(t.last("order.placed").contains("price"));
  t.now += 1000;
  t.sim.step();  // bar 1 is 300 s after the order: not yet
  EXPECT_TRUE(t.last("order.filled").is_null());
  t.now += 1000;
  t.sim.step();  // bar 2 at 1.1002: ask + slippage = 1.1002 + 0.0001 + 0.00005
  json filled = t.last("order.filled");
  ASSERT_FALSE(filled.is_null());
  EXPECT_NEAR(filled["filled_price"].get<double>(), 1.10035, 1e-9);
  json opened = t.last("position.opened");
  EXPECT_EQ(opened["side"], "buy");
  EXPECT_EQ(opened["volume"], 0.1);

  // Marked at the bid: one bar later 1.1003 - 0.0001 = 1.1002 → -1.5 pips of 0.1 lot = -1.50.
  t.now += 1000;
  t.sim.step();
  EXPECT_NEAR(t.last("position.update")["unrealized_pnl"].get<double>(), -1.5, 1e-9);

  // Closing sells at the bid less slippage.
  json closed = t.sim.close_position(1, id, opened["position_id"]);
  EXPECT_NEAR(closed["close_price"].get<double>(), 1.10015, 1e-9);
  EXPECT_NEAR(closed["profit"].get<double>(), -2.0, 1e-9);
  EXPECT_EQ(closed["reason"], "manual");
  EXPECT_EQ(t.last("position.closed")["position_id"], opened["position_id"]);
  EXPECT_EQ(t.sim.positions(1, id).size(), 0u);
  EXPECT_EQ(t.sim.trades(1, id).size(), 1u);
  EXPECT_NEAR(t.last("equity.update")["balance"].get<double>(), 9998.0, 1e-9);
  EXPECT_EQ(status_of([&] { t.sim.close_position(1, id, opened["position_id"]); }), 404);
}

TEST(Simulator, OrdersAreCheckedAgainstTheSessionAndTheMarket) {
  Sim t;
  std::string id = t.create(Sim::body("replay"));
  json buy{{"side", "buy"}, {"volume", "0.1"}};
  EXPECT_EQ(status_of([&] { t.sim.place_order(1, id, buy); }), 409);  // not running yet
  t.sim.run(1, id);
  t.now += 1000;
  t.sim.step();
  struct Case {
    const char* name;
    json body;
    const char* field;
  };
  const Case cases[] = {
      {"no side", {{"volume", "0.1"}}, "side"},
      {"bad side", {{"side", "long"}, {"volume", "0.1"}}, "side"},
      {"no volume", {{"side", "buy"}}, "volume"},
      {"volume below the minimum", {{"side", "buy"}, {"volume", "0.001"}}, "volume"},
      {"volume off the step", {{"side", "buy"}, {"volume", "0.015"}}, "volume"},
      {"stop loss above a buy", {{"side", "buy"}, {"volume", "0.1"}, {"sl", "1.2"}}, "sl"},
      {"take profit above a sell", {{"side", "sell"}, {"volume", "0.1"}, {"tp", "1.2"}}, "tp"},
      {"limit without price", {{"type", "limit"}, {"side", "buy"}, {"volume", "0.1"}}, "price"},
      {"unknown type", {{"type", "iceberg"}, {"side", "buy"}, {"volume", "0.1"}}, "type"},
      {"too big for the margin", {{"side", "buy"}, {"volume", "100"}}, "volume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_field([&] { t.sim.place_order(1, id, c.body); }), c.field);
  }
  // sl 0 means none.
  json o = t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "0.1"}, {"sl", "0"}, {"tp", "1.2"}});
  EXPECT_EQ(o["status"], "filled");  // no latency: at once
  EXPECT_EQ(o["sl"], 0);
  EXPECT_EQ(o["tp"], 1.2);
  // Another account sees nothing of the session.
  EXPECT_EQ(status_of([&] { t.sim.get(2, id); }), 404);
  EXPECT_EQ(status_of([&] { t.sim.place_order(2, id, buy); }), 404);
  EXPECT_EQ(t.sim.owner(id), 1);
  EXPECT_EQ(status_of([&] { t.sim.remove(1, id); }), 409);  // running
  t.sim.stop(1, id);
  EXPECT_EQ(t.sim.get(1, id)["status"], "finished");
  EXPECT_EQ(t.last("position.closed")["reason"], "session_stopped");
  t.sim.remove(1, id);
  EXPECT_EQ(t.sim.owner(id), std::nullopt);
}

TEST(Simulator, StopLossAndTakeProfitCloseAtTheirLevels) {
  // Bar 2 reaches both 1.0990 and 1.1015: the stop is taken first.
  std::vector<Ohlc> bars = flat(10);
  bars[2] = {1.1, 1.1015, 1.0990, 1.1};
  bars[4] = {1.1, 1.1030, 1.1, 1.1};
  // Orders on a paused backtest: run one bar, pause, trade, resume.
  Sim u(bars, ts::sim::Options{.backtest_chunk = 1});
  std::string id = u.create(Sim::body("backtest", {{"fill_config", {{"spread", 0}, {"slippage", 0}}}, {"hedging_mode", "hedging"}}));
  u.sim.run(1, id);
  u.sim.step();  // bar 0
  u.sim.pause(1, id);
  u.sim.place_order(1, id, {{"side", "buy"}, {"volume", "1"}, {"sl", "1.0995"}, {"tp", "1.1010"}});
  u.sim.place_order(1, id, {{"side", "buy"}, {"volume", "1"}, {"tp", "1.1020"}});
  EXPECT_EQ(u.sim.positions(1, id).size(), 2u);  // hedging keeps both
  u.sim.resume(1, id);
  u.play();
  std::vector<std::pair<std::string, double>> closes;
  for (auto& e : u.events)
    if (e["event_type"] == "position.closed") closes.push_back({e["data"]["reason"], e["data"]["close_price"]});
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].first, "stop_loss");
  EXPECT_DOUBLE_EQ(closes[0].second, 1.0995);
  EXPECT_EQ(closes[1].first, "take_profit");
  EXPECT_DOUBLE_EQ(closes[1].second, 1.1020);
  json m = u.sim.metrics(1, id);
  EXPECT_EQ(m["total_trades"], 2);
  EXPECT_EQ(m["winning_trades"], 1);
  EXPECT_EQ(m["losing_trades"], 1);
  EXPECT_DOUBLE_EQ(m["net_profit"].get<double>(), 150.0);  // -50 + 200
  EXPECT_DOUBLE_EQ(m["profit_factor"].get<double>(), 4.0);
  EXPECT_DOUBLE_EQ(m["final_balance"].get<double>(), 10150.0);
  EXPECT_DOUBLE_EQ(m["return_pct"].get<double>(), 1.5);
}

TEST(Simulator, NettingKeepsOnePositionPerSymbol) {
  Sim t(flat(10), ts::sim::Options{.backtest_chunk = 1});
  std::string id = t.create(Sim::body("backtest", {{"fill_config", {{"spread", 0}, {"slippage", 0}}}}));
  t.sim.run(1, id);
  t.sim.step();
  t.sim.pause(1, id);
  t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "0.3"}});
  t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "0.2"}});
  json pos = t.sim.positions(1, id);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_DOUBLE_EQ(pos[0]["volume"].get<double>(), 0.5);
  // An opposite order reduces it, a bigger one turns it around.
  t.sim.place_order(1, id, {{"side", "sell"}, {"volume", "0.2"}});
  pos = t.sim.positions(1, id);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_DOUBLE_EQ(pos[0]["volume"].get<double>(), 0.3);
  t.sim.place_order(1, id, {{"side", "sell"}, {"volume", "0.5"}});
  pos = t.sim.positions(1, id);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0]["side"], "sell");
  EXPECT_DOUBLE_EQ(pos[0]["volume"].get<double>(), 0.2);
  EXPECT_EQ(t.sim.trades(1, id).size(), 2u);
}

TEST(Simulator, StopOutClosesTheWorstLoserFirst) {
  // A fall of 60 pips with 9 lots open on 10,000 at 1:100: equity 4600 on 9900 margin.
  std::vector<Ohlc> bars = flat(10);
  for (int i = 3; i < 10; ++i) bars[i] = {1.094, 1.094, 1.094, 1.094};
  Sim t(bars, ts::sim::Options{.backtest_chunk = 1});
  std::string id = t.create(Sim::body("backtest", {{"fill_config", {{"spread", 0}, {"slippage", 0}}}, {"hedging_mode", "hedging"}}));
  t.sim.run(1, id);
  t.sim.step();
  t.sim.pause(1, id);
  t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "5"}});
  t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "4"}});
  t.sim.resume(1, id);
  t.play();
  std::vector<std::string> reasons;
  std::vector<double> volumes;
  for (auto& e : t.events)
    if (e["event_type"] == "position.closed") {
      reasons.push_back(e["data"]["reason"]);
      volumes.push_back(e["data"]["volume"]);
    }
  ASSERT_GE(reasons.size(), 1u);
  EXPECT_EQ(reasons[0], "stop_out");
  EXPECT_DOUBLE_EQ(volumes[0], 5);  // the bigger loser
  // Once the level is back above 50 % the rest stays open until the end.
  ASSERT_EQ(reasons.size(), 2u);
  EXPECT_EQ(reasons[1], "session_end");
}

TEST(Simulator, CommissionAndSwapComeOffTheBalance) {
  const ts::sim::Options one{.backtest_chunk = 1};
  json zero{{"spread", 0}, {"slippage", 0}};
  // Three bars on three days: two nights pass with the position open.
  Sim t(flat(1), one);
  t.bars.clear();
  for (int d = 0; d < 3; ++d) t.bars.push_back({kT0 + d * 86'400'000LL, 1.1, 1.1, 1.1, 1.1, 1});
  json b = Sim::body("backtest", {{"fill_config", zero},
                                  {"commission_config", {{"type", "fixed"}, {"value", "7"}}},
                                  {"swap_config", {{"enabled", true}}}});
  b["to_time"] = ts::iso_ms(kT0 + 3 * 86'400'000LL);
  std::string id = t.create(b);
  t.sim.run(1, id);
  t.sim.step();
  t.sim.pause(1, id);
  t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "2"}});
  t.sim.resume(1, id);
  t.play();
  json tr = t.sim.trades(1, id);
  ASSERT_EQ(tr.size(), 1u);
  // 7 per lot at the open; two nights of 0.01 % of 220,000.
  EXPECT_DOUBLE_EQ(tr[0]["commission"].get<double>(), 14.0);
  EXPECT_DOUBLE_EQ(tr[0]["swap"].get<double>(), -44.0);
  EXPECT_DOUBLE_EQ(tr[0]["profit"].get<double>(), -58.0);
  EXPECT_DOUBLE_EQ(t.sim.metrics(1, id)["final_balance"].get<double>(), 9942.0);

  // A percentage commission is a share of the traded value.
  Sim p(flat(5), one);
  id = p.create(Sim::body("backtest", {{"fill_config", zero},
                                       {"commission_config", {{"type", "percentage"}, {"value", "0.01"}}}}));
  p.sim.run(1, id);
  p.sim.step();
  p.sim.pause(1, id);
  p.sim.place_order(1, id, {{"side", "sell"}, {"volume", "1"}});
  EXPECT_DOUBLE_EQ(p.sim.metrics(1, id)["final_balance"].get<double>(), 10000 - 11.0);
}

TEST(Simulator, RoutesAnswerWithTheSessionsOfTheCaller) {
  TestApp t;
  std::string ana = t.login("10001");
  std::string bruno = t.login("10002");
  int64_t now = ts::now_ms();
  json body = Sim::body("backtest");
  body["from_time"] = ts::iso_ms(now - 2 * 86'400'000LL);
  body["to_time"] = ts::iso_ms(now);
  auto made = t.post("/app/simulator/sessions", body, ana);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  std::string id = made.data()["id"];
  // Two days of the server's own M5 history.
  EXPECT_NEAR(made.data()["bars_total"].get<double>(), 576, 1);

  auto bad = t.post("/app/simulator/sessions", {{"mode", "backtest"}}, ana);
  EXPECT_EQ(bad.status, 422);
  EXPECT_EQ(bad.body["errors"][0]["field"], "symbol_id");

  auto list = t.get("/app/simulator/sessions?limit=50&offset=0", ana).data();
  EXPECT_EQ(list["sessions"].size(), 1u);
  EXPECT_EQ(t.get("/app/simulator/sessions?mode=replay", ana).data()["sessions"].size(), 0u);
  EXPECT_EQ(t.get("/app/simulator/sessions", bruno).data()["sessions"].size(), 0u);
  EXPECT_EQ(t.get("/app/simulator/sessions/" + id, bruno).status, 404);
  EXPECT_EQ(t.post("/app/simulator/sessions/" + id + "/pause", nullptr, ana).status, 409);
  EXPECT_EQ(t.post("/app/simulator/sessions/" + id + "/run", nullptr, ana).data()["status"], "running");
  EXPECT_EQ(t.get("/app/simulator/sessions/" + id + "/metrics", ana).data()["total_trades"], 0);
  EXPECT_EQ(t.get("/app/simulator/sessions", "").status, 401);
  // A viewer reads but does not create.
  std::string carla = t.login("10003");
  EXPECT_EQ(t.post("/app/simulator/sessions", body, carla).status, 403);
}
