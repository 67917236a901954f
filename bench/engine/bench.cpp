// Throughput of the trading engine beside the raw rate at which the server's
// price feed generates ticks on this machine, measured in the same run:
//   - orders per second through the matching path (validation, margin, fill, pushes);
//   - ticks per second through mark-to-market, SL/TP/trailing and alert
//     evaluation with 10,000 open positions and 10,000 alerts;
//   - both again with the engine's store on a file, the ticks with the
//     server's periodic pump every feed step (its writes go on behind the
//     feed, and the last of them is waited for), the orders from 1 and from 4
//     threads (the server's network threads);
//   - the ticks again with the 100 accounts online, as on a live server: each
//     with a push connection subscribed to its topics through the server's
//     push hub, the pump every feed step sending P&L snapshots every 300 ms
//     and account figures every second of feed time, in memory and on a file,
//     with the snapshot JSON written per feed-second;
//   - the same in memory with the intervals on the wall clock, as the live
//     server runs them, while ticks come as fast as the engine takes them: a
//     live server's tick capacity with the accounts online, over a few
//     seconds of wall time (so a longer stretch of feed).
// All runs take the same seeded ticks from the feed.
#include <algorithm>
#include <atomic>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/feed.hpp"
#include "engine/symbols.hpp"
#include "engine/trading/engine.hpp"
#include "net/hub.hpp"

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
  std::atomic<size_t> frames{0};
  void publish_text(int64_t, const std::string&, tr::PushText) override { ++frames; }
  std::vector<int64_t> online_accounts() const override { return {}; }
};

// A push connection that takes every frame and keeps only their count.
struct CountingClient : ts::net::PushClient {
  std::atomic<size_t> frames{0}, bytes{0};
  void deliver(std::shared_ptr<const std::string> frame, int) override {
    ++frames;
    bytes += frame->size();
  }
  void close(bool) override {}
};

// The server's way to its clients: the P&L stream to every connection of the
// account, the rest to the topic's subscribers, each through the push hub.
struct HubSink : tr::EventSink {
  ts::net::PushHub hub;
  std::vector<std::shared_ptr<CountingClient>> clients;
  std::atomic<size_t> frames{0}, snapshots{0}, snapshot_bytes{0};
  explicit HubSink(int accounts) {
    static const char* kTopics[] = {"position:", "order:", "trade:", "account:metrics:", "alert:", "positions:pnl:"};
    for (const char* p : kTopics) hub.add_user_topic(p);
    for (int64_t id = 1; id <= accounts; ++id) {
      auto c = std::make_shared<CountingClient>();
      c->account_id = id;
      hub.attach(c);
      std::vector<std::string> topics;
      for (const char* p : kTopics)
        if (std::string(p) != "positions:pnl:") topics.push_back(p + std::to_string(id));
      hub.subscribe(c, topics);
      clients.push_back(std::move(c));
    }
  }
  void publish_text(int64_t account, const std::string& topic, tr::PushText data) override {
    ++frames;
    if (topic.rfind("positions:pnl:", 0) == 0) {
      if (data->compare(0, 13, "{\"positions\":") == 0) ++snapshots, snapshot_bytes += data->size();
      hub.publish_text_to_account(account, topic, *data);
    } else {
      hub.publish_text(topic, *data);
    }
  }
  std::vector<int64_t> online_accounts() const override { return hub.online_accounts(); }
};

// Feed time, for an engine whose intervals (snapshots, figures, pings) run on
// the feed's clock as the live server's run on the wall clock.
struct FeedClock : tr::Clock {
  std::atomic<std::int64_t> now{kStart};
  std::int64_t now_ms() const override { return now.load(std::memory_order_relaxed); }
};

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }


// A store on a fresh file, gone with it.
struct FileStore {
  std::filesystem::path path;
  std::unique_ptr<tr::SqliteStore> store;
  explicit FileStore(const char* name) {
    path = std::filesystem::temp_directory_path() / ("engine-bench-" + std::to_string(::getpid()) + "-" + name + ".db");
    remove();
    store = std::make_unique<tr::SqliteStore>(path.string());
  }
  void remove() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
  }
  ~FileStore() {
    store.reset();
    remove();
  }
};

