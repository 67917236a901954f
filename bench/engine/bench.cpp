// Throughput of the trading engine beside the raw rate at which ticks can be
// generated on this machine, measured in the same run:
//   - orders per second through the matching path (validation, margin, fill, pushes);
//   - ticks per second through mark-to-market, SL/TP/trailing and alert
//     evaluation with 10,000 open positions and 10,000 alerts.
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "engine/trading/engine.hpp"

namespace {

using ts::trading::json;
using Clock = std::chrono::steady_clock;

const char* kCodes[] = {"EURUSD", "GBPUSD", "AUDUSD", "NZDUSD", "USDCAD", "USDCHF", "EURGBP", "USDJPY", "EURJPY", "GBPJPY"};
constexpr int kSymbols = 10;
constexpr int kAccounts = 100;
constexpr int kPositions = 10000;
constexpr int kAlerts = 10000;

struct Market : ts::trading::MarketView {
  std::optional<ts::trading::SymbolInfo> symbol_by_id(int64_t id) const override {
    if (id < 1 || id > kSymbols) return std::nullopt;
    const std::string code = kCodes[id - 1];
    const bool jpy = code.find("JPY") != std::string::npos;
    return ts::trading::SymbolInfo{id, code, code, jpy ? 3 : 5, 100000, 0.01, 100, 0.01};
  }
  std::optional<ts::trading::SymbolInfo> symbol_by_code(const std::string& c) const override {
    for (int i = 0; i < kSymbols; ++i)
      if (c == kCodes[i]) return symbol_by_id(i + 1);
    return std::nullopt;
  }
  std::optional<ts::trading::SpreadSetting> spread(int64_t, const std::string&) const override {
    return ts::trading::SpreadSetting{2, 0.5};
  }
  std::optional<ts::trading::AccountSetup> account(int64_t id) const override {
    return ts::trading::AccountSetup{id, 1e9, 100, "USD"};
  }
};

struct CountingSink : ts::trading::EventSink {
  size_t frames = 0, bytes = 0;
  void publish(int64_t, const std::string& topic, const json& data) override {
    ++frames;
    bytes += topic.size() + data.size();
  }
  std::vector<int64_t> online_accounts() const override { return {}; }
};

struct SteadyClock : ts::trading::Clock {
  int64_t now_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

// Seeded random walk, one tick per call over the symbols in turn.
struct TickGen {
  std::mt19937_64 rng{7};
  std::normal_distribution<double> step{0, 1};
  double mid[kSymbols];
  int next = 0;
  TickGen() {
    for (int i = 0; i < kSymbols; ++i) mid[i] = std::string(kCodes[i]).find("JPY") != std::string::npos ? 150.0 : 1.1;
  }
  ts::trading::Tick operator()(int64_t ts) {
    const int i = next++ % kSymbols;
    const double pip = mid[i] > 20 ? 0.01 : 0.0001;
    mid[i] += step(rng) * pip * 0.5;
    ts::trading::Tick t;
    t.code = kCodes[i];
    t.bid = mid[i] - pip * 0.5;
    t.ask = mid[i] + pip * 0.5;
    t.mid = mid[i];
    t.ts = ts;
    return t;
  }
};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int ticks = argc > 1 ? std::atoi(argv[1]) : 20000;
  Market market;
  SteadyClock clock;

  // Baseline: generating the ticks alone.
  double gen_rate;
  {
    TickGen gen;
    volatile double sink = 0;
    const int n = ticks * 20;
    auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) sink = sink + gen(i).bid;
    gen_rate = n / seconds_since(t0);
  }

  // Orders through the matching path.
  double order_rate;
  {
    CountingSink sink;
    ts::trading::Engine eng(market, sink, clock);
    TickGen gen;
    for (int i = 0; i < kSymbols; ++i) eng.on_tick(gen(0));
    std::vector<json> bodies;
    for (int i = 0; i < kPositions; ++i)
      bodies.push_back({{"symbol_id", 1 + i % kSymbols}, {"side", i % 2}, {"type", 0}, {"qty", "0.10"}});
    auto t0 = Clock::now();
    for (int i = 0; i < kPositions; ++i) eng.place_order(1 + i % kAccounts, bodies[i]);
    order_rate = kPositions / seconds_since(t0);
  }

  // Ticks through SL/TP, trailing and alert evaluation.
  double tick_rate;
  size_t frames;
  {
    CountingSink sink;
    ts::trading::Engine eng(market, sink, clock);
    TickGen gen;
    for (int i = 0; i < kSymbols; ++i) eng.on_tick(gen(0));
    for (int i = 0; i < kPositions; ++i) {
      const int sym = 1 + i % kSymbols;
      const int64_t acc = 1 + i % kAccounts;
      const double mid = gen.mid[sym - 1];
      const double pip = mid > 20 ? 0.01 : 0.0001;
      const int side = i % 2;
      const double sl = side == 0 ? mid - 200 * pip : mid + 200 * pip;
      const double tp = side == 0 ? mid + 200 * pip : mid - 200 * pip;
      auto r = eng.place_order(acc, {{"symbol_id", sym}, {"side", side}, {"type", 0}, {"qty", 0.1}, {"stop_loss", sl}, {"take_profit", tp}});
      if (i % 4 == 0)
        eng.update_trailing(acc, r["position_id"], {{"enabled", true}, {"distance", 150}, {"distance_type", "pips"}});
    }
    for (int i = 0; i < kAlerts; ++i) {
      const int sym = 1 + i % kSymbols;
      const double mid = gen.mid[sym - 1];
      const double pip = mid > 20 ? 0.01 : 0.0001;
      eng.create_alert(1 + i % kAccounts, {{"symbol_id", sym}, {"condition", i % 3}, {"trigger_mode", 1},
                                           {"target_price", mid + ((i % 41) - 20) * pip}});
    }
    std::vector<ts::trading::Tick> feed;
    for (int i = 0; i < ticks; ++i) feed.push_back(gen(i));
    sink.frames = 0;
    auto t0 = Clock::now();
    for (const auto& t : feed) eng.on_tick(t);
    tick_rate = ticks / seconds_since(t0);
    frames = sink.frames;
  }

  std::printf("raw tick generation:        %12.0f ticks/s (baseline)\n", gen_rate);
  std::printf("orders through matching:    %12.0f orders/s  ratio to baseline %.6f\n", order_rate, order_rate / gen_rate);
  std::printf("ticks through SL/TP+alerts: %12.0f ticks/s   ratio to baseline %.6f  (%d positions, %d alerts, %zu pushes)\n",
              tick_rate, tick_rate / gen_rate, kPositions, kAlerts, frames);
  return 0;
}
