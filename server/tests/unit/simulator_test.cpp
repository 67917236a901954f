/*
 * Tests the trading simulator: sessions that play historic bars as a backtest or a replay and
 * trade on them. Most tests use Sim, which gives the simulator made-up bars, a clock moved by hand
 * and a publisher that records events. A test creates a session, runs it, and calls step() to play
 * bars, in chunks for a backtest and by elapsed clock time for a replay; orders placed between
 * steps meet the bars after them. Results are read from the events and from the session's metrics,
 * positions and trades. One test runs the live engine alongside and demands equal figures, and the
 * last goes through the HTTP routes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "base/time.hpp"
#include "engine/simulator/simulator.hpp"
#include "engine_fixture.hpp"
#include "test_app.hpp"

using ts::json;
using ts::sim::SimError;
using ts::sim::Simulator;

namespace {

constexpr int64_t kT0 = 1'740'960'000'000;  // 2025-03-03T00:00:00Z, a Monday
constexpr int64_t kM5 = 300'000;
constexpr int64_t kDay = 86'400'000;
constexpr double kPip = 0.0001;

struct Ohlc {
  double o, h, l, c;
};

// Bars without any range: prices stay at p, so profit and loss come only from spread, slippage and
// costs.
std::vector<Ohlc> flat(int n, double p = 1.1) { return std::vector<Ohlc>(n, Ohlc{p, p, p, p}); }

// The live server as the simulator sees it: the engine tests' market with a
// cross, and the quotes the live feed has.
struct LiveMarket : enginetest::TestMarket {
  std::map<std::string, ts::trading::Tick> quotes;
  LiveMarket() { symbols[4] = {4, "EURGBP", "Euro vs Pound", 5, 100000, 0.01, 100, 0.01, "EUR", "GBP"}; }
  // A code nobody has set a quote for yields nullopt, not a zero price.
  std::optional<ts::trading::Tick> quote(const std::string& code) const override {
    auto it = quotes.find(code);
    if (it == quotes.end()) return std::nullopt;
    return it->second;
  }
};

// A simulator over a fixed run of M5 bars, with a hand-driven clock. Each
// frame it publishes is kept, and its events in order.
struct Sim {
  // The order of members matters: sim comes last, so the market, bars and clock its callbacks use
  // are built before it and destroyed after it. The callbacks hold `this`, so a Sim has to stay
  // where it was built.
  LiveMarket live;
  std::vector<ts::engine::Bar> bars;
  std::vector<json> events;
  std::vector<json> frames;
  // Far from the bars' own dates. Replays go by how much this advances, not by its value.
  int64_t now = 1'800'000'000'000;
  Simulator sim;

  explicit Sim(std::vector<Ohlc> ohlc = flat(20), ts::sim::Options opt = {}, int64_t spacing = kM5)
      : sim(
            live,
            [this](int64_t, std::size_t, int64_t from, int64_t to) {
              // Half-open period: a bar that opens exactly at `to` is left out. Symbol and
              // timeframe are ignored, so any valid session gets these same bars.
              std::vector<ts::engine::Bar> out;
              for (auto& b : bars)
                if (b.ts >= from && b.ts < to) out.push_back(b);
              return out;
            },
            [this](const std::string& topic, const json& frame) {
              EXPECT_TRUE(frame.is_array());
              frames.push_back(frame);
              // A frame is a batch of events. Each must belong to the session named in the topic,
              // and all are also laid out in `events` so that tests can follow them one by one.
              for (auto& d : frame) {
                EXPECT_EQ(topic, "simulator:" + d["session_id"].get<std::string>());
                events.push_back(d);
              }
            },
            [this] { return now; }, opt) {
    // Filled after the simulator is built, which works because the history callback reads `bars`
    // only when it is called.
    for (std::size_t i = 0; i < ohlc.size(); ++i)
      bars.push_back({kT0 + static_cast<int64_t>(i) * spacing, ohlc[i].o, ohlc[i].h, ohlc[i].l, ohlc[i].c, 10});
  }

  static json body(const std::string& mode, json settings = json::object(), int bars = 20, int symbol = 1) {
    json s{{"initial_balance", "10000"}, {"leverage", 100},
           {"fill_config", {{"spread", "2.0"}, {"slippage", "0.5"}, {"latency_ms", 0}}},
           {"risk_rules", {{"margin_call", "100"}, {"stop_out", "50"}}},
           {"hedging_mode", "netting"}, {"commission_config", {{"type", "fixed"}, {"value", "0"}}},
           {"swap_config", {{"enabled", false}}}};
    // A merge patch goes into nested objects: {"fill_config": {"spread": 0}} changes the spread
    // and keeps slippage and latency. The end time then lies `bars` steps of five minutes after
    // kT0, so 20 takes in bars 0 to 19.
    s.merge_patch(settings);
    return json{{"mode", mode}, {"symbol_id", symbol}, {"timeframe", "M5"}, {"data_mode", "candles"},
                {"from_time", ts::iso_ms(kT0)}, {"to_time", ts::iso_ms(kT0 + bars * kM5)}, {"settings", s}};
  }

  std::string create(const json& b) { return sim.create(1, b)["id"]; }
  // Plays a backtest to its end.
  void play() {
    // step() returns false once nothing is left to play; the limit of 1000 keeps a session that
    // does not end from hanging the test.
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
  // The data of the newest event of a type, or null if there was none, which tests use to show
  // that something has not happened yet.
  json last(const std::string& type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if ((*it)["event_type"] == type) return (*it)["data"];
    return nullptr;
  }
};

// Puts the simulator's errors on the scale of HTTP statuses, with 200 for no error. Any other
// exception passes through and fails the test.
int status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const SimError& e) {
    return e.status;
  }
  return 200;
}

// Names the first field complained of. The bracketed answers, for an error without a field and for
// no error, cannot equal a field name, so a wrong kind of refusal shows up in the failure text.
std::string error_field(const std::function<void()>& f) {
  try {
    f();
  } catch (const SimError& e) {
    return e.errors.empty() ? "(" + std::string(e.what()) + ")" : e.errors[0]["field"].get<std::string>();
  }
  return "(accepted)";
}

// Events carry position ids as numbers, while close_position takes them as text.
std::string pid(const json& position) { return std::to_string(position["position_id"].get<int64_t>()); }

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
  // Simulated time does not exist before the session runs, so the key is absent, not null.
  EXPECT_FALSE(made.contains("current_time_sim"));
  // The length of a UUID in its usual text form.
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
  // Each patch is laid over a body known to be good, so exactly one thing is wrong and the
  // reported field must be that one. Nested settings are named by their full path. The period
  // without data is in order by itself, but it ends 50 bars before the first bar, and the blame
  // goes to from_time.
  const Case cases[] = {
      {"unknown mode", {{"mode", "live"}}, "mode"},
      {"mode not a text", {{"mode", json::object()}}, "mode"},
      {"unknown symbol", {{"symbol_id", 999}}, "symbol_id"},
      {"empty symbol", {{"symbol_id", ""}}, "symbol_id"},
      {"symbol as a list", {{"symbol_id", json::array({1})}}, "symbol_id"},
      {"fractional symbol", {{"symbol_id", 1.5}}, "symbol_id"},
      {"unknown timeframe", {{"timeframe", "M7"}}, "timeframe"},
      {"timeframe as a number", {{"timeframe", 77}}, "timeframe"},
      {"unknown data mode", {{"data_mode", "ticks!"}}, "data_mode"},
      {"bad date", {{"from_time", "yesterday"}}, "from_time"},
      {"date as a number", {{"to_time", 5}}, "to_time"},
      {"period backwards", {{"to_time", ts::iso_ms(kT0 - kM5)}}, "to_time"},
      {"no data in the period", {{"from_time", ts::iso_ms(kT0 - 100 * kM5)}, {"to_time", ts::iso_ms(kT0 - 50 * kM5)}}, "from_time"},
      {"settings not an object", {{"settings", "rich"}}, "settings"},
      {"zero balance", {{"settings", {{"initial_balance", 0}}}}, "settings.initial_balance"},
      {"text balance", {{"settings", {{"initial_balance", "lots"}}}}, "settings.initial_balance"},
      {"leverage too high", {{"settings", {{"leverage", 1001}}}}, "settings.leverage"},
      {"fill config a list", {{"settings", {{"fill_config", json::array()}}}}, "settings.fill_config"},
      {"negative spread", {{"settings", {{"fill_config", {{"spread", -1}}}}}}, "settings.fill_config.spread"},
      {"latency a flag", {{"settings", {{"fill_config", {{"latency_ms", true}}}}}}, "settings.fill_config.latency_ms"},
      {"unknown hedging", {{"settings", {{"hedging_mode", "both"}}}}, "settings.hedging_mode"},
      {"unknown commission", {{"settings", {{"commission_config", {{"type", "flat"}}}}}}, "settings.commission_config.type"},
      {"swap not a flag", {{"settings", {{"swap_config", {{"enabled", "yes"}}}}}}, "settings.swap_config.enabled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json b = ok;
    b.merge_patch(c.patch);
    // Kept by the inner catch, which rethrows so that error_field still sees the error: one call
    // checks both status and field.
    int status = 0;
    EXPECT_EQ(error_field([&] {
                try {
                  t.sim.create(1, b);
                } catch (const SimError& e) {
                  status = e.status;
                  throw;
                }
              }),
              c.field);
    EXPECT_EQ(status, 422);
  }
  json missing = ok;
  missing.erase("symbol_id");
  EXPECT_EQ(error_field([&] { t.sim.create(1, missing); }), "symbol_id");
}

// Ids come from the system's random source: two servers started alike hand out different ones.
TEST(Simulator, SessionIdsDoNotRepeatAcrossRuns) {
  // Both simulators have the same clock value and create the same number of sessions, so ids made
  // from time or a counter would collide and leave fewer than ten in the set.
  Sim a, b;
  std::set<std::string> ids;
  for (int i = 0; i < 5; ++i) {
    ids.insert(a.create(Sim::body("replay")));
    ids.insert(b.create(Sim::body("replay")));
  }
  EXPECT_EQ(ids.size(), 10u);
}

TEST(Simulator, AnAccountKeepsAtMostItsShareOfSessions) {
  // Three sessions fill the account; the cap is per account, so account 2 can still create one.
  Sim t(flat(20), ts::sim::Options{.max_sessions = 3});
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(t.create(Sim::body("backtest")));
  EXPECT_EQ(status_of([&] { t.sim.create(1, Sim::body("replay")); }), 429);
  EXPECT_EQ(t.sim.create(2, Sim::body("replay"))["status"], "created");  // another account has its own room
  // A finished session still counts until it is deleted; its results stay readable.
  t.sim.run(1, ids[0]);
  t.play();
  EXPECT_EQ(t.sim.get(1, ids[0])["status"], "finished");
  EXPECT_EQ(status_of([&] { t.sim.create(1, Sim::body("replay")); }), 429);
  EXPECT_EQ(t.sim.metrics(1, ids[0])["bars_played"], 20);
  EXPECT_EQ(t.sim.positions(1, ids[0]).size(), 0u);
  // Deleting, not finishing, is what frees the place.
  t.sim.remove(1, ids[0]);
  EXPECT_EQ(t.sim.create(1, Sim::body("replay"))["status"], "created");
}

TEST(Simulator, BacktestPlaysEveryBarThenFinishes) {
  // Candles and ticks differ in how a bar is played, but both must close the same 20 bars in the
  // same frames.
  for (const char* mode : {"candles", "ticks"}) {
    SCOPED_TRACE(mode);
    Sim t(flat(20), ts::sim::Options{.backtest_chunk = 8});
    json b = Sim::body("backtest");
    b["data_mode"] = mode;
    std::string id = t.create(b);
    t.sim.run(1, id);
    t.play();
    json s = t.sim.get(1, id);
    EXPECT_EQ(s["status"], "finished");
    EXPECT_EQ(s["progress"], 100);
    // The end is the close of the last bar: 20 bars of five minutes after midnight is 01:40.
    EXPECT_EQ(s["current_time_sim"], ts::iso_ms(kT0 + 20 * kM5));
    EXPECT_EQ(t.types().front(), "started");
    EXPECT_EQ(t.types().back(), "finished");
    EXPECT_EQ(t.count("bar.close"), 20);
    // One frame for the run's answer, then one per step of 8 bars: 8, 8 and the last 4 with the end.
    ASSERT_EQ(t.frames.size(), 4u);
    // The "started" event goes out alone, before any bar is played.
    EXPECT_EQ(t.frames[0].size(), 1u);
    // Bars carry their open time as simulated time, in order, and every event how far the run got.
    int64_t prev = 0;
    double progress = 0;
    for (auto& e : t.events) {
      // Not strictly greater, since events of the same bar may report the same progress.
      EXPECT_GE(e["progress"].get<double>(), progress);
      progress = e["progress"].get<double>();
      if (e["event_type"] != "bar.close") continue;
      int64_t at = *ts::parse_iso8601(e["time_sim"].get<std::string>());
      EXPECT_EQ((at - kT0) % kM5, 0);
      // prev starts at 0, so the first bar passes, and from then on a repeated or reordered bar
      // fails.
      EXPECT_GT(at, prev);
      prev = at;
    }
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(status_of([&] { t.sim.run(1, id); }), 409);  // a finished session does not run again
  }
}

TEST(Simulator, ReplayFollowsTheClockTimesTheSpeed) {
  Sim t;
  std::string id = t.create(Sim::body("replay"));
  // A session that was created but not run cannot be paused.
  EXPECT_EQ(status_of([&] { t.sim.pause(1, id); }), 409);
  t.sim.run(1, id);
  EXPECT_EQ(t.count("started"), 1);
  // 2.5 seconds at one bar a second close two bars; the half bar is not rounded up.
  t.now += 2500;  // one bar a second at 1x
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 2);
  t.sim.set_speed(1, id, {{"speed", 5}});
  // One second at 5x is five bars, 2 + 5 = 7. The 500 ms left from before must not count at the
  // new speed: that would add two more bars.
  t.now += 1000;
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 7);
  EXPECT_DOUBLE_EQ(t.sim.get(1, id)["progress"].get<double>(), 35);  // 7 of 20 bars

  t.sim.pause(1, id);
  // Ten seconds of pause play nothing, and the resumed session does not catch up on them.
  t.now += 10'000;
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 7);
  t.sim.run(1, id);  // run also resumes a paused session
  EXPECT_EQ(t.count("started"), 1);
  // 400 ms at 5x is two bars, which makes nine.
  t.now += 400;
  t.sim.step();
  EXPECT_EQ(t.count("bar.close"), 9);
  EXPECT_EQ(t.sim.speed(1, id)["speed"], 5);

  // Speeds come from a fixed choice: 3 is refused though it lies between the accepted 1 and 5.
  EXPECT_EQ(error_field([&] { t.sim.set_speed(1, id, {{"speed", 3}}); }), "speed");
  EXPECT_EQ(error_field([&] { t.sim.set_speed(1, id, {{"speed", "fast"}}); }), "speed");
  std::string bt = t.create(Sim::body("backtest"));
  // A backtest is not tied to the clock, so setting its speed conflicts with the session's mode
  // and gives 409, not a field error.
  EXPECT_EQ(status_of([&] { t.sim.set_speed(1, bt, {{"speed", 2}}); }), 409);
}

TEST(Simulator, MarketOrdersFillAfterTheLatencyWithSlippage) {
  // Prices step up one pip a bar.
  std::vector<Ohlc> up;
  // Bar i stands at 1.1 + i pips, so a fill price tells which bar it came from.
  for (int i = 0; i < 20; ++i) {
    double p = 1.1 + i * kPip;
    up.push_back({p, p, p, p});
  }
  Sim t(up);
  // Latency of one and a half bars: the order fills in the second bar after it.
  std::string id = t.create(Sim::body("replay", {{"fill_config", {{"latency_ms", 450'000}}}}));
  t.sim.run(1, id);
  t.now += 1000;
  t.sim.step();  // bar 0 closes at 1.1000
  json o = t.sim.place_order(1, id, {{"type", "market"}, {"side", "buy"}, {"volume", "0.1"}});
  EXPECT_EQ(o["status"], "pending");
  EXPECT_EQ(t.last("order.placed")["side"], "buy");
  // A market order has no price of its own, and the event leaves the key out.
  EXPECT_FALSE(t.last("order.placed").contains("price"));
  t.now += 1000;
  t.sim.step();  // bar 1 is 300 s after the order: not yet
  EXPECT_TRUE(t.last("order.filled").is_null());
  t.now += 1000;
  t.sim.step();  // bar 2 at 1.1002: ask + slippage = 1.1002 + 0.0001 + 0.00005
  json filled = t.last("order.filled");
  ASSERT_FALSE(filled.is_null());
  EXPECT_EQ(filled["order_id"], o["order_id"]);
  EXPECT_NEAR(filled["filled_price"].get<double>(), 1.10035, 1e-9);
  json opened = t.last("position.opened");
  EXPECT_EQ(opened["side"], "buy");
  EXPECT_EQ(opened["volume"], 0.1);
  EXPECT_EQ(t.sim.orders(1, id)[0]["status"], "filled");

  // Marked at the bid: one bar later 1.1003 - 0.0001 = 1.1002 → -1.5 pips of 0.1 lot = -1.50.
  t.now += 1000;
  t.sim.step();
  EXPECT_NEAR(t.last("position.update")["unrealized_pnl"].get<double>(), -1.5, 1e-9);

  // Closing sells at the bid less slippage.
  json closed = t.sim.close_position(1, id, pid(opened));
  // Bar 3 has its bid at 1.1002; half a pip of slippage makes 1.10015. From the fill at 1.10035
  // that is -0.0002 on 10,000 units, or -2.00.
  EXPECT_NEAR(closed["close_price"].get<double>(), 1.10015, 1e-9);
  EXPECT_NEAR(closed["profit"].get<double>(), -2.0, 1e-9);
  EXPECT_EQ(closed["reason"], "manual");
  EXPECT_EQ(t.last("position.closed")["position_id"], opened["position_id"]);
  EXPECT_EQ(t.sim.positions(1, id).size(), 0u);
  EXPECT_EQ(t.sim.trades(1, id).size(), 1u);
  EXPECT_NEAR(t.last("equity.update")["balance"].get<double>(), 9998.0, 1e-9);
  // A position that existed but is closed gives 422; an id that never existed, or is no number,
  // gives 404.
  EXPECT_EQ(status_of([&] { t.sim.close_position(1, id, pid(opened)); }), 422);  // already closed
  EXPECT_EQ(status_of([&] { t.sim.close_position(1, id, "77"); }), 404);
  EXPECT_EQ(status_of([&] { t.sim.close_position(1, id, "not-a-number"); }), 404);
}

TEST(Simulator, OrdersAreCheckedAgainstTheSessionAndTheMarket) {
  Sim t;
  std::string id = t.create(Sim::body("replay"));
  json buy{{"side", "buy"}, {"volume", "0.1"}};
  // A session takes orders only after run; before that the order conflicts with its state.
  EXPECT_EQ(status_of([&] { t.sim.place_order(1, id, buy); }), 409);  // not running yet
  t.sim.run(1, id);
  // Plays one bar so that there is a market price. Levels in the cases below are checked against a
  // bid of 1.0999 and an ask of 1.1001.
  t.now += 1000;
  t.sim.step();
  struct Case {
    const char* name;
    json body;
    const char* field;
  };
  // Levels must lie on the right side: a buy's stop below the market, a sell's target below it, a
  // buy limit under the ask, a sell stop under the bid. For the margin case, 100 lots are
  // 11,000,000 in value, which at a leverage of 100 needs 110,000 against a balance of 10,000.
  const Case cases[] = {
      {"no side", {{"volume", "0.1"}}, "side"},
      {"bad side", {{"side", "long"}, {"volume", "0.1"}}, "side"},
      {"side as an object", {{"side", {{"buy", true}}}, {"volume", "0.1"}}, "side"},
      {"no volume", {{"side", "buy"}}, "volume"},
      {"volume as a list", {{"side", "buy"}, {"volume", json::array()}}, "volume"},
      {"volume below the minimum", {{"side", "buy"}, {"volume", "0.001"}}, "volume"},
      {"volume off the step", {{"side", "buy"}, {"volume", "0.015"}}, "volume"},
      {"stop loss above a buy", {{"side", "buy"}, {"volume", "0.1"}, {"sl", "1.2"}}, "sl"},
      {"take profit above a sell", {{"side", "sell"}, {"volume", "0.1"}, {"tp", "1.2"}}, "tp"},
      {"negative stop loss", {{"side", "buy"}, {"volume", "0.1"}, {"sl", -1}}, "sl"},
      {"limit without price", {{"type", "limit"}, {"side", "buy"}, {"volume", "0.1"}}, "price"},
      {"buy limit above the ask", {{"type", "limit"}, {"side", "buy"}, {"volume", "0.1"}, {"price", "1.2"}}, "price"},
      {"sell stop above the bid", {{"type", "stop"}, {"side", "sell"}, {"volume", "0.1"}, {"price", "1.2"}}, "price"},
      {"unknown type", {{"type", "iceberg"}, {"side", "buy"}, {"volume", "0.1"}}, "type"},
      {"too big for the margin", {{"side", "buy"}, {"volume", "100"}}, "volume"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_field([&] { t.sim.place_order(1, id, c.body); }), c.field);
  }
  EXPECT_EQ(t.count("order.placed"), 0);  // a refused order leaves no trace
  // sl 0 means none.
  json o = t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "0.1"}, {"sl", "0"}, {"tp", "1.2"}});
  EXPECT_EQ(o["status"], "filled");  // no latency: at once
  EXPECT_EQ(o["sl"], 0);
  EXPECT_EQ(o["tp"], 1.2);
  // Another account sees nothing of the session.
  EXPECT_EQ(status_of([&] { t.sim.get(2, id); }), 404);
  // 404 and not 403, so another account does not learn that the session exists.
  EXPECT_EQ(status_of([&] { t.sim.place_order(2, id, buy); }), 404);
  EXPECT_EQ(t.sim.owner(id), 1);
  // A running session has to be stopped before it can be removed.
  EXPECT_EQ(status_of([&] { t.sim.remove(1, id); }), 409);  // running
  t.sim.stop(1, id);
  EXPECT_EQ(t.sim.get(1, id)["status"], "finished");
  // Stopping closes the position still open and gives its own reason, so these closes can be told
  // from manual ones.
  EXPECT_EQ(t.last("position.closed")["reason"], "session_stopped");
  EXPECT_EQ(status_of([&] { t.sim.place_order(1, id, buy); }), 409);
  t.sim.remove(1, id);
  EXPECT_EQ(t.sim.owner(id), std::nullopt);
}

// A bar's path is open, its nearer extreme, the other one, close; an order or
// a position waiting on the way fills at its own level.
TEST(Simulator, PendingOrdersAndExitsFillAtTheirLevels) {
  // Each shaped bar is meant for one order, with flat bars between them. At 1 lot, one pip is
  // worth 10.
  std::vector<Ohlc> bars = flat(10);
  // Both the stop at 1.0995 and the target at 1.1010 lie within this bar. The low is 10 pips from
  // the open and the high 15, so the low comes first and the stop wins.
  bars[2] = {1.1, 1.1015, 1.0990, 1.1};  // up bar: down to 1.0990 first, then up to 1.1015
  // Reaches the second position's target at 1.1020, which the high of 1.1015 in bar 2 had missed.
  bars[4] = {1.1, 1.1030, 1.1, 1.1};
  bars[6] = {1.1, 1.1, 1.0970, 1.0975};  // down bar: the buy limit at 1.0980, then its stop at 1.0972
  // One bar per step lets the test pause exactly after bar 0.
  Sim u(bars, ts::sim::Options{.backtest_chunk = 1});
  std::string id =
      u.create(Sim::body("backtest", {{"fill_config", {{"spread", 0}, {"slippage", 0}}}, {"hedging_mode", "hedging"}}));
  u.sim.run(1, id);
  u.sim.step();  // bar 0
  u.sim.pause(1, id);
  // A paused session still takes orders, so all three are in place before the next bar. The market
  // orders fill at 1.1, as spread and slippage are zero.
  u.sim.place_order(1, id, {{"side", "buy"}, {"volume", "1"}, {"sl", "1.0995"}, {"tp", "1.1010"}});
  u.sim.place_order(1, id, {{"side", "buy"}, {"volume", "1"}, {"tp", "1.1020"}});
  json limit = u.sim.place_order(1, id, {{"type", "limit"}, {"side", "buy"}, {"volume", "1"}, {"price", "1.0980"}, {"sl", "1.0972"}});
  EXPECT_EQ(limit["status"], "pending");
  EXPECT_EQ(u.last("order.placed")["price"], 1.098);
  EXPECT_EQ(u.sim.positions(1, id).size(), 2u);  // hedging keeps both
  u.sim.resume(1, id);
  u.play();
  std::vector<std::pair<std::string, double>> closes;
  for (auto& e : u.events)
    if (e["event_type"] == "position.closed") closes.push_back({e["data"]["reason"], e["data"]["close_price"]});
  // Closes come in the order of the bars: the stop in bar 2, the target in bar 4, the limit
  // order's stop in bar 6.
  ASSERT_EQ(closes.size(), 3u);
  EXPECT_EQ(closes[0], (std::pair<std::string, double>{"stop_loss", 1.0995}));
  EXPECT_EQ(closes[1], (std::pair<std::string, double>{"take_profit", 1.1020}));
  EXPECT_EQ(closes[2], (std::pair<std::string, double>{"stop_loss", 1.0972}));
  // The last fill is the limit order's, at its own 1.0980 and not at the bar's open or low.
  EXPECT_DOUBLE_EQ(u.last("order.filled")["filled_price"].get<double>(), 1.098);
  json m = u.sim.metrics(1, id);
  EXPECT_EQ(m["total_trades"], 3);
  EXPECT_EQ(m["winning_trades"], 1);
  EXPECT_EQ(m["losing_trades"], 2);
  EXPECT_DOUBLE_EQ(m["net_profit"].get<double>(), 70.0);  // -50 + 200 - 80
  EXPECT_DOUBLE_EQ(m["final_balance"].get<double>(), 10070.0);
  // 70 on a starting balance of 10,000 is 0.7, already in percent.
  EXPECT_DOUBLE_EQ(m["return_pct"].get<double>(), 0.7);
}

TEST(Simulator, NettingKeepsOnePositionPerSymbol) {
  Sim t(flat(10), ts::sim::Options{.backtest_chunk = 1});
  // Hedging mode is left at the "netting" that Sim::body sets. Without spread and slippage, only
  // volumes matter here.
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
  // Selling 0.5 against a long 0.3 closes the 0.3 and opens a short with the 0.2 left over.
  t.sim.place_order(1, id, {{"side", "sell"}, {"volume", "0.5"}});
  pos = t.sim.positions(1, id);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0]["side"], "sell");
  EXPECT_DOUBLE_EQ(pos[0]["volume"].get<double>(), 0.2);
  // Adding to the position makes no trade; the reduction and the turn make one each.
  ASSERT_EQ(t.sim.trades(1, id).size(), 2u);
  EXPECT_EQ(t.sim.trades(1, id)[0]["reason"], "netting");
}

TEST(Simulator, CommissionAndSwapComeOffTheBalance) {
  const ts::sim::Options one{.backtest_chunk = 1};
  json zero{{"spread", 0}, {"slippage", 0}};
  // Three bars on three days: two nights pass with the position open.
  Sim t(flat(3), one, kDay);
  json b = Sim::body("backtest", {{"fill_config", zero},
                                  {"commission_config", {{"type", "fixed"}, {"value", "7"}}},
                                  {"swap_config", {{"enabled", true}}}});
  // Sim::body counts its period in five-minute bars, which would end long before the second of
  // these daily bars.
  b["to_time"] = ts::iso_ms(kT0 + 3 * kDay);
  std::string id = t.create(b);
  t.sim.run(1, id);
  // The order goes in after the first day's bar, which leaves the change to day two and to day
  // three as its two nights.
  t.sim.step();
  t.sim.pause(1, id);
  t.sim.place_order(1, id, {{"side", "buy"}, {"volume", "2"}});
  t.sim.resume(1, id);
  t.play();
  json tr = t.sim.trades(1, id);
  ASSERT_EQ(tr.size(), 1u);
  // 7 per lot at the fill; two nights of 0.01 % of 220,000.
  EXPECT_DOUBLE_EQ(tr[0]["commission"].get<double>(), 14.0);
  // 2 lots at 1.1 are worth 220,000; 0.01 % of that is 22 a night, so 44 for two.
  EXPECT_DOUBLE_EQ(tr[0]["swap"].get<double>(), -44.0);
  // A trade's profit is net: the price did not move, so it is just -14 - 44.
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
  // 1 lot is worth 110,000, and 0.01 % of that is 11. It is charged at the fill, so final_balance
  // shows it while the position is still open.
  EXPECT_DOUBLE_EQ(p.sim.metrics(1, id)["final_balance"].get<double>(), 10000 - 11.0);
}

// The same orders at the same prices through a live account and through a
// session: the session's engine is the live one, its settings the rules.
TEST(Simulator, TradesAsTheLiveEngineDoes) {
  // Written in the session's field names; the loop below translates it for the live engine.
  struct Order {
    int after_bar;  // placed once this bar has closed
    json body;      // the session's order; "close" closes everything
  };
  struct Case {
    const char* name;
    int symbol;
    std::vector<double> prices;  // one flat bar each
    json settings;
    std::vector<Order> orders;
    int64_t spacing = kM5;
  };
  const json none{{"spread", 0}, {"slippage", 0}};
  // The cases cover currency conversion, pending orders, stop-out, netting and swaps. In the
  // stop-out case 9 lots at 1.1000 take about 9,900 of margin; at 1.0940 they have lost 5,400,
  // which leaves an equity of 4,600, below the stop-out level of 50 %. Cases that name no hedging
  // mode run as netting, so selling 0.3 USDJPY against 0.1 leaves 0.2 short.
  const Case cases[] = {
      {"market buy, closed with slippage and a fixed commission", 1, {1.1000, 1.1012, 1.1025, 1.1031},
       {{"fill_config", {{"spread", 2}, {"slippage", 0.5}}}, {"commission_config", {{"type", "fixed"}, {"value", 7}}}},
       {{0, {{"side", "buy"}, {"volume", "1"}}}, {2, "close"}}},
      {"USDJPY on a USD account", 2, {150.00, 150.50, 149.80},
       {{"fill_config", {{"spread", 2}, {"slippage", 0}}}},
       {{0, {{"side", "buy"}, {"volume", "0.1"}}}, {1, {{"side", "sell"}, {"volume", "0.3"}}}}},
      {"EURGBP on a USD account, valued through the live GBPUSD", 4, {0.8500, 0.8550, 0.8490},
       {{"fill_config", {{"spread", 1}, {"slippage", 0}}}, {"hedging_mode", "hedging"},
        {"commission_config", {{"type", "percentage"}, {"value", 0.005}}}},
       {{0, {{"side", "buy"}, {"volume", "1"}}}, {1, {{"side", "sell"}, {"volume", "0.5"}}}}},
      {"a buy limit fills where the price comes down to it, its stop where it falls on", 1, {1.1000, 1.0990, 1.0985, 1.0970},
       {{"fill_config", none}},
       {{0, {{"type", "limit"}, {"side", "buy"}, {"volume", "0.5"}, {"price", 1.0990}, {"sl", 1.0970}}}}},
      {"a sell stop and its take profit", 1, {1.1000, 1.0980, 1.0960},
       {{"fill_config", none}},
       {{0, {{"type", "stop"}, {"side", "sell"}, {"volume", "2"}, {"price", 1.0980}, {"tp", 1.0960}}}}},
      {"stop-out closes the worst loser first", 1, {1.1000, 1.0980, 1.0940},
       {{"fill_config", none}, {"hedging_mode", "hedging"}},
       {{0, {{"side", "buy"}, {"volume", "5"}}}, {0, {{"side", "buy"}, {"volume", "4"}}}}},
      {"netting adds, reduces and turns the position; swap each night", 1, {1.1000, 1.1010, 1.1030, 1.1000, 1.0990},
       {{"fill_config", none}, {"swap_config", {{"enabled", true}}}, {"commission_config", {{"type", "fixed"}, {"value", 3}}}},
       {{0, {{"side", "buy"}, {"volume", "1"}}}, {1, {{"side", "buy"}, {"volume", "1"}}},
        {2, {{"side", "sell"}, {"volume", "0.5"}}}, {3, {{"side", "sell"}, {"volume", "3"}}}},
       kDay},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Ohlc> ohlc;
    for (double p : c.prices) ohlc.push_back({p, p, p, p});
    ohlc.push_back(ohlc.back());  // one bar more keeps the replay running to the stop
    Sim t(ohlc, {}, c.spacing);
    // The session values EURGBP through this quote. The live engine gets the same price as a tick
    // further down; if the two differed, so would the profits in USD.
    t.live.quotes["GBPUSD"] = enginetest::tick("GBPUSD", 1.25, 1.25);
    json settings = {{"fill_config", {{"latency_ms", 0}}}};
    settings.merge_patch(c.settings);
    json body = Sim::body("replay", settings, static_cast<int>(ohlc.size()), c.symbol);
    // Recomputed because the case may space its bars by days, while Sim::body assumes five
    // minutes.
    body["to_time"] = ts::iso_ms(kT0 + static_cast<int64_t>(ohlc.size()) * c.spacing);
    std::string id = t.create(body);
    // Read back from the created session, so the live rules use the values the simulator settled
    // on, defaults included, and as numbers.
    const json st = t.sim.get(1, id)["settings"];

    // The live account: the engine of the server with the session's settings as its rules.
    enginetest::RecordingSink sink;
    enginetest::ManualClock clock;
    const auto code = t.live.symbols[c.symbol].code;
    ts::trading::EngineSettings rules;
    rules.stop_out_level = st["risk_rules"]["stop_out"];
    rules.margin_call_level = st["risk_rules"]["margin_call"];
    rules.netting = st["hedging_mode"] == "netting";
    (st["commission_config"]["type"] == "percentage" ? rules.commission_percent : rules.commission_per_lot) =
        st["commission_config"]["value"];
    rules.swap_per_night = st["swap_config"]["enabled"] ? ts::sim::kSwapPerNight : 0;
    rules.slippage_points = st["fill_config"]["slippage"];
    // The live side takes its spread from the market's table per account and code, not from the
    // rules. With a spread of zero the account simply gets no entry.
    if (st["fill_config"]["spread"] > 0) t.live.spreads[{7, code}] = {st["fill_config"]["spread"].get<double>(), 0.5};
    ts::trading::Engine live(t.live, sink, clock, nullptr, rules);
    clock.now = kT0;
    live.on_tick(enginetest::tick("GBPUSD", 1.25, 1.25));

    t.sim.run(1, id);
    for (std::size_t bar = 0; bar < c.prices.size(); ++bar) {
      SCOPED_TRACE("bar " + std::to_string(bar));
      // The last millisecond of the five-minute bar. With daily spacing this also moves the live
      // clock on to the next day, so both sides pass the same nights.
      clock.now = kT0 + static_cast<int64_t>(bar) * c.spacing + kM5 - 1;  // as the session's clock reads at the close
      ts::trading::Tick tk;
      tk.code = code;
      // Only the middle price is given; bid and ask are left unset.
      tk.mid = c.prices[bar];
      live.on_tick(tk);
      // At the starting speed one second is one bar, so both sides have now seen the same price.
      t.now += 1000;  // the replay plays the bar
      t.sim.step();
      // Orders go in after both sides know this bar's price, so their market orders fill at the
      // same level.
      for (const auto& o : c.orders) {
        if (o.after_bar != static_cast<int>(bar)) continue;
        if (o.body == "close") {
          live.close_all(7, {});
          for (const json& p : t.sim.positions(1, id)) t.sim.close_position(1, id, pid(p));
          continue;
        }
        // The live engine has other names for the same order: volume is qty, sl and tp are
        // stop_loss and take_profit, and the one price goes to limit_price or stop_price according
        // to the type.
        json lb{{"symbol_id", c.symbol}, {"side", o.body["side"]}, {"type", o.body.value("type", "market")},
                {"qty", o.body["volume"]}};
        if (o.body.contains("price")) lb[o.body["type"] == "limit" ? "limit_price" : "stop_price"] = o.body["price"];
        if (o.body.contains("sl")) lb["stop_loss"] = o.body["sl"];
        if (o.body.contains("tp")) lb["take_profit"] = o.body["tp"];
        live.place_order(7, lb);
        t.sim.place_order(1, id, o.body);
      }
      // Compared after each bar and not just at the end, so a difference that later cancels out is
      // still caught, and the trace names its bar.
      const json want = live.account_metrics(7);
      const json got = t.sim.metrics(1, id);
      // Despite its name, final_balance is readable while the session runs and then gives the
      // balance so far.
      EXPECT_NEAR(got["final_balance"].get<double>(), want["balance"].get<double>(), 1e-6);
      EXPECT_NEAR(got["final_equity"].get<double>(), want["equity"].get<double>(), 1e-6);
      EXPECT_NEAR(got["margin"].get<double>(), want["margin"].get<double>(), 1e-6);
      EXPECT_EQ(got["open_positions"], want["open_positions"]);
    }
    // Stopped, the session closes what is open as the live account closes all;
    // each closed trade's net result adds up to the same balance.
    live.close_all(7, {});
    t.sim.stop(1, id);
    double net = 0;
    for (const json& tr : t.sim.trades(1, id)) net += tr["profit"].get<double>();
    const double balance = live.account_metrics(7)["balance"].get<double>();
    EXPECT_NEAR(t.sim.metrics(1, id)["final_balance"].get<double>(), balance, 1e-6);
    // Works only because each trade's profit already includes its commission and swap. A cost
    // taken from the balance but missing from the trades would show here.
    EXPECT_NEAR(10000 + net, balance, 1e-6);
  }
}

TEST(Simulator, RoutesAnswerWithTheSessionsOfTheCaller) {
  TestApp t;
  std::string ana = t.login("10001");
  std::string bruno = t.login("10002");
  int64_t now = ts::now_ms();
  json body = Sim::body("backtest");
  // The fixed dates of Sim::body give way to the last two days, because this session plays the
  // server's own history.
  body["from_time"] = ts::iso_ms(now - 2 * 86'400'000LL);
  body["to_time"] = ts::iso_ms(now);
  auto made = t.post("/app/simulator/sessions", body, ana);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  std::string id = made.data()["id"];
  // Two days of the server's own M5 history.
  EXPECT_NEAR(made.data()["bars_total"].get<double>(), 576, 1);

  auto bad = t.post("/app/simulator/sessions", {{"mode", "backtest"}}, ana);
  EXPECT_EQ(bad.status, 422);
  // With several fields missing, the symbol is the first one reported.
  EXPECT_EQ(bad.body["errors"][0]["field"], "symbol_id");
  // The body that once took the server down.
  auto empty_symbol = t.post("/app/simulator/sessions",
                             {{"mode", "backtest"}, {"symbol_id", ""}, {"timeframe", "H1"},
                              {"from_time", "2026-12-14T00:00:00Z"}, {"to_time", "2026-12-16T00:00:00Z"}},
                             ana);
  EXPECT_EQ(empty_symbol.status, 422);
  EXPECT_EQ(empty_symbol.body["errors"][0]["field"], "symbol_id");
  // A bad limit or mode is 422 on this route, whereas the candle route answers a bad parameter
  // with 400.
  EXPECT_EQ(t.get("/app/simulator/sessions?limit=ten", ana).status, 422);
  EXPECT_EQ(t.get("/app/simulator/sessions?mode=live", ana).status, 422);

  auto list = t.get("/app/simulator/sessions?limit=50&offset=0", ana).data();
  // Still one: the refused requests above left no session behind.
  EXPECT_EQ(list["sessions"].size(), 1u);
  EXPECT_EQ(t.get("/app/simulator/sessions?mode=replay", ana).data()["sessions"].size(), 0u);
  EXPECT_EQ(t.get("/app/simulator/sessions", bruno).data()["sessions"].size(), 0u);
  // A stranger's session is answered like one that does not exist.
  EXPECT_EQ(t.get("/app/simulator/sessions/" + id, bruno).status, 404);
  EXPECT_EQ(t.post("/app/simulator/sessions/" + id + "/pause", nullptr, ana).status, 409);
  EXPECT_EQ(t.post("/app/simulator/sessions/" + id + "/run", nullptr, ana).data()["status"], "running");
  EXPECT_EQ(t.get("/app/simulator/sessions/" + id + "/metrics", ana).data()["total_trades"], 0);
  EXPECT_EQ(t.get("/app/simulator/sessions", "").status, 401);
  // A viewer reads but does not create.
  std::string carla = t.login("10003");
  // The token is valid, so this is 403 for a missing right, where the request without a token got
  // 401.
  EXPECT_EQ(t.post("/app/simulator/sessions", body, carla).status, 403);
  // Beyond an account's sessions: a clear refusal, not memory without end.
  Answer last;
  // The session created above already counts towards the cap. The loop stops at the first 429, and
  // 25 tries bound it if none comes.
  for (int i = 0; i < 25 && last.status != 429; ++i) last = t.post("/app/simulator/sessions", body, ana);
  EXPECT_EQ(last.status, 429);
  EXPECT_NE(last.body["message"].get<std::string>().find("at most"), std::string::npos);
}
