#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

#include "engine/candles.hpp"
#include "engine/feed.hpp"

using namespace ts::engine;
using ts::trading::Tick;

namespace {
constexpr std::int64_t kStart = 1'700'000'070'000;  // 30 s into a minute

std::vector<Tick> run(std::uint64_t seed, std::int64_t span_ms, const SymbolCatalog& cat, double rate = 0) {
  PriceFeed f(cat, seed, kStart, rate);
  std::vector<Tick> out;
  f.subscribe([&](const Tick& t) { out.push_back(t); });
  f.advance_to(kStart + span_ms / 2);  // catching up in two calls changes nothing
  f.advance_to(kStart + span_ms);
  return out;
}
}  // namespace

TEST(Feed, SameSeedSameTicks) {
  SymbolCatalog cat;
  auto a = run(7, 60'000, cat), b = run(7, 60'000, cat), c = run(8, 60'000, cat);
  ASSERT_FALSE(a.empty());
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].code, b[i].code);
    EXPECT_EQ(a[i].bid, b[i].bid);
    EXPECT_EQ(a[i].ask, b[i].ask);
    EXPECT_EQ(a[i].ts, b[i].ts);
  }
  bool differs = a.size() != c.size();
  for (std::size_t i = 0; !differs && i < a.size(); ++i) differs = a[i].bid != c[i].bid;
  EXPECT_TRUE(differs);
}

