// A backtest of 30 days of M5 candles for one symbol beside the raw
// generation of those candles, both in the same run: bars per second of each
// and their ratio. The backtest trades (an order every 50 bars, with SL/TP)
// on the session's own trading engine and publishes its frames into a
// counting sink, as the server's hub would.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/time.hpp"
#include "engine/candles.hpp"
#include "engine/simulator/simulator.hpp"
#include "engine/symbols.hpp"
#include "engine/trading/types.hpp"

namespace {

using Clock = std::chrono::steady_clock;
// The candle book gets this fixed start instead of the current time, so a given seed is asked for
// the same data on every run.
constexpr std::int64_t kStart = 1'741'342'500'000;
// Only labels the report. The bar count comes from what the book returns.
constexpr std::int64_t kDays = 30;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The server's symbols as the simulator reads them; no live quotes.
struct CatalogMarket final : ts::trading::MarketView {
  // Held by reference, so the catalog must outlive this view; main declares it first.
  const ts::engine::SymbolCatalog& cat;
  explicit CatalogMarket(const ts::engine::SymbolCatalog& c) : cat(c) {}
  // Both lookups pass their result through here, which turns a null spec into an empty optional.
  static std::optional<ts::trading::SymbolInfo> info(const ts::engine::SymbolSpec* s) {
    if (!s) return std::nullopt;
    return ts::trading::SymbolInfo{s->id, s->code, s->display_name, s->digits, s->contract_size,
                                   s->volume_min, s->volume_max, s->volume_step, s->base_currency, s->quote_currency};
  }
  std::optional<ts::trading::SymbolInfo> symbol_by_id(int64_t id) const override { return info(cat.by_id(id)); }
  std::optional<ts::trading::SymbolInfo> symbol_by_code(const std::string& code) const override {
    return info(cat.by_code(code));
  }
  std::optional<ts::trading::SpreadSetting> spread(int64_t, const std::string&) const override { return std::nullopt; }
  std::optional<ts::trading::AccountSetup> account(int64_t) const override { return std::nullopt; }
};

// Symbol 1 here must match `symbol_id` in the backtest's body. The bars are returned by value, so
// they outlive the local book.
std::vector<ts::engine::Bar> generate(const ts::engine::SymbolCatalog& cat, std::uint64_t seed) {
  ts::engine::CandleBook book(cat, seed, kStart);
  auto tf = *ts::engine::timeframe_index("5m");
  return book.snapshot(1, tf, SIZE_MAX, std::nullopt)->bars;
}

}  // namespace

int main(int argc, char** argv) {
  // No argument gives 5 rounds; "0", "-3" or text that is not a number gives 1.
  int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  ts::engine::SymbolCatalog cat;
  CatalogMarket live(cat);
  // Far above any real round, so the first measurement replaces both.
  double gen_best = 1e9, sim_best = 1e9;
  std::size_t bars = 0, events = 0;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    // Each round has its own seed: 7 to 11 with the default five.
    auto data = generate(cat, 7 + r);
    auto t1 = Clock::now();
    gen_best = std::min(gen_best, seconds(t0, t1));
    bars = data.size();

    std::size_t published = 0;
    // Last tick price seen by the sink. It stays 0 until a tick arrives, which holds back the
    // first order.
    double bid = 0;
    // The simulator reads its time from this variable, which the loop moves by 10 per step, so 100
    // ms on this clock is ten steps however fast the machine is.
    std::int64_t wall = ts::now_ms();
    // The callbacks capture locals by reference, so those must be declared before the simulator.
    // The first one ignores the requested range and returns a copy of all bars, and any such copy
    // made after t2 counts as backtest time.
    ts::sim::Simulator sim(
        live, [&](std::int64_t, std::size_t, std::int64_t, std::int64_t) { return data; },
        [&](const std::string&, const ts::json& frame) {
          for (const auto& e : frame) {
            ++published;
            if (e["event_type"] == "tick") bid = e["data"]["bid"].get<double>();
          }
        },
        [&] { return wall; },
        ts::sim::Options{.backtest_push_ms = 100, .backtest_chunk = 50});
    ts::json body{{"mode", "backtest"},
                  {"symbol_id", 1},
                  {"timeframe", "M5"},
                  {"data_mode", "candles"},
                  {"from_time", ts::iso_ms(data.front().ts)},
                  {"to_time", ts::iso_ms(data.back().ts + 300'000)},
                  {"settings", {{"hedging_mode", "hedging"}, {"fill_config", {{"latency_ms", 0}}}}}};
    // Construction and the request body stay outside the timing; create, run, every step and the
    // orders are inside.
    auto t2 = Clock::now();
    std::string id = sim.create(1, body)["id"];
    sim.run(1, id);
    int n = 0;
    while (sim.step()) {
      wall += 10;
      // An order every 50 bars (one chunk), protected 20 pips either side.
      ts::json pos = sim.positions(1, id);
      if (pos.size() < 5 && bid > 0) {
        bool sell = n++ % 2;
        // The sign of d swaps the two levels. At a bid of 1.1000 a buy gets sl 1.0980 and tp
        // 1.1020, a sell gets sl 1.1020 and tp 1.0980.
        double d = sell ? -0.002 : 0.002;
        ts::json o{{"side", sell ? "sell" : "buy"}, {"volume", "0.1"}, {"sl", bid - d}, {"tp", bid + d}};
        try {
          // A refused order does not end the round. n has already advanced, so the next attempt
          // takes the other side.
          sim.place_order(1, id, o);
        } catch (const ts::sim::SimError&) {
        }
      }
    }
    auto t3 = Clock::now();
    sim_best = std::min(sim_best, seconds(t2, t3));
    events = published;
    // The loop ending does not prove completion, so the status is checked before any figures are
    // printed.
    if (sim.get(1, id)["status"] != "finished") {
      std::fprintf(stderr, "bench/simulator: the backtest did not finish\n");
      return 1;
    }
  }
  std::printf("backtest of %lld days of M5 (%zu bars, %zu events), best of %d rounds\n",
              static_cast<long long>(kDays), bars, events, rounds);
  std::printf("  candle generation: %.0f bars/s (%.4f s)\n", bars / gen_best, gen_best);
  std::printf("  backtest:          %.0f bars/s (%.4f s)\n", bars / sim_best, sim_best);
  // Above 1 the backtest is the slower one: 0.30 s against 0.10 s prints 3.00.
  std::printf("  ratio backtest/generation time: %.2f\n", sim_best / gen_best);
  return 0;
}
