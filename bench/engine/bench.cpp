// Throughput of the trading engine beside the raw rate at which the server's
// price feed generates ticks on this machine, measured in the same run:
//   - orders per second through the matching path (validation, margin, fill, pushes);
//   - ticks per second through mark-to-market, SL/TP/trailing and alert
//     evaluation with 10,000 open positions and 10,000 alerts.
// Both runs take the same seeded ticks from the feed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/feed.hpp"
#include "engine/symbols.hpp"
#include "engine/trading/engine.hpp"

namespace {

using ts::json;
using Clock = std::chrono::steady_clock;
namespace tr = ts::trading;

constexpr int kAccounts = 100;
constexpr int kPositions = 10000;
constexpr int kAlerts = 10000;
constexpr std::int64_t kStart = 1'741'342'500'000;

struct Market : tr::MarketView {
  const ts::engine::SymbolCatalog& cat;
  explicit Market(const ts::engine::SymbolCatalog& c) : cat(c) {}
  static std::optional<tr::SymbolInfo> info(const ts::engine::SymbolSpec* s) {
    if (!s) return std::nullopt;
    return tr::SymbolInfo{s->id, s->code, s->display_name, s->digits, s->contract_size, s->volume_min, s->volume_max, s->volume_step, s->base_currency, s->quote_currency};
  }
  std::optional<tr::SymbolInfo> symbol_by_id(int64_t id) const override { return info(cat.by_id(id)); }
  std::optional<tr::SymbolInfo> symbol_by_code(const std::string& c) const override { return info(cat.by_code(c)); }
  std::optional<tr::SpreadSetting> spread(int64_t, const std::string&) const override { return tr::SpreadSetting{2, 0.5}; }
  std::optional<tr::AccountSetup> account(int64_t id) const override { return tr::AccountSetup{id, 1e12, 100, "USD"}; }
};

struct CountingSink : tr::EventSink {
  size_t frames = 0;
  void publish(int64_t, const std::string&, const json&) override { ++frames; }
  std::vector<int64_t> online_accounts() const override { return {}; }
};

tr::Tick convert(const ts::engine::Tick& t) {
  tr::Tick x;
  x.code = t.code;
  x.bid = t.bid;
  x.ask = t.ask;
  x.mid = t.mid();
  x.ts = t.ts;
  return x;
}

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t span_ms = argc > 1 ? std::atoll(argv[1]) : 20000;  // feed time to replay
  const double rate = 40;                                                  // ticks per second per symbol
  ts::engine::SymbolCatalog catalog;
  Market market(catalog);
  tr::SystemClock clock;

  // Baseline: the feed generating ticks for a listener that only counts them.
  double gen_rate;
  size_t generated = 0;
  {
    ts::engine::PriceFeed feed(catalog, 7, kStart, rate);
    feed.subscribe([&](const ts::engine::Tick& t) { generated += t.bid > 0; });
    auto t0 = Clock::now();
    feed.advance_to(kStart + span_ms);
    gen_rate = generated / seconds_since(t0);
  }

  // Orders through the matching path.
  double order_rate;
  {
    CountingSink sink;
    tr::Engine eng(market, sink, clock);
    ts::engine::PriceFeed feed(catalog, 7, kStart, rate);
    feed.subscribe([&](const ts::engine::Tick& t) { eng.on_tick(convert(t)); });
    feed.advance_to(kStart + 1000);
    const int n_sym = static_cast<int>(catalog.size());
    std::vector<json> bodies;
    for (int i = 0; i < kPositions; ++i)
      bodies.push_back({{"symbol_id", catalog.all()[i % n_sym].id}, {"side", i % 2}, {"type", 0},
                        {"qty", std::max(0.1, catalog.all()[i % n_sym].volume_min)}});
    auto t0 = Clock::now();
    for (int i = 0; i < kPositions; ++i) eng.place_order(1 + i % kAccounts, bodies[i]);
    order_rate = kPositions / seconds_since(t0);
  }

  // The same ticks through SL/TP, trailing stops and alerts.
  double tick_rate;
  size_t ticks = 0, frames;
  {
    CountingSink sink;
    tr::Engine eng(market, sink, clock);
    ts::engine::PriceFeed feed(catalog, 7, kStart, rate);
    bool measuring = false;
    feed.subscribe([&](const ts::engine::Tick& t) {
      eng.on_tick(convert(t));
      ticks += measuring;
    });
    feed.advance_to(kStart + 1000);
    const int n_sym = static_cast<int>(catalog.size());
    for (int i = 0; i < kPositions; ++i) {
      const auto& s = catalog.all()[i % n_sym];
      const int64_t acc = 1 + i % kAccounts;
      const double mid = eng.prices(acc, s.code)->mid();
      const double step = mid * 0.004;  // well outside a normal move
      const int side = i % 2;
      json body = {{"symbol_id", s.id}, {"side", side}, {"type", 0}, {"qty", std::max(0.1, s.volume_min)},
                   {"stop_loss", side == 0 ? mid - step : mid + step}, {"take_profit", side == 0 ? mid + step : mid - step}};
      auto r = eng.place_order(acc, body);
      if (i % 4 == 0)
        eng.update_trailing(acc, r["position_id"], {{"enabled", true}, {"distance", mid * 0.003}, {"distance_type", "price"}});
    }
    for (int i = 0; i < kAlerts; ++i) {
      const auto& s = catalog.all()[i % n_sym];
      const int64_t acc = 1 + i % kAccounts;
      const double mid = eng.prices(acc, s.code)->mid();
      eng.create_alert(acc, {{"symbol_id", s.id}, {"condition", i % 3}, {"trigger_mode", 1},
                             {"target_price", mid * (1 + ((i % 41) - 20) * 0.0001)}});
    }
    sink.frames = 0;
    measuring = true;
    auto t0 = Clock::now();
    feed.advance_to(kStart + 1000 + span_ms);
    tick_rate = ticks / seconds_since(t0);
    frames = sink.frames;
  }

  std::printf("raw tick generation (feed):  %12.0f ticks/s (baseline, %zu ticks)\n", gen_rate, generated);
  std::printf("orders through matching:     %12.0f orders/s  ratio to baseline %.4f\n", order_rate, order_rate / gen_rate);
  std::printf("ticks through SL/TP+alerts:  %12.0f ticks/s   ratio to baseline %.4f  (%d positions, %d alerts, %zu pushes)\n",
              tick_rate, tick_rate / gen_rate, kPositions, kAlerts, frames);
  return 0;
}
