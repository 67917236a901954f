#include <gtest/gtest.h>

#include "engine/trading/history.hpp"
#include "engine/trading/values.hpp"
#include "engine_fixture.hpp"

using namespace enginetest;
using ts::trading::Position;

namespace {

const int64_t kDay = 86400000;
const int64_t kMar7 = *ts::parse_day("2025-03-07");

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
  return {
      closed(11, "EURUSD", 1, 0.10, 25.50, kMar7 - kDay, kMar7 + 3600000),
      closed(12, "GBPUSD", 3, 0.20, -10.25, kMar7, kMar7 + 7200000),
      closed(13, "EURUSD", 1, 0.50, 40.00, kMar7 + 60000, kMar7 + kDay + 1000),
      closed(14, "USDJPY", 2, 1.00, 0.00, kMar7 + kDay, kMar7 + kDay + 5000),
      closed(15, "USDJPY", 2, 0.30, -30.00, kMar7 + kDay, kMar7 + 2 * kDay - 1),
  };
}

std::vector<int64_t> ids(const ts::trading::json& page) {
  std::vector<int64_t> out;
  for (auto& p : page["positions"]) out.push_back(p["id"]);
  return out;
}

}  // namespace

TEST(History, FiltersSortsAndSearches) {
  struct Case {
    const char* name;
    ts::trading::Query q;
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
  for (int i = 1; i <= 112; ++i) many.push_back(closed(i, "EURUSD", 1, 0.1, 1, kMar7, kMar7 + i * 1000));
  struct Case {
    int page;
    size_t rows;
    int64_t first;
  } cases[] = {{1, 50, 112}, {2, 50, 62}, {3, 12, 12}, {4, 0, 0}};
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

TEST(History, RefusesUnknownSortKeysAndBadDates) {
  for (ts::trading::Query q : {ts::trading::Query{{"sort_by", "price"}}, ts::trading::Query{{"sort_order", "up"}},
                          ts::trading::Query{{"from_date", "07/03/2025"}}, ts::trading::Query{{"to_date", "2025-02-30"}}}) {
    EXPECT_THROW(ts::trading::parse_history_query(q), ts::trading::EngineError) << q[0].first;
  }
}

TEST(Report, MetricsEquityCurveAndSymbolsOfAFixedSetOfTrades) {
  auto r = ts::trading::build_report(fixed_trades(), ts::trading::parse_period({}), kMar7 + 3 * kDay);
  const auto& m = r["metrics"];
  EXPECT_EQ(m["total_trades"], 5);
  EXPECT_EQ(m["winning_trades"], 2);
  EXPECT_EQ(m["losing_trades"], 2);
  EXPECT_EQ(m["breakeven_trades"], 1);
  EXPECT_DOUBLE_EQ(m["win_rate"].get<double>(), 40.0);
  EXPECT_DOUBLE_EQ(m["net_pnl"].get<double>(), 25.25);
  EXPECT_DOUBLE_EQ(m["gross_profit"].get<double>(), 65.5);
  EXPECT_DOUBLE_EQ(m["gross_loss"].get<double>(), -40.25);
  EXPECT_DOUBLE_EQ(m["profit_factor"].get<double>(), 1.63);
  EXPECT_DOUBLE_EQ(m["avg_win"].get<double>(), 32.75);
  EXPECT_DOUBLE_EQ(m["avg_loss"].get<double>(), -20.13);
  EXPECT_DOUBLE_EQ(m["biggest_win"].get<double>(), 40.0);
  EXPECT_DOUBLE_EQ(m["biggest_loss"].get<double>(), -30.0);
  EXPECT_DOUBLE_EQ(m["total_volume"].get<double>(), 2.1);

  std::vector<std::string> curve;
  for (auto& pt : r["equity_curve"]) curve.push_back(pt["value"]);
  EXPECT_EQ(curve, (std::vector<std::string>{"25.5", "15.25", "55.25", "55.25", "25.25"}));
  EXPECT_EQ(r["equity_curve"][0]["time"], (kMar7 + 3600000) / 1000);

  ASSERT_EQ(r["by_symbol"].size(), 3u);
  EXPECT_EQ(r["by_symbol"][0]["symbol_code"], "EURUSD");
  EXPECT_DOUBLE_EQ(r["by_symbol"][0]["net_pnl"].get<double>(), 65.5);
  EXPECT_EQ(r["by_symbol"][0]["trades"], 2);
  EXPECT_DOUBLE_EQ(r["by_symbol"][1]["net_pnl"].get<double>(), -10.25);
  EXPECT_DOUBLE_EQ(r["by_symbol"][2]["net_pnl"].get<double>(), -30.0);
  EXPECT_TRUE(r["period_from"].is_null());

  auto day = ts::trading::build_report(fixed_trades(), ts::trading::parse_period({{"from_date", "2025-03-07"}, {"to_date", "2025-03-07"}}), 0);
  EXPECT_EQ(day["metrics"]["total_trades"], 2);
  EXPECT_EQ(day["period_from"], "2025-03-07");
  EXPECT_EQ(day["period_to"], "2025-03-07");

  auto none = ts::trading::build_report({}, ts::trading::parse_period({}), 0);
  EXPECT_EQ(none["metrics"]["total_trades"], 0);
  EXPECT_DOUBLE_EQ(none["metrics"]["win_rate"].get<double>(), 0);
  EXPECT_TRUE(none["equity_curve"].empty());

  auto trades = ts::trading::report_trades(fixed_trades(), ts::trading::parse_period({{"symbol_id", "2"}}));
  ASSERT_EQ(trades.size(), 2u);
  EXPECT_EQ(trades[0]["id"], 14);
  EXPECT_DOUBLE_EQ(trades[1]["realized_pnl"].get<double>(), -30.0);
}

TEST(Report, ClosedTradesOfTheEngineReachHistoryAndReport) {
  EngineTest t;
  auto a = t.market_order(ts::trading::kBuy, 0.1);
  t.eng.on_tick(tick("EURUSD", 1.10060, 1.10070));
  t.eng.close_position(7, a["position_id"], ts::trading::json::object());
  auto page = t.eng.history(7, {{"account_id", "7"}, {"page", "1"}, {"page_size", "50"}});
  ASSERT_EQ(page["positions"].size(), 1u);
  EXPECT_DOUBLE_EQ(page["positions"][0]["realized_pnl"].get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(page["positions"][0]["exit_avg"].get<double>(), 1.1006);
  auto r = t.eng.report(7, {});
  EXPECT_DOUBLE_EQ(r["metrics"]["net_pnl"].get<double>(), 5.0);
  EXPECT_EQ(t.eng.report_trades(7, {}).size(), 1u);
  EXPECT_THROW(t.eng.history(7, {{"account_id", "8"}}), ts::trading::EngineError);
}
