/*
 * Checks what becomes of closed trades: the filtered, sorted and paged history, and the report
 * with its figures and equity curve. The first tests hand fixed positions straight to the history
 * and report functions, so the expected numbers can be worked out by hand. The later ones bring
 * trades in through the engine, either by closing an open position or by recording finished ones,
 * and read them back through the engine or the HTTP routes. Times are in milliseconds and are laid
 * out around one fixed day.
 */
#include <gtest/gtest.h>

#include "engine/trading/history.hpp"
#include "engine/trading/values.hpp"
#include "engine_fixture.hpp"
#include "test_app.hpp"

using namespace enginetest;
using ts::trading::Position;

namespace {

const int64_t kDay = 86400000;
// Midnight at the start of the day. Test times are offsets from it, so they can be placed exactly
// on a day's edge.
const int64_t kMar7 = *ts::parse_day("2025-03-07");

// Odd ids are buys and even ones sells. The open qty is 0 and the volume stands in initial_qty.
// The pnl is handed in and does not follow from the prices, so tests choose it freely.
Position closed(int64_t id, const std::string& code, int64_t symbol_id, double qty, double pnl, int64_t opened,
                int64_t closed_at) {
  Position p;
  p.id = id;
  p.account_id = 7;
  p.symbol_id = symbol_id;
  p.symbol_code = code;
  p.side = id % 2 ? ts::trading::kBuy : ts::trading::kSell;
  p.initial_qty = qty;
  p.qty = 0;
  p.avg_price = 1.1;
  p.exit_value = qty * 1.1;
  p.realized = pnl;
  p.opened_ms = opened;
  p.closed_ms = closed_at;
  p.close_reason = "manual";
  return p;
}

// Five trades over three days: two EURUSD wins, a GBPUSD loss, a breakeven, a USDJPY loss.
std::vector<Position> fixed_trades() {
  // The edges matter: 13 opens on the 7th but closes on the 8th, 15 closes in the last millisecond
  // of the 8th, and 14 and 15 open at the same moment.
  return {
      closed(11, "EURUSD", 1, 0.10, 25.50, kMar7 - kDay, kMar7 + 3600000),
      closed(12, "GBPUSD", 3, 0.20, -10.25, kMar7, kMar7 + 7200000),
      closed(13, "EURUSD", 1, 0.50, 40.00, kMar7 + 60000, kMar7 + kDay + 1000),
      closed(14, "USDJPY", 2, 1.00, 0.00, kMar7 + kDay, kMar7 + kDay + 5000),
      closed(15, "USDJPY", 2, 0.30, -30.00, kMar7 + kDay, kMar7 + 2 * kDay - 1),
  };
}

// Keeps the order of the page, so comparing the ids checks sorting and filtering at once.
std::vector<int64_t> ids(const ts::trading::json& page) {
  std::vector<int64_t> out;
  for (auto& p : page["positions"]) out.push_back(p["id"]);
  return out;
}

}  // namespace

// Dates select by the time of closing: 13, opened on the 7th, is found from the 8th on. Where two
// trades tie, as 11 and 13 do by symbol, the expected rows follow the rising ticket. A search for
// "usd" matches all five, and the symbol filter then leaves 13 and 11.
TEST(History, FiltersSortsAndSearches) {
  struct Case {
    const char* name;
    ts::Query q;
    std::vector<int64_t> expected;
  } cases[] = {
      {"newest close first by default", {}, {15, 14, 13, 12, 11}},
      {"opened ascending", {{"sort_by", "opened_at"}, {"sort_order", "asc"}}, {11, 12, 13, 14, 15}},
      {"symbol then ticket", {{"sort_by", "symbol"}, {"sort_order", "asc"}}, {11, 13, 12, 14, 15}},
      {"ticket descending", {{"sort_by", "ticket"}}, {15, 14, 13, 12, 11}},
      {"volume descending", {{"sort_by", "volume"}, {"sort_order", "desc"}}, {14, 13, 15, 12, 11}},
      {"profit ascending, losses first", {{"sort_by", "profit"}, {"sort_order", "asc"}}, {15, 12, 14, 11, 13}},
      {"one symbol", {{"symbol_id", "2"}}, {15, 14}},
      {"from a day", {{"from_date", "2025-03-08"}}, {15, 14, 13}},
      {"to a day, inclusive", {{"to_date", "2025-03-07"}}, {12, 11}},
      {"a single day to its last millisecond", {{"from_date", "2025-03-08"}, {"to_date", "2025-03-08"}}, {15, 14, 13}},
      {"search by ticket", {{"q", "#13"}}, {13}},
      {"search by symbol, any case", {{"q", "jpy"}}, {15, 14}},
      {"search and filter together", {{"q", "usd"}, {"symbol_id", "1"}}, {13, 11}},
  };
  for (const auto& c : cases) {
    auto page = ts::trading::history_page(fixed_trades(), ts::trading::parse_history_query(c.q));
    EXPECT_EQ(ids(page), c.expected) << c.name;
  }
}