double order_rate(const ts::engine::SymbolCatalog& catalog, Market& market, tr::Clock& clock, double rate,
                  tr::Store* store, int threads) {
  CountingSink sink;
  tr::Engine eng(market, sink, clock, store);
  ts::engine::PriceFeed feed(catalog, 7, kStart, rate);
  feed.subscribe([&](const tr::Tick& t) { eng.on_tick(t); });
  feed.advance_to(kStart + 1000);
  const int n_sym = static_cast<int>(catalog.size());
  std::vector<json> bodies;
  for (int i = 0; i < kPositions; ++i)
    bodies.push_back({{"symbol_id", catalog.all()[i % n_sym].id}, {"side", i % 2}, {"type", 0},
                      {"qty", std::max(0.1, catalog.all()[i % n_sym].volume_min)}});
  auto t0 = Clock::now();
  std::vector<std::thread> ts;
  for (int k = 0; k < threads; ++k)
    ts.emplace_back([&, k] {
      for (int i = k; i < kPositions; i += threads) eng.place_order(1 + i % kAccounts, bodies[i]);
    });
  for (auto& t : ts) t.join();
  return kPositions / seconds_since(t0);
}

struct TickRun {
  double rate;
  size_t ticks, frames;
  size_t snapshots = 0, snapshot_bytes = 0;
  double feed_seconds = 0;  // of the measured stretch
  size_t open_after = 0;    // positions still open at its end
};

