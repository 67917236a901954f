/*
 * Tests the trigger book on small tables of steps with known answers, then on long random runs
 * beside a plain map that is searched in full. The last test drives the whole engine with orders
 * and ticks and compares what it fills and closes with PlainScan, which walks the orders and
 * positions one by one. Both sides of a comparison must get the same changes in the same order,
 * since one missed update makes later steps disagree. The random generators have fixed seeds, and
 * returned keys are sorted before comparing because the book's own order is not tested.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>

#include "engine/trading/pricing.hpp"
#include "engine/trading/trigger_book.hpp"
#include "engine_fixture.hpp"

using ts::trading::Fires;
using ts::trading::TriggerBook;

namespace {

// What a plain scan of every level finds at a price.
std::vector<int64_t> scan(const std::map<int64_t, double>& levels, Fires f, double price) {
  // Walking the map gives ascending keys, so the result can be compared directly with sorted()
  // output.
  std::vector<int64_t> out;
  for (auto [k, l] : levels)
    if (f == Fires::AtOrBelow ? price <= l : price >= l) out.push_back(k);
  return out;
}

std::vector<int64_t> sorted(std::vector<int64_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST(TriggerBook, TakesOutTheLevelsAPriceReached) {
  struct Step {
    char op;  // s: set key at level, r: remove key, t: take at level, f: follow to level, expecting keys
    int64_t key;
    double level;
    // Must be in ascending order, because results are sorted before the comparison; set and remove
    // steps never read it.
    std::vector<int64_t> expect{};
  };
  struct Case {
    const char* name;
    Fires fires;
    std::vector<Step> steps;
  } cases[] = {
      {"falling price reaches the levels above it", Fires::AtOrBelow,
       {{'s', 1, 1.10}, {'s', 2, 1.05}, {'s', 3, 1.00}, {'t', 0, 1.11, {}}, {'t', 0, 1.05, {1, 2}}, {'t', 0, 0.9, {3}}}},
      {"rising price reaches the levels below it", Fires::AtOrAbove,
       {{'s', 1, 1.10}, {'s', 2, 1.20}, {'t', 0, 1.09, {}}, {'t', 0, 1.30, {1, 2}}, {'t', 0, 1.30, {}}}},
      {"equal levels fire together at exactly the level", Fires::AtOrAbove,
       {{'s', 4, 1.5}, {'s', 5, 1.5}, {'s', 6, 1.6}, {'t', 0, 1.5, {4, 5}}}},
      {"a moved level fires where it is now", Fires::AtOrBelow,
       {{'s', 1, 1.10}, {'s', 1, 1.00}, {'t', 0, 1.05, {}}, {'s', 1, 1.08}, {'t', 0, 1.05, {1}}}},
      {"a removed level never fires, even when already crossed", Fires::AtOrBelow,
       {{'s', 1, 1.10}, {'s', 2, 1.10}, {'r', 1, 0}, {'r', 9, 0}, {'t', 0, 1.0, {2}}}},
      {"a move past a neighbour fires in its new place", Fires::AtOrAbove,
       {{'s', 1, 1.10}, {'s', 2, 1.20}, {'s', 3, 1.30}, {'s', 1, 1.25}, {'s', 3, 1.15}, {'t', 0, 1.16, {3}},
        {'t', 0, 1.22, {2}}, {'t', 0, 1.25, {1}}}},
      {"levels a price went beyond follow it; one it only reached stays", Fires::AtOrAbove,
       {{'s', 1, 1.10}, {'s', 2, 1.12}, {'s', 3, 1.15}, {'s', 4, 1.20}, {'f', 0, 1.15, {1, 2}},
        {'t', 0, 1.149, {}}, {'f', 0, 1.18, {1, 2, 3}}, {'s', 9, 1.17}, {'t', 0, 1.17, {9}}, {'t', 0, 1.18, {1, 2, 3}},
        {'t', 0, 1.2, {4}}}},
      {"a falling price drags the levels above it down", Fires::AtOrBelow,
       {{'s', 1, 1.30}, {'s', 2, 1.25}, {'s', 3, 1.10}, {'f', 0, 1.20, {1, 2}}, {'t', 0, 1.201, {}},
        {'t', 0, 1.20, {1, 2}}, {'f', 0, 1.05, {3}}, {'t', 0, 1.05, {3}}}},
  };
  for (const auto& c : cases) {
    TriggerBook book(c.fires);
    for (const auto& st : c.steps) {
      // The steps of a case share one book, so keys taken by one step are gone for the next.
      if (st.op == 's') book.set(st.key, st.level);
      else if (st.op == 'r') book.remove(st.key);
      else if (st.op == 't') EXPECT_EQ(sorted(book.take_reached(st.level)), st.expect) << c.name << " at " << st.level;
      else {
        // Only levels strictly beyond the price move. With rising levels 1.10, 1.12, 1.15 and
        // 1.20, following to 1.15 reports keys 1 and 2 and puts both at 1.15. Key 3 is already
        // there, so it is not reported, and a take at 1.149 finds nothing.
        std::vector<int64_t> moved;
        book.follow(st.level, moved);
        EXPECT_EQ(sorted(moved), st.expect) << c.name << " following " << st.level;
      }
    }
  }
}

TEST(TriggerBook, AMoveCrossesTheLevelsBetweenItsPricesAndKeepsThem) {
  TriggerBook up(Fires::AtOrAbove), down(Fires::AtOrBelow);
  for (TriggerBook* b : {&up, &down}) {
    b->set(1, 1.10);
    b->set(2, 1.10);
    b->set(3, 1.20);
  }
  // The start price is excluded and the end price included. Going from 1.25 to 1.10, the falling
  // book crosses 1.20 and both levels at 1.10, while the rising book crosses none because the move
  // is against its direction.
  struct Case {
    double from, to;
    std::vector<int64_t> up, down;
  } cases[] = {
      {1.05, 1.10, {1, 2}, {}},     // reaching equal levels crosses them all
      {1.10, 1.15, {}, {}},         // starting on a level is no cross
      {1.15, 1.05, {}, {1, 2}},
      {1.25, 1.10, {}, {1, 2, 3}},
      {1.10, 1.10, {}, {}},
      {1.00, 1.30, {1, 2, 3}, {}},
  };
  for (const auto& c : cases) {
    std::vector<int64_t> u, d;
    up.crossed(c.from, c.to, u);
    down.crossed(c.from, c.to, d);
    EXPECT_EQ(sorted(u), c.up) << c.from << " -> " << c.to;
    EXPECT_EQ(sorted(d), c.down) << c.from << " -> " << c.to;
  }
  // Crossing reports keys without removing them, which is also why the cases can share the same
  // two books.
  EXPECT_EQ(up.size(), 3u);
}

TEST(TriggerBook, AgreesWithAPlainScanOnARandomBook) {
  for (Fires f : {Fires::AtOrBelow, Fires::AtOrAbove}) {
    // Seeded again for each direction; no draw depends on the direction, so both books go through
    // the same operations.
    std::mt19937 rng(11);
    // Levels on a coarse grid, so that many are equal and prices land on them.
    auto level = [&] { return 1.0 + static_cast<int>(rng() % 200) * 0.001; };
    TriggerBook book(f);
    std::map<int64_t, double> plain;
    for (int step = 0; step < 20000; ++step) {
      // With 300 keys and 20000 steps, a set often moves a key already present and a remove often
      // names an absent one.
      const int64_t key = rng() % 300;
      switch (rng() % 6) {
        case 0:
        case 1:
          // The value of the assignment is passed on, so map and book hold the identical double
          // and comparisons exactly at a level agree.
          book.set(key, plain[key] = level());
          break;
        case 5: {
          const double price = level();
          std::vector<int64_t> expect, got;
          // Bound by reference so that the followed level is written back to the map. A level
          // equal to the price is neither moved nor reported.
          for (auto& [k, l] : plain)
            if (f == Fires::AtOrAbove ? l < price : l > price) {
              expect.push_back(k);
              l = price;
            }
          book.follow(price, got);
          ASSERT_EQ(sorted(got), expect) << "step " << step;
          break;
        }
        case 2:
          book.remove(key);
          plain.erase(key);
          break;
        case 3: {
          const double from = level(), to = level();
          std::vector<int64_t> expect, got;
          for (auto [k, l] : plain)
            if (f == Fires::AtOrAbove ? from < l && l <= to : to <= l && l < from) expect.push_back(k);
          book.crossed(from, to, got);
          ASSERT_EQ(sorted(got), expect) << "step " << step;
          break;
        }
        default: {
          const double price = level();
          // Taking removes what it returns, so the map must drop these keys too or it would expect
          // them again at the next take.
          auto expect = scan(plain, f, price);
          for (int64_t k : expect) plain.erase(k);
          ASSERT_EQ(sorted(book.take_reached(price)), expect) << "step " << step;
        }
      }
      // Catches a leftover entry at once, such as an old level that survived a move, even if no
      // price has reached it yet.
      ASSERT_EQ(book.size(), plain.size());
    }
  }
}

namespace {

using namespace enginetest;
namespace tr = ts::trading;

// The rules a tick applies to every open position and pending order, one by one.
struct PlainScan {
  struct Pos {
    int64_t account;
    int side;
    // An empty value means the position has no such exit. The three trailing values are set
    // together: on_tick tests only ts_distance before it reads best and ts_price.
    std::optional<double> sl, tp, ts_price, best, ts_distance;
  };
  struct Pending {
    int64_t account;
    int side, type;
    double level;        // limit or stop price
    double limit = 0;    // a stop-limit's limit, once its stop has triggered
    bool triggered = false;
  };
  std::map<int64_t, Pos> open;
  std::map<int64_t, Pending> pending;

  // Orders filled and positions closed (id, reason) by the tick.
  std::pair<std::set<int64_t>, std::set<std::pair<int64_t, std::string>>> on_tick(
      const std::function<tr::EffectivePrices(int64_t)>& px_of) {
    // Orders are matched before positions are checked. Fills are only reported here; the caller
    // adds the resulting positions to open afterwards.
    std::set<int64_t> filled;
    for (auto it = pending.begin(); it != pending.end();) {
      Pending& o = it->second;
      const auto px = px_of(o.account);
      const bool buy = o.side == tr::kBuy;
      // Buys are matched against the ask and sells against the bid. A buy limit waits for the ask
      // to fall to its level, a buy stop for it to rise there.
      auto limit_hit = [&](double l) { return buy ? px.ask <= l : px.bid >= l; };
      auto stop_hit = [&](double l) { return buy ? px.ask >= l : px.bid <= l; };
      bool hit;
      if (o.type == tr::kLimit) {
        hit = limit_hit(o.level);
      } else if (o.type == tr::kStop) {
        hit = stop_hit(o.level);
      } else {
        // The trigger stays set once reached, and the limit is tested on the same tick. A buy with
        // stop 1.1010 and limit 1.1008 triggers at ask 1.1010 without filling, then fills at
        // 1.1008 although the stop condition no longer holds. With limit 1.1012 it fills at once.
        if (!o.triggered) o.triggered = stop_hit(o.level);
        hit = o.triggered && limit_hit(o.limit);
      }
      if (hit) {
        filled.insert(it->first);
        it = pending.erase(it);
      } else {
        ++it;
      }
    }
    std::set<std::pair<int64_t, std::string>> closed;
    for (auto it = open.begin(); it != open.end();) {
      Pos& p = it->second;
      const auto px = px_of(p.account);
      const bool buy = p.side == tr::kBuy;
      // A position closes on the opposite side of the quote: a buy at the bid, a sell at the ask.
      const double close_px = buy ? px.bid : px.ask;
      // The trailing stop moves before the exits are tested, and only on a new best price. For a
      // buy with distance 0.0003, a bid rising from 1.1000 to 1.1004 lifts the stop from 1.0997 to
      // 1.1001.
      if (p.ts_distance && (buy ? close_px > *p.best : close_px < *p.best)) {
        p.best = close_px;
        const double next = tr::round_to(buy ? close_px - *p.ts_distance : close_px + *p.ts_distance, 5);
        // The stop only ever tightens, so a rounded value that is no better leaves it in place.
        if (buy ? next > *p.ts_price : next < *p.ts_price) p.ts_price = next;
      }
      const char* reason = nullptr;
      // The order decides the reason when several exits are reached together: a buy with stop loss
      // 1.0995 and trailing stop 1.0997 that drops to 1.0990 is reported as stop_loss.
      if (p.sl && (buy ? close_px <= *p.sl : close_px >= *p.sl)) reason = "stop_loss";
      else if (p.tp && (buy ? close_px >= *p.tp : close_px <= *p.tp)) reason = "take_profit";
      else if (p.ts_price && (buy ? close_px <= *p.ts_price : close_px >= *p.ts_price)) reason = "trailing_stop";
      if (reason) {
        closed.insert({it->first, reason});
        it = open.erase(it);
      } else {
        ++it;
      }
    }
    return {filled, closed};
  }
};

struct Books : ::testing::Test, EngineTest {};

}  // namespace

TEST_F(Books, TicksFillAndCloseWhatAPlainScanWould) {
  // PlainScan has no rule for funds, so an order refused or a position closed for lack of them
  // would break the comparison.
  market.accounts[7].balance = market.accounts[8].balance = 1e9;
  market.spreads[{8, "EURUSD"}] = {3, 0.25};  // a second price group
  std::mt19937 rng(5);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  PlainScan plain;
  double mid = 1.10005;
  // Reads the engine's current prices at each call. The first round calls it before sending a
  // tick, so a quote must already exist.
  auto px_of = [&](int64_t account) { return *eng.prices(account, "EURUSD"); };

  for (int round = 0; round < 40; ++round) {
    // New positions and orders around the price: stops and targets near it, some equal.
    for (int i = 0; i < 10; ++i) {
      const int64_t acc = 7 + static_cast<int>(rng() % 2);
      const int side = static_cast<int>(rng() % 2);
      const auto px = px_of(acc);
      // Exits are placed around the price the position would close at; dir makes the profitable
      // side positive for both buys and sells.
      const double ref = side == tr::kBuy ? px.bid : px.ask, dir = side == tr::kBuy ? 1 : -1;
      const double sl = tr::round_to(ref - dir * (0.0001 + 0.0001 * (rng() % 8)), 5);
      const double tp = tr::round_to(ref + dir * (0.0001 + 0.0001 * (rng() % 8)), 5);
      json extra = json::object();
      if (rng() % 3) extra["stop_loss"] = sl;
      if (rng() % 3) extra["take_profit"] = tp;
      auto r = market_order(side, 0.01, extra, acc);
      const int64_t id = r["position"]["id"];
      PlainScan::Pos p{acc, side, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
      if (extra.contains("stop_loss")) p.sl = sl;
      if (extra.contains("take_profit")) p.tp = tp;
      if (rng() % 2) {
        const double dist = 0.0001 * (1 + rng() % 5);
        auto t = json::parse(eng.update_trailing(acc, id, {{"enabled", true}, {"distance", dist}, {"distance_type", "price"}}));
        p.ts_distance = dist;
        // Starting values come from the engine's reply, so the scan checks how the trailing stop
        // moves from there, not how it was first set.
        p.ts_price = t["position"]["ts_price"].get<double>();
        p.best = t["position"]["best_price"].get<double>();
      }
      plain.open[id] = p;

      const int type = std::array{tr::kLimit, tr::kStop, tr::kStopLimit}[rng() % 3];
      // True for buy limits and for sell stops and stop-limits. A buy limit with ask 1.10010 and
      // offset 0.0004 goes to 1.09970, so the order waits for the price to move.
      const bool below = (type == tr::kLimit) == (side == tr::kBuy);
      const double level = tr::round_to((side == tr::kBuy ? px.ask : px.bid) + (below ? -1 : 1) * 0.0001 * (1 + rng() % 6), 5);
      json body = {{"symbol_id", 1}, {"side", side}, {"type", type}, {"qty", 0.01},
                   {type == tr::kLimit ? "limit_price" : "stop_price", level}};
      // A stop-limit's limit on either side of its stop: some fill on the trigger, some wait.
      const double limit = tr::round_to(level + 0.0001 * (static_cast<int>(rng() % 5) - 2), 5);
      // The limit is drawn and stored for other types too, but PlainScan reads it only for
      // stop-limits.
      if (type == tr::kStopLimit) body["limit_price"] = limit;
      auto o = json::parse(eng.place_order(acc, body));
      plain.pending[o["id"].get<int64_t>()] = {acc, side, type, level, limit};
    }
    // A few of them move or go away while the price is past them.
    if (round % 5 == 4 && !plain.pending.empty()) {
      const int64_t id = plain.pending.begin()->first;
      // The cancel must reach both sides, and the account is read before the entry is erased.
      eng.cancel_order(plain.pending[id].account, id);
      plain.pending.erase(id);
    }
    for (int i = 0; i < 5; ++i) {
      mid += uniform(-0.0004, 0.0004);
      auto t = tick("EURUSD", tr::round_to(mid - 0.00005, 5), tr::round_to(mid + 0.00005, 5));
      // Without this, messages from the set-up or an earlier tick would count as results of this
      // one.
      sink.clear();
      eng.on_tick(t);
      std::set<int64_t> filled;
      std::set<std::pair<int64_t, std::string>> closed;
      std::vector<int64_t> opened;
      for (auto& p : sink.on("position:")) {
        if (p.data["event_type"] == "position.closed")
          closed.emplace(p.data["id"].get<int64_t>(), p.data["close_reason"].get<std::string>());
        if (p.data["event_type"] == "position.opened") {
          filled.insert(p.data["order_id"].get<int64_t>());
          opened.push_back(p.data["id"].get<int64_t>());
        }
      }
      // Must run after the engine's tick, because px_of takes its prices from the engine.
      auto [want_filled, want_closed] = plain.on_tick(px_of);
      ASSERT_EQ(filled, want_filled) << "round " << round << " tick " << i;
      ASSERT_EQ(closed, want_closed) << "round " << round << " tick " << i;
      for (int64_t id : opened) {
        // Filled orders carry no exits; they stay open in both.
        int64_t acc = 7;
        // The account is found by lookup: an EngineError for account 7 means the position belongs
        // to 8.
        try {
          eng.get_position(7, id);
        } catch (const tr::EngineError&) {
          acc = 8;
        }
        plain.open[id] = {acc, eng.get_position(acc, id)["side"].get<int>(), std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt};
      }
    }
  }
  // Every position's P&L and the account's running total agree.
  for (int64_t acc : {7, 8}) {
    double sum = 0;
    // The page must hold every open position or the sum falls short; 40 rounds of 10 positions and
    // 10 orders give at most 800. For 100 positions the tolerance below is 0.51.
    auto list = eng.list_positions(acc, {{"per_page", "10000"}, {"open_only", "true"}})["positions"];
    for (auto& p : list) sum += p["unrealized_pnl"].get<double>();
    // Each position is rounded to the cent on its own.
    EXPECT_NEAR(eng.account_metrics(acc)["total_pnl"].get<double>(), sum, 0.005 * list.size() + 0.01);
  }
}