TEST(History, PagesOfFifty) {
  std::vector<Position> many;
  // Each closes one second after the one before, so newest first means 112 down to 1.
  for (int i = 1; i <= 112; ++i) many.push_back(closed(i, "EURUSD", 1, 0.1, 1, kMar7, kMar7 + i * 1000));
  struct Case {
    int page;
    size_t rows;
    int64_t first;
  } cases[] = {{1, 50, 112}, {2, 50, 62}, {3, 12, 12}, {4, 0, 0}};
  // Page 2 starts at 112 - 50 = 62 and page 3 holds the remaining 12. Page 4 lies past the end and
  // is empty, not an error, and its meta still gives the full total.
  for (const auto& c : cases) {
    auto page = ts::trading::history_page(many, ts::trading::parse_history_query({{"page", std::to_string(c.page)}, {"page_size", "50"}}));
    ASSERT_EQ(page["positions"].size(), c.rows) << c.page;
    if (c.rows) {
      EXPECT_EQ(page["positions"][0]["id"], c.first) << c.page;
    }
    EXPECT_EQ(page["meta"]["total"], 112);
    EXPECT_EQ(page["meta"]["last_page"], 3);
  }
}

// The query is refused while it is parsed, before a trade is looked at. 2025-02-30 has the right
// form but is no real day.
TEST(History, RefusesUnknownSortKeysAndBadDates) {
  for (ts::Query q : {ts::Query{{"sort_by", "price"}}, ts::Query{{"sort_order", "up"}},
                          ts::Query{{"from_date", "07/03/2025"}}, ts::Query{{"to_date", "2025-02-30"}}}) {
    EXPECT_THROW(ts::trading::parse_history_query(q), ts::trading::EngineError) << q.pairs()[0].first;
  }
}

TEST(Report, MetricsEquityCurveAndSymbolsOfAFixedSetOfTrades) {
  auto r = ts::trading::build_report(fixed_trades(), ts::trading::parse_period({}), kMar7 + 3 * kDay);
  const auto& m = r["metrics"];
  EXPECT_EQ(m["total_trades"], 5);
  EXPECT_EQ(m["winning_trades"], 2);
  EXPECT_EQ(m["losing_trades"], 2);
  EXPECT_EQ(m["breakeven_trades"], 1);
  // The breakeven trade counts in the total but as neither win nor loss: 2 of 5 is 40 percent.
  EXPECT_DOUBLE_EQ(m["win_rate"].get<double>(), 40.0);
  EXPECT_DOUBLE_EQ(m["net_pnl"].get<double>(), 25.25);
  EXPECT_DOUBLE_EQ(m["gross_profit"].get<double>(), 65.5);
  EXPECT_DOUBLE_EQ(m["gross_loss"].get<double>(), -40.25);
  // 65.5 / 40.25 is 1.627, given to two decimals.
  EXPECT_DOUBLE_EQ(m["profit_factor"].get<double>(), 1.63);
  EXPECT_DOUBLE_EQ(m["avg_win"].get<double>(), 32.75);
  // -40.25 over two losses is -20.125; the half is rounded away from zero.
  EXPECT_DOUBLE_EQ(m["avg_loss"].get<double>(), -20.13);
  EXPECT_DOUBLE_EQ(m["biggest_win"].get<double>(), 40.0);
  EXPECT_DOUBLE_EQ(m["biggest_loss"].get<double>(), -30.0);
  EXPECT_DOUBLE_EQ(m["total_volume"].get<double>(), 2.1);

  std::vector<std::string> curve;
  for (auto& pt : r["equity_curve"]) curve.push_back(pt["value"]);
  // The running sum in order of closing: 25.5, less 10.25, plus 40, plus 0, less 30. The breakeven
  // trade still gets a point, so the value stands twice.
  EXPECT_EQ(curve, (std::vector<std::string>{"25.5", "15.25", "55.25", "55.25", "25.25"}));
  // Points carry seconds, while positions keep milliseconds.
  EXPECT_EQ(r["equity_curve"][0]["time"], (kMar7 + 3600000) / 1000);

  ASSERT_EQ(r["by_symbol"].size(), 3u);
  EXPECT_EQ(r["by_symbol"][0]["symbol_code"], "EURUSD");
  EXPECT_DOUBLE_EQ(r["by_symbol"][0]["net_pnl"].get<double>(), 65.5);
  EXPECT_EQ(r["by_symbol"][0]["trades"], 2);
  EXPECT_DOUBLE_EQ(r["by_symbol"][1]["net_pnl"].get<double>(), -10.25);
  EXPECT_DOUBLE_EQ(r["by_symbol"][2]["net_pnl"].get<double>(), -30.0);
  EXPECT_TRUE(r["period_from"].is_null());

  // Only 11 and 12 closed on the 7th. 13 was opened that day but belongs to the next.
  auto day = ts::trading::build_report(fixed_trades(), ts::trading::parse_period({{"from_date", "2025-03-07"}, {"to_date", "2025-03-07"}}), 0);
  EXPECT_EQ(day["metrics"]["total_trades"], 2);
  EXPECT_EQ(day["period_from"], "2025-03-07");
  EXPECT_EQ(day["period_to"], "2025-03-07");

  // With no trades the win rate is 0 and not the result of a division by zero.
  auto none = ts::trading::build_report({}, ts::trading::parse_period({}), 0);
  EXPECT_EQ(none["metrics"]["total_trades"], 0);
  EXPECT_DOUBLE_EQ(none["metrics"]["win_rate"].get<double>(), 0);
  EXPECT_TRUE(none["equity_curve"].empty());

  auto trades = ts::trading::report_trades(fixed_trades(), ts::trading::parse_period({{"symbol_id", "2"}}));
  ASSERT_EQ(trades.size(), 2u);
  // The report lists trades oldest close first, so 14 comes before 15, the reverse of the default
  // history.
  EXPECT_EQ(trades[0]["id"], 14);
  EXPECT_DOUBLE_EQ(trades[1]["realized_pnl"].get<double>(), -30.0);
}

