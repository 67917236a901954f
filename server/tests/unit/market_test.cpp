/*
 * Drives the market-data routes through a test server and checks the prices, spreads and candle
 * pages they give out. Most tests sign in through TestApp, pass the token with each request and
 * judge the JSON or the status that comes back. The two spread tests go past HTTP to the account
 * store and run its settings through the engine's own effective_prices, so quoted and filled
 * prices are held to one rule. Paging works with a cursor: the oldest timestamp of one page is the
 * `before` of the next. The time parser behind that cursor is tested alone at the end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "base/time.hpp"
#include "engine/feed.hpp"
#include "engine/trading/pricing.hpp"
#include "test_app.hpp"

using ts::json;

TEST(Market, SymbolUniverseSpecs) {
  TestApp t;
  std::string tok = t.login("10001");
  json items = t.get("/app/md/symbols", tok).data()["items"];
  ASSERT_GE(items.size(), 28u);
  std::map<std::string, json> by_code;
  // Keyed by code so the checks below do not depend on the order of the list.
  for (auto& s : items) by_code[s["code"]] = s;
  // Ids 1 and 2 are pinned because other tests pass bare ids: the candle tests ask for
  // symbol_id=1.
  EXPECT_EQ(by_code["EURUSD"]["id"], 1);
  EXPECT_EQ(by_code["GBPUSD"]["id"], 2);
  struct Spec {
    const char* code;
    int digits;
    double tick, contract;
  };
  const Spec specs[] = {{"EURUSD", 5, 0.00001, 100000}, {"USDJPY", 3, 0.001, 100000}, {"XAUUSD", 2, 0.01, 100},
                        {"XAGUSD", 3, 0.001, 5000},      {"US30", 1, 0.1, 1},          {"BTCUSD", 2, 0.01, 1}};
  for (const auto& s : specs) {
    SCOPED_TRACE(s.code);
    // at() throws on a code that is not listed, where [] would quietly insert a null entry.
    auto& j = by_code.at(s.code);
    EXPECT_EQ(j["digits"], s.digits);
    EXPECT_DOUBLE_EQ(j["tick_size"].get<double>(), s.tick);
    EXPECT_DOUBLE_EQ(j["contract_size"].get<double>(), s.contract);
    EXPECT_GT(j["volume_max"].get<double>(), j["volume_min"].get<double>());
  }
  int defaults = 0;
  for (auto& s : items) defaults += s["is_default"].get<bool>();
  EXPECT_GE(defaults, 1);
  EXPECT_EQ(t.get("/app/md/symbols/filter?code=XAUUSD", tok).data()["code"], "XAUUSD");
  // An unknown code, an unknown id and an id that is not a number all answer 404. The candle route
  // differs: there a non-numeric symbol_id is a 400.
  EXPECT_EQ(t.get("/app/md/symbols/filter?code=NOPE", tok).status, 404);
  EXPECT_EQ(t.get("/app/md/symbols/999", tok).status, 404);
  EXPECT_EQ(t.get("/app/md/symbols/abc", tok).status, 404);
}

TEST(Market, SearchGroupsByPathAndMarksFavourites) {
  TestApp t;
  std::string tok = t.login("10002");
  auto all = t.get("/app/md/symbols/search?q=&account_id=2", tok).data();
  // Counted by hand over the groups, to be held against totalResults, which therefore counts
  // symbols and not groups.
  int total = 0;
  std::set<std::string> paths;
  for (auto& g : all["results"]) {
    EXPECT_TRUE(paths.insert(g["groupPath"].get<std::string>()).second) << "group listed twice";
    for (auto& s : g["symbols"]) {
      EXPECT_EQ(s["groupPath"], g["groupPath"]);
      ++total;
    }
  }
  EXPECT_EQ(all["totalResults"], total);
  EXPECT_GE(paths.size(), 5u);

  auto usd = t.get("/app/md/symbols/search?q=usd&account_id=2", tok).data();
  EXPECT_LT(usd["totalResults"].get<int>(), total);
  auto jpy = t.get("/app/md/symbols/search?q=yen", tok).data();  // matches descriptions, case-blind
  for (auto& g : jpy["results"])
    for (auto& s : g["symbols"]) EXPECT_NE(s["code"].get<std::string>().find("JPY"), std::string::npos);
  EXPECT_EQ(t.get("/app/md/symbols/search?q=zzzz", tok).data()["totalResults"], 0);
}

TEST(Market, FavouritesToggleAndDefaults) {
  TestApp t;
  std::string tok = t.login("10002");
  // Asks the server anew on each call and keeps the list's order, so comparing two results checks
  // order as well as membership.
  auto favs = [&] {
    std::vector<int> ids;
    json list = t.get("/app/md/symbols/accounts/2/favorites", tok).data()["favorites"];
    for (auto& f : list) ids.push_back(f["id"]);
    return ids;
  };
  auto start = favs();
  ASSERT_FALSE(start.empty());
  auto on = t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 5}}, tok);
  EXPECT_EQ(on.data()["isFavorite"], true);
  EXPECT_TRUE(on.data()["message"].is_string());
  auto with = favs();
  EXPECT_EQ(with.size(), start.size() + 1);
  // A new favourite joins at the end. Symbol 5 must not be among the account's starting
  // favourites, or this first toggle would take it off.
  EXPECT_EQ(with.back(), 5);
  EXPECT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 5}}, tok).data()["isFavorite"], false);
  EXPECT_EQ(favs(), start);
  // Default favourites stay; bad bodies change nothing.
  EXPECT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 1}}, tok).status, 422);
  // Each refusal has its own status: a default favourite 422, an unknown symbol 404, an id of the
  // wrong type 400, a missing id 422.
  EXPECT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 777}}, tok).status, 404);
  EXPECT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", "x"}}, tok).status, 400);
  EXPECT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", json::object(), tok).status, 422);
  EXPECT_EQ(favs(), start);
  // Another account's list is its own.
  std::string ana = t.login("10001");
  t.post("/app/md/symbols/accounts/1/favorites/toggle", {{"symbolId", 7}}, ana);
  EXPECT_EQ(favs(), start);
}

TEST(Market, AccountSpreadsFollowTheTerminalRule) {
  TestApp t;
  json spreads = t.get("/app/admin/spreads", t.login("10001")).data();
  ASSERT_TRUE(spreads.is_array());
  bool eur = false;
  for (auto& s : spreads) {
    if (s["symbol"] != "EURUSD") continue;
    eur = true;
    EXPECT_EQ(s["spread_real_points"], 0.6);
    // 0.6 points of a 0.0001 pip is 0.00006 in price. The balance of 50 puts half on each side,
    // which is the 0.00003 seen in the fills below.
    EXPECT_NEAR(s["spread_real_raw"].get<double>(), 0.00006, 1e-12);
    EXPECT_EQ(s["spread_balance"], 50.0);
  }
  EXPECT_TRUE(eur);
  // The engine fills at these prices: its one spread rule over the account's spreads.
  auto& acc = *t.ctx().accounts;
  // An account without a spread entry for the code passes nullopt, and the rule then has only the
  // tick to go by.
  auto effective = [&](std::int64_t account, const std::string& code, double bid, double ask) {
    ts::trading::Tick tick;
    tick.code = code;
    tick.bid = bid;
    tick.ask = ask;
    auto s = acc.spread(account, code);
    return ts::trading::effective_prices(tick, s ? std::optional(s->setting()) : std::nullopt);
  };
  // 1.10000 - 0.00003 = 1.09997 and 1.10010 + 0.00003 = 1.10013.
  auto e = effective(1, "EURUSD", 1.10000, 1.10010);
  EXPECT_NEAR(e.bid, 1.09997, 1e-9);
  EXPECT_NEAR(e.ask, 1.10013, 1e-9);
  // The yen pip is 0.01, so the same 0.6 points are 0.006 in price, 0.003 a side.
  auto j = effective(1, "USDJPY", 150.000, 150.010);
  EXPECT_NEAR(j.bid, 149.997, 1e-9);
  EXPECT_NEAR(j.ask, 150.013, 1e-9);
  // Account 2 trades on the feed's prices as they are, hence the exact comparison.
  auto raw = effective(2, "EURUSD", 1.1, 1.1001);
  EXPECT_DOUBLE_EQ(raw.bid, 1.1);
  EXPECT_DOUBLE_EQ(raw.ask, 1.1001);
}

// What a demo trader sees quoted, feed and account spread together, over a
// minute of the seeded walk, in pips of the terminal's rule.
TEST(Market, DemoSpreadsLieInRetailRanges) {
  TestApp t;
  auto& acc = *t.ctx().accounts;
  // Bounds in pips, both inclusive.
  struct Range {
    const char* code;
    double lo, hi;
  } ranges[] = {{"EURUSD", 0.1, 2}, {"GBPUSD", 0.3, 2.5}, {"USDJPY", 0.2, 2}, {"EURJPY", 0.5, 3}, {"GBPJPY", 0.8, 4.5}};
  std::map<std::string, std::pair<double, double>> seen;  // per account and code: narrowest, widest
  // A feed of the test's own, apart from the server's, so the ticks seen here are just those of
  // this walk.
  ts::engine::PriceFeed feed(*t.ctx().symbols, 7, 0);
  // Subscribed before the feed advances, since the ranges are built only from ticks that reach
  // this callback.
  feed.subscribe([&](const ts::trading::Tick& tk) {
    for (std::int64_t account : {1, 2}) {
      auto s = acc.spread(account, tk.code);
      auto px = ts::trading::effective_prices(tk, s ? std::optional(s->setting()) : std::nullopt);
      // A distance of 0.00012 at a pip of 0.0001 gives 1.2.
      const double pips = (px.ask - px.bid) / ts::trading::pip_value(tk.code);
      // The first tick of a key sets both ends to its own width; later ones find the entry and
      // only widen it below.
      auto [it, fresh] = seen.try_emplace(std::to_string(account) + tk.code, pips, pips);
      it->second = {std::min(it->second.first, pips), std::max(it->second.second, pips)};
    }
  });
  feed.advance_to(60'000);
  for (const auto& r : ranges)
    for (const char* account : {"1", "2"}) {
      // Builds the same key as the callback, such as "1EURUSD".
      auto it = seen.find(account + std::string(r.code));
      ASSERT_NE(it, seen.end()) << r.code;
      EXPECT_GE(it->second.first, r.lo) << r.code << " on account " << account;
      EXPECT_LE(it->second.second, r.hi) << r.code << " on account " << account;
    }
}

TEST(Snapshot, PagesBackThroughClosedBars) {
  TestApp t;
  std::string tok = t.login("10001");
  // `extra` is glued onto the query, so it has to start with "&".
  auto page = [&](const std::string& extra) { return t.get("/app/md/candles/snapshot?symbol_id=1&timeframe=1h" + extra, tok); };
  auto first = page("&limit=100");
  ASSERT_EQ(first.status, 200);
  json bars = first.data()["data"];
  json meta = first.data()["meta"];
  ASSERT_EQ(bars.size(), 100u);
  EXPECT_TRUE(meta["has_more"].get<bool>());
  EXPECT_EQ(meta["oldest_timestamp"], bars[0]["timestamp"]);
  // Neighbours lie exactly one hour apart, so a gap anywhere in the page fails.
  for (std::size_t i = 1; i < bars.size(); ++i)
    EXPECT_EQ(bars[i]["timestamp"].get<std::int64_t>() - bars[i - 1]["timestamp"].get<std::int64_t>(), 3'600'000);
  for (auto& b : bars) {
    EXPECT_GE(b["high"].get<double>(), std::max(b["open"].get<double>(), b["close"].get<double>()));
    EXPECT_LE(b["low"].get<double>(), std::min(b["open"].get<double>(), b["close"].get<double>()));
  }
  // Only closed bars: the newest ends no later than now.
  EXPECT_LE(bars.back()["timestamp"].get<std::int64_t>() + 3'600'000, ts::now_ms());

  std::int64_t oldest = meta["oldest_timestamp"];
  auto by_ms = page("&limit=100&before=" + std::to_string(oldest));
  // iso_ms ends in "Z". An offset written with "+" would need escaping, as a plus in a query is
  // read as a space.
  auto by_iso = page("&limit=100&before=" + ts::iso_ms(oldest));
  ASSERT_EQ(by_ms.status, 200);
  EXPECT_EQ(by_ms.body, by_iso.body);
  json older = by_ms.data()["data"];
  ASSERT_EQ(older.size(), 100u);
  // `before` is exclusive: with the oldest bar at 10:00, the next page ends with the bar of 09:00,
  // which closes at 10:00.
  EXPECT_EQ(older.back()["timestamp"].get<std::int64_t>() + 3'600'000, oldest);  // contiguous
  // The open of a bar is the close of the one before it.
  EXPECT_EQ(older.back()["close"], bars[0]["open"]);

  // Paging reaches the end of the history.
  std::int64_t before = oldest;
  bool more = true;
  int pages = 0;
  // The page cap ends the loop should has_more stay true; the check after it then fails instead of
  // the test hanging.
  while (more && pages < 100) {
    auto p = page("&limit=1000&before=" + std::to_string(before));
    ASSERT_EQ(p.status, 200);
    more = p.data()["meta"]["has_more"];
    // An empty page has a null oldest_timestamp, which cannot be read as a number, so the cursor
    // stays where it was.
    if (!p.data()["data"].empty()) before = p.data()["meta"]["oldest_timestamp"];
    ++pages;
  }
  EXPECT_FALSE(more);
  auto past = page("&before=" + std::to_string(before));
  EXPECT_TRUE(past.data()["data"].empty());
  EXPECT_EQ(past.data()["meta"]["oldest_timestamp"], nullptr);
  EXPECT_FALSE(past.data()["meta"]["has_more"].get<bool>());
}

TEST(Snapshot, BadParametersAre4xx) {
  TestApp t;
  std::string tok = t.login("10001");
  struct Case {
    const char* query;
    int status;
  };
  // Missing or unreadable parameters and limits out of range are 400, while a well-formed id that
  // names no symbol is 404. The two 200 rows show that a symbol may be given by id or by code.
  const Case cases[] = {
      {"symbol_id=1&timeframe=2m", 400},        {"symbol_id=1", 400},
      {"timeframe=1m", 400},                    {"symbol_id=999&timeframe=1m", 404},
      {"symbol_id=x&timeframe=1m", 400},        {"symbol_id=1&timeframe=1m&limit=0", 400},
      {"symbol_id=1&timeframe=1m&limit=99999", 400}, {"symbol_id=1&timeframe=1m&before=yesterday", 400},
      {"symbol_id=1&timeframe=1m&before=2024-13-01T00:00:00Z", 400},
      {"symbol_id=1&timeframe=1w&limit=5", 200}, {"symbol=XAUUSD&timeframe=1d&limit=5", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(t.get(std::string("/app/md/candles/snapshot?") + c.query, tok).status, c.status);
  }
  EXPECT_EQ(t.get("/app/md/candles/snapshot?symbol_id=1&timeframe=1m").status, 401);
}

TEST(TimeParse, MillisecondsAndIso) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> ms;
  };
  // Bare digits are milliseconds. Text without a zone is UTC, a date alone is its midnight, and an
  // offset is taken off: 21:34 at +02:00 is 19:34 UTC. Trailing characters spoil the whole text,
  // so "12abc" is not read as 12.
  const Case cases[] = {
      {"1712345678901", 1712345678901},
      {"2024-04-05T19:34:38.901Z", 1712345678901},
      {"2024-04-05T21:34:38.901+02:00", 1712345678901},
      {"2024-04-05T19:34:38Z", 1712345678000},
      {"2024-04-05", 1712275200000},
      {"1970-01-01T00:00:00.000Z", 0},
      {"2024-04-05T19:34", 1712345640000},
      {"2024-04-05T25:00:00Z", std::nullopt},
      {"2024-04-05T19:34:38.Z", std::nullopt},
      {"2024/04/05", std::nullopt},
      {"", std::nullopt},
      {"12abc", std::nullopt},
  };
  // Compared as optionals, so the epoch's valid 0 is not mistaken for a failed parse.
  for (const auto& c : cases) EXPECT_EQ(ts::parse_time_ms(c.text), c.ms) << c.text;
  EXPECT_EQ(ts::iso_ms(1712345678901), "2024-04-05T19:34:38.901Z");
}