// `online`: every account has a push connection, the pump runs every feed
// step on the feed's clock, or with `wall_seconds` on the wall clock while
// the feed is replayed for that long. Otherwise no account is online and
// only a store is pumped.
TickRun tick_rate(const ts::engine::SymbolCatalog& catalog, Market& market, tr::Clock& wall, double rate,
                  std::int64_t span_ms, tr::Store* store, bool online, double wall_seconds = 0) {
  CountingSink counting;
  std::unique_ptr<HubSink> hub = online ? std::make_unique<HubSink>(kAccounts) : nullptr;
  tr::EventSink& sink = hub ? static_cast<tr::EventSink&>(*hub) : counting;
  FeedClock feed_clock;
  tr::Engine eng(market, sink, online && wall_seconds <= 0 ? static_cast<tr::Clock&>(feed_clock) : wall, store);
  ts::engine::PriceFeed feed(catalog, 7, kStart, rate);
  bool measuring = false;
  size_t ticks = 0;
  feed.subscribe([&](const tr::Tick& t) {
    feed_clock.now = t.ts;
    eng.on_tick(t);
    ticks += measuring;
  });
  // The server pumps after every feed step; what ticks changed is saved there.
  if (store || online)
    feed.on_step([&](std::int64_t now) {
      feed_clock.now = now;
      eng.pump();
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
    auto r = json::parse(eng.place_order(acc, body));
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
  eng.drain();
  counting.frames = 0;
  if (hub) hub->frames = hub->snapshots = hub->snapshot_bytes = 0;
  measuring = true;
  auto t0 = Clock::now();
  std::int64_t end = kStart + 1000 + span_ms;
  if (wall_seconds > 0)
    for (end = kStart + 1000; seconds_since(t0) < wall_seconds;) feed.advance_to(end += 1000);
  else
    feed.advance_to(end);
  eng.drain();  // the last writes are part of the work
  const double r = ticks / seconds_since(t0);
  if (!hub) return {r, ticks, counting.frames};
  size_t open = 0;
  for (int64_t id = 1; id <= kAccounts; ++id) open += eng.pnl_snapshot(id)["positions"].size();
  return {r, ticks, hub->frames, hub->snapshots, hub->snapshot_bytes, (end - kStart - 1000) / 1000.0, open};
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t span_ms = argc > 1 ? std::atoll(argv[1]) : 20000;  // feed time to replay
  // "orders", "ticks", "ticks-memory", "ticks-file" or "online" runs only those figures (for a profiler).
  const std::string only = argc > 2 ? argv[2] : "";
  const bool do_orders = only.empty() || only == "orders";
  const bool ticks_memory = only.empty() || only == "ticks" || only == "ticks-memory";
  const bool ticks_file = only.empty() || only == "ticks" || only == "ticks-file";
  const bool online_only = only == "online";
  const double rate = 40;                                                  // ticks per second per symbol
  ts::engine::SymbolCatalog catalog;
  Market market(catalog);
  tr::SystemClock clock;

  // Baseline: the feed generating ticks for a listener that only counts them.
  // A run takes milliseconds, so the best of several stands for it: a shared
  // machine's load only ever makes it look slower.
  double gen_rate = 0;
  size_t generated = 0;
  for (int run = 0; run < 5; ++run) {
    generated = 0;
    ts::engine::PriceFeed feed(catalog, 7, kStart, rate);
    feed.subscribe([&](const tr::Tick& t) { generated += t.bid > 0; });
    auto t0 = Clock::now();
    feed.advance_to(kStart + span_ms);
    gen_rate = std::max(gen_rate, generated / seconds_since(t0));
  }

  std::printf("raw tick generation (feed):  %12.0f ticks/s (baseline, %zu ticks)\n", gen_rate, generated);
  if (do_orders) {
    const double orders = order_rate(catalog, market, clock, rate, nullptr, 1);
    double orders_file1, orders_file4;
    {
      FileStore f("orders1");
      orders_file1 = order_rate(catalog, market, clock, rate, f.store.get(), 1);
    }
    {
      FileStore f("orders4");
      orders_file4 = order_rate(catalog, market, clock, rate, f.store.get(), 4);
    }
    std::printf("orders through matching:     %12.0f orders/s  ratio to baseline %.4f\n", orders, orders / gen_rate);
    std::printf("orders, store on a file:     %12.0f orders/s  ratio to baseline %.4f  (1 thread)\n", orders_file1,
                orders_file1 / gen_rate);
    std::printf("orders, store on a file:     %12.0f orders/s  ratio to baseline %.4f  (4 threads)\n", orders_file4,
                orders_file4 / gen_rate);
  }
  // The tick figures too are the best of a few runs, each on a fresh engine (and file).
  auto best_ticks = [&](bool file, bool online, double wall_seconds = 0) {
    TickRun best{0, 0, 0};
    std::string runs;
    for (int run = 0; run < 3; ++run) {
      std::unique_ptr<FileStore> f;
      if (file) f = std::make_unique<FileStore>("ticks");
      const TickRun r =
          tick_rate(catalog, market, clock, rate, span_ms, f ? f->store.get() : nullptr, online, wall_seconds);
      if (r.rate > best.rate) best = r;
      runs += (runs.empty() ? "" : ", ") + std::to_string(static_cast<long>(r.rate));
    }
    return std::pair{best, runs};
  };
  if (ticks_memory) {
    const auto [ticks, runs] = best_ticks(false, false);
    std::printf("ticks through SL/TP+alerts:  %12.0f ticks/s   ratio to baseline %.4f  (%d positions, %d alerts, %zu pushes; runs %s)\n",
                ticks.rate, ticks.rate / gen_rate, kPositions, kAlerts, ticks.frames, runs.c_str());
  }
  if (ticks_file) {
    const auto [ticks, runs] = best_ticks(true, false);
    std::printf("ticks, store on a file:      %12.0f ticks/s   ratio to baseline %.4f  (pump every step, %zu pushes; runs %s)\n",
                ticks.rate, ticks.rate / gen_rate, ticks.frames, runs.c_str());
  }
  const double feed_seconds = span_ms / 1000.0;
  auto online_line = [&](const char* label, bool file) {
    const auto [ticks, runs] = best_ticks(file, true);
    std::printf("%s%12.0f ticks/s   ratio to baseline %.4f  (%d accounts online, %zu pushes, %zu P&L snapshots, "
                "%.2f MB of snapshot JSON per feed-second; runs %s)\n",
                label, ticks.rate, ticks.rate / gen_rate, kAccounts, ticks.frames, ticks.snapshots,
                ticks.snapshot_bytes / feed_seconds / 1e6, runs.c_str());
  };
  if (ticks_memory || online_only) online_line("ticks, accounts online:      ", false);
  if (ticks_file) online_line("ticks, online, on a file:    ", true);
  // Not the goal's figure: on the wall clock the snapshots a second are fixed,
  // so the faster the ticks come, the less each of them pays for them.
  if (ticks_memory || online_only) {
    const auto [ticks, runs] = best_ticks(false, true, 3.0);
    std::printf("ticks, online, wall clock:   %12.0f ticks/s   ratio to baseline %.4f  (a live server's tick capacity: "
                "snapshots every 300 ms and figures every second of wall time, ticks as fast as taken; %zu P&L "
                "snapshots in %.1f s of feed, %zu of %d positions open at the end; runs %s)\n",
                ticks.rate, ticks.rate / gen_rate, ticks.snapshots, ticks.feed_seconds, ticks.open_after, kPositions,
                runs.c_str());
  }
  return 0;
}