TEST(Report, ClosedTradesOfTheEngineReachHistoryAndReport) {
  EngineTest t;
  auto a = t.market_order(ts::trading::kBuy, 0.1);
  // A buy is closed at the bid, 1.10060, which is the exit price expected below.
  t.eng.on_tick(tick("EURUSD", 1.10060, 1.10070));
  t.eng.close_position(7, a["position_id"], ts::trading::json::object());
  auto page = t.eng.history(7, {{"account_id", "7"}, {"page", "1"}, {"page_size", "50"}});
  ASSERT_EQ(page["positions"].size(), 1u);
  EXPECT_DOUBLE_EQ(page["positions"][0]["realized_pnl"].get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(page["positions"][0]["exit_avg"].get<double>(), 1.1006);
  auto r = t.eng.report(7, {});
  EXPECT_DOUBLE_EQ(r["metrics"]["net_pnl"].get<double>(), 5.0);
  EXPECT_EQ(t.eng.report_trades(7, {}).size(), 1u);
  // Naming another account in the query is refused; it does not just return an empty page.
  EXPECT_THROW(t.eng.history(7, {{"account_id", "8"}}), ts::trading::EngineError);
}

TEST(History, RecordedClosedPositionsReachHistoryReportAndBalance) {
  EngineTest t;
  const double before = t.eng.account_metrics(7)["balance"].get<double>();
  // The items mix both accepted forms: the side as a word or a number, amounts as text or numbers.
  // In the second, symbol names the instrument while symbol_code is the text to show.
  json body = {{"positions",
                {{{"symbol", "EURUSD"}, {"side", "buy"}, {"qty", "0.10"}, {"open_price", 1.1}, {"close_price", "1.1025"},
                  {"opened_at", "2025-03-06T09:00:00Z"}, {"closed_at", "2025-03-07T10:00:00Z"}},
                 {{"symbol", "EURUSD"}, {"symbol_code", "=HYPERLINK(\"x\")"}, {"side", 1}, {"qty", 0.2},
                  {"open_price", 1.1}, {"close_price", 1.101}, {"opened_at", "2025-03-07T09:00:00Z"},
                  {"closed_at", "2025-03-08T09:00:00Z"}, {"close_reason", "sl"}}}}};
  auto made = t.eng.record_closed(7, body);
  ASSERT_EQ(made["created"], 2);

  auto page = t.eng.history(7, {{"sort_by", "closed_at"}, {"sort_order", "asc"}});
  ASSERT_EQ(page["positions"].size(), 2u);
  const auto& win = page["positions"][0];
  const auto& loss = page["positions"][1];
  EXPECT_EQ(win["symbol_code"], "EURUSD");
  // 0.10 lots are 10,000 units, and a rise of 0.0025 on them gives 25.
  EXPECT_DOUBLE_EQ(win["realized_pnl"].get<double>(), 25.0);
  EXPECT_DOUBLE_EQ(win["exit_avg"].get<double>(), 1.1025);
  EXPECT_EQ(win["close_reason"], "manual");
  EXPECT_EQ(win["status"], "closed");
  // A sell that closed higher lost, under the symbol text as given.
  EXPECT_EQ(loss["symbol_code"], "=HYPERLINK(\"x\")");
  // 0.2 lots are 20,000 units sold, and a rise of 0.001 against them costs 20.
  EXPECT_DOUBLE_EQ(loss["realized_pnl"].get<double>(), -20.0);
  EXPECT_EQ(loss["close_reason"], "sl");
  EXPECT_EQ(t.eng.history(7, {{"to_date", "2025-03-07"}})["positions"].size(), 1u);

  auto r = t.eng.report(7, {});
  EXPECT_DOUBLE_EQ(r["metrics"]["net_pnl"].get<double>(), 5.0);
  EXPECT_EQ(t.eng.report_trades(7, {}).size(), 2u);
  // Recorded trades are booked to the balance like ones closed in the engine: 25 - 20 = 5.
  EXPECT_DOUBLE_EQ(t.eng.account_metrics(7)["balance"].get<double>(), before + 5.0);
  EXPECT_TRUE(t.eng.list_positions(7, {{"open_only", "true"}})["positions"].empty());
}

TEST(History, RecordingClosedPositionsRefusesABadItemAndWritesNone) {
  const json good = {{"symbol", "EURUSD"}, {"side", 0}, {"qty", 0.1}, {"open_price", 1.1}, {"close_price", 1.2},
                     {"opened_at", "2025-03-06T09:00:00Z"}, {"closed_at", "2025-03-07T09:00:00Z"}};
  // Puts the good item before the spoiled one, so an empty history shows that the items ahead of
  // the bad one were not written either. A null value removes the key, which makes the "no side"
  // case.
  auto with = [&](const char* key, json value) {
    json bad = good;
    if (value.is_null()) bad.erase(key);
    else bad[key] = value;
    return json{{"positions", {good, bad}}};
  };
  struct Case {
    const char* name;
    json body;
  } cases[] = {
      {"no list", json{{"positions", "x"}}},
      {"unknown symbol", with("symbol", "NOPE")},
      {"no side", with("side", nullptr)},
      {"zero qty", with("qty", 0)},
      {"price as a word", with("close_price", "abc")},
      {"unreadable date", with("closed_at", "yesterday")},
      {"closed before it opened", with("closed_at", "2025-03-05T09:00:00Z")},
  };
  for (const auto& c : cases) {
    // A new engine for each case, so a trade left by one cannot show up in the next.
    EngineTest t;
    EXPECT_THROW(t.eng.record_closed(7, c.body), ts::trading::EngineError) << c.name;
    EXPECT_TRUE(t.eng.history(7, {})["positions"].empty()) << c.name;
  }
}

TEST(HistoryRoutes, TestControlFillsTheHistoryTheTraderReads) {
  TestApp app;
  const std::string token = app.login("10001");
  ASSERT_FALSE(token.empty());
  const json one = {{"symbol", "GBPUSD"}, {"side", "sell"}, {"qty", "1"}, {"open_price", "1.25"}, {"close_price", "1.24"},
                    {"opened_at", "2025-03-07T08:00:00Z"}, {"closed_at", "2025-03-07T09:30:00Z"}};
  auto made = app.post("/test-control/closed-positions", {{"account_id", 1}, {"positions", {one}}});
  ASSERT_EQ(made.status, 200) << made.body.dump();

  auto page = app.get("/app/positions/history?account_id=1&page=1&page_size=50", token);
  ASSERT_EQ(page.status, 200) << page.body.dump();
  ASSERT_EQ(page.data()["positions"].size(), 1u);
  // The id handed out by the control route is the one the trader sees, so a test can find its
  // trade again.
  EXPECT_EQ(page.data()["positions"][0]["id"], made.data()["ids"][0]);
  EXPECT_EQ(page.data()["positions"][0]["symbol_code"], "GBPUSD");
  EXPECT_EQ(app.get("/app/positions/report/trades", token).data().size(), 1u);

  // An account that does not exist and an account left out are told apart: 404 for the first, 400
  // for the second.
  EXPECT_EQ(app.post("/test-control/closed-positions", {{"account_id", 999}, {"positions", {one}}}).status, 404);
  EXPECT_EQ(app.post("/test-control/closed-positions", {{"positions", {one}}}).status, 400);
}