TEST(Feed, TicksAreOnTheGridAtRealisticRates) {
  SymbolCatalog cat;
  const std::int64_t span = 600'000;
  auto ticks = run(3, span, cat);
  std::map<std::string, int> count;
  std::int64_t last_ts = 0;
  for (const auto& t : ticks) {
    const SymbolSpec* s = cat.by_code(t.code);
    ASSERT_NE(s, nullptr);
    EXPECT_LT(t.bid, t.ask);
    EXPECT_NEAR(std::round(t.bid / s->tick_size) * s->tick_size, t.bid, s->tick_size * 1e-6);
    EXPECT_GE(t.ts, last_ts);  // time never goes back
    last_ts = t.ts;
    // No runaway walk within ten minutes.
    EXPECT_LT(std::fabs(t.mid / s->start_price - 1), 0.05) << t.code;
    ++count[t.code];
  }
  for (const auto& s : cat.all()) {
    double expected = s.tick_rate * span / 1000.0;
    EXPECT_NEAR(count[s.code], expected, expected * 0.2) << s.code;
  }
  auto fast = run(3, 10'000, SymbolCatalog(50), 100);
  EXPECT_NEAR(static_cast<double>(fast.size()), 50 * 100 * 10, 50 * 100 * 10 * 0.1);
}

// Ticks of a step leave in time order, and ticks of the same millisecond in
// the catalog's order of their symbols, each symbol's in the order walked.
TEST(Feed, TicksOfAStepLeaveInTimeThenSymbolOrder) {
  SymbolCatalog cat(50);
  auto index = [&](const Tick& t) { return cat.by_code(t.code) - cat.all().data(); };
  auto ticks = run(5, 1'000, cat, 2000);  // many symbols share each millisecond
  ASSERT_GT(ticks.size(), 50'000u);
  std::size_t ties = 0;
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const Tick &a = ticks[i - 1], &b = ticks[i];
    ASSERT_LE(a.ts, b.ts) << i;
    if (a.ts != b.ts) continue;
    ASSERT_LE(index(a), index(b)) << i;
    ties += index(a) < index(b);
  }
  EXPECT_GT(ties, 1000u);
}

// Tick and bar pushes are written as text: the text the tree of the same
// message prints.
TEST(Feed, PushTextsAreWhatTheTreePrints) {
  Tick t;
  t.code = "EUR\"USD";
  for (auto [bid, ask, mid, spread, volume, ts, digits] :
       {std::tuple{1.08541, 1.08549, 1.08545, 0.8, 3.0, std::int64_t{1712345678901}, 5},
        std::tuple{151.2, 151.213, 151.2065, 1.3, 10.0, std::int64_t{0}, 3},
        std::tuple{65000.0, 65012.5, 65006.25, 125.0, 1.0, std::int64_t{-5}, 1}}) {
    t.bid = bid, t.ask = ask, t.mid = mid, t.spread = spread, t.volume = volume, t.ts = ts;
    double scale = std::pow(10.0, digits);
    double m = std::round(mid * scale * 10) / (scale * 10);
    ts::json tree{{"symbol", t.code}, {"bid", bid},   {"ask", ask},       {"mid", m}, {"p", m}, {"spread", spread},
                  {"spreadBalance", 0.5}, {"v", volume}, {"ts", ts}};
    EXPECT_EQ(tick_message(t, digits), tree.dump()) << bid;
  }
  for (bool closed : {false, true}) {
    Bar b{1712345640000, 1.1, 1.25, 1.0999, 1.2, 42};
    ts::json tree{{"ts", b.ts}, {"o", b.o}, {"h", b.h}, {"l", b.l}, {"c", b.c}, {"v", b.v}, {"ver", closed ? 1 : 0}};
    EXPECT_EQ(b.push_text(closed), tree.dump()) << closed;
  }
}

TEST(Feed, InjectedTickMovesTheQuote) {
  SymbolCatalog cat;
  PriceFeed f(cat, 1, kStart);
  std::vector<Tick> got;
  f.subscribe([&](const Tick& t) { got.push_back(t); });
  EXPECT_TRUE(f.inject("EURUSD", 1.2, 1.20012, kStart + 5));
  EXPECT_FALSE(f.inject("EURUSD", 1.2, 1.1));
  EXPECT_FALSE(f.inject("NOPE", 1, 2));
  EXPECT_FALSE(f.inject("EURUSD", -1, 2));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(f.quote("EURUSD")->bid, 1.2);
  EXPECT_EQ(f.quote(1)->ask, 1.20012);

  // Paused, the injected price stands while time goes on.
  int steps = 0;
  f.on_step([&](std::int64_t) { ++steps; });
  f.set_paused(true);
  f.advance_to(kStart + 10'000);
  EXPECT_EQ(got.size(), 1u);
  EXPECT_GT(steps, 100);
  EXPECT_EQ(f.quote("EURUSD")->bid, 1.2);
  f.set_paused(false);
  f.advance_to(kStart + 20'000);
  EXPECT_GT(got.size(), 10u);
  EXPECT_NEAR(f.quote("EURUSD")->bid, 1.2, 0.01);  // the walk went on from the injected price
}

TEST(Candles, BarsAggregateTheFeedsTicks) {
  SymbolCatalog cat;
  PriceFeed f(cat, 11, kStart);
  CandleBook book(cat, 11, kStart);
  std::vector<Tick> ticks;
  struct Event {
    std::string code, tf;
    Bar bar;
    bool closed;
  };
  std::vector<Event> events;
  book.set_listener([&](const SymbolSpec& s, std::size_t tf, const Bar& b, bool closed) {
    events.push_back({s.code, std::string(kTimeframes[tf]), b, closed});
  });
  f.subscribe([&](const Tick& t) {
    book.on_tick(t);
    ticks.push_back(t);
  });
  f.on_step([&](std::int64_t now) { book.on_time(now); });
  const std::int64_t end = kStart + 11 * 60'000;
  f.advance_to(end);

  // Expected 1m bars of EURUSD straight from the ticks.
  const SymbolSpec& eur = *cat.by_code("EURUSD");
  std::map<std::int64_t, Bar> want;
  for (const auto& t : ticks) {
    if (t.code != "EURUSD") continue;
    double p = eur.round_price(t.mid);
    std::int64_t open = std::max(bar_open(t.ts, 0), bar_open(kStart, 0));
    auto [it, fresh] = want.try_emplace(open, Bar{open, p, p, p, p, 0});
    Bar& b = it->second;
    b.h = std::max(b.h, p);
    b.l = std::min(b.l, p);
    b.c = p;
    b.v += t.volume;
  }
  // Closed bars only: the minute still running is not in the snapshot.
  auto snap = book.snapshot(eur.id, 0, 100000, std::nullopt);
  ASSERT_TRUE(snap);
  std::vector<Bar> live;
  for (const auto& b : snap->bars)
    if (b.ts >= bar_open(kStart, 0)) live.push_back(b);
  ASSERT_EQ(live.size(), want.size() - 1);
  for (const auto& b : live) {
    const Bar& w = want.at(b.ts);
    EXPECT_EQ(b.o, w.o);
    EXPECT_EQ(b.h, w.h);
    EXPECT_EQ(b.l, w.l);
    EXPECT_EQ(b.c, w.c);
    EXPECT_EQ(b.v, w.v);
  }
  // History joins the live bars: the last generated close is the feed's start price.
  auto before_live = book.snapshot(eur.id, 0, 1, bar_open(kStart, 0));
  EXPECT_NEAR(before_live->bars.back().c, eur.start_price, eur.tick_size);

  // ohlc-final once per bar, in order, matching the snapshot; 5m bars roll up the 1m ones.
  std::vector<Bar> finals, finals5;
  for (const auto& e : events)
    if (e.code == "EURUSD" && e.closed) {
      if (e.tf == "1m") finals.push_back(e.bar);
      if (e.tf == "5m") finals5.push_back(e.bar);
    }
  ASSERT_EQ(finals.size(), live.size());
  for (std::size_t i = 0; i < finals.size(); ++i) {
    EXPECT_EQ(finals[i].ts, live[i].ts);
    EXPECT_EQ(finals[i].c, live[i].c);
    if (i) EXPECT_GT(finals[i].ts, finals[i - 1].ts);
  }
  ASSERT_FALSE(finals5.empty());
  for (const auto& b5 : finals5) {
    double h = -1e300, l = 1e300, v = 0;
    std::optional<double> o;
    double c = 0;
    for (const auto& b : live) {
      if (bar_open(b.ts, 1) != b5.ts) continue;
      if (!o) o = b.o;
      h = std::max(h, b.h);
      l = std::min(l, b.l);
      c = b.c;
      v += b.v;
    }
    ASSERT_TRUE(o);
    EXPECT_EQ(b5.o, *o);
    EXPECT_EQ(b5.h, h);
    EXPECT_EQ(b5.l, l);
    EXPECT_EQ(b5.c, c);
    EXPECT_DOUBLE_EQ(b5.v, v);
  }
  // The forming bar is what the newest tick made of it.
  auto forming = book.forming(eur.id, 0);
  ASSERT_TRUE(forming);
  EXPECT_EQ(forming->c, want.rbegin()->second.c);
}

TEST(Candles, BarOpenTimes) {
  const std::int64_t monday = 1'712'534'400'000;  // 2024-04-08T00:00:00Z
  EXPECT_EQ(bar_open(monday + 3 * 86'400'000 + 5, 7), monday);
  EXPECT_EQ(bar_open(monday - 1, 7), monday - 7 * 86'400'000);
  EXPECT_EQ(bar_open(monday + 4 * 3'600'000 + 59'999, 5), monday + 4 * 3'600'000);
  EXPECT_EQ(bar_open(monday + 61'000, 0), monday + 60'000);
}
