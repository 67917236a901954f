// The simulator: backtest and replay sessions over the server's own candle
// history, each with its own simulated account (fills with latency and
// slippage, SL/TP, netting or hedging, commission, swap, margin call and
// stop-out). Every event of a session is published on "simulator:<id>".
// One lock guards all sessions; a driver thread (start) plays the running
// ones, or a caller drives them with step() (tests, bench).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "engine/candles.hpp"
#include "engine/symbols.hpp"

namespace ts::sim {

using ts::json;

struct Settings {
  double initial_balance = 10000;
  int leverage = 100;
  double spread = 2;       // points (pips)
  double slippage = 0.5;   // points, against the trader
  int64_t latency_ms = 100;  // simulated time between an order and its fill
  double margin_call = 100;  // margin level %
  double stop_out = 50;      // margin level %
  bool hedging = false;
  bool commission_percent = false;
  double commission = 0;  // per lot (fixed) or % of the traded value, charged at the open
  bool swap = false;
  json to_json() const;
};

// Swap charged per lot and night while enabled, as a share of the position's value.
inline constexpr double kSwapPerNight = 0.0001;
inline constexpr double kSpeeds[] = {0.5, 1, 2, 5, 10};

struct Options {
  int64_t replay_bar_ms = 1000;    // wall time of one bar at speed 1
  int64_t backtest_push_ms = 100;  // ticks, updates and equity of a backtest at most this often
  std::size_t backtest_chunk = 2000;  // bars a backtest plays per step
  std::size_t ticks_per_bar = 12;     // data mode "ticks"
  std::uint64_t seed = 1;
};

// A refused request: HTTP status, message and per-field errors.
struct SimError : std::runtime_error {
  int status;
  json errors;
  SimError(int s, const std::string& msg, json errs = json::array())
      : std::runtime_error(msg), status(s), errors(std::move(errs)) {}
};

class Simulator {
 public:
  // Closed bars of a symbol and timeframe opening in [from, to), ascending.
  using BarSource = std::function<std::vector<engine::Bar>(const engine::SymbolSpec&, std::size_t tf, int64_t from,
                                                           int64_t to)>;
  // Called with the lock held, in event order; must not block or call back.
  using Publish = std::function<void(const std::string& topic, const json& data)>;
  using Clock = std::function<int64_t()>;  // wall time, epoch ms

  Simulator(const engine::SymbolCatalog& symbols, BarSource bars, Publish publish, Clock clock, Options opt = {});
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  json create(int64_t account, const json& body);
  json list(int64_t account, int64_t limit, int64_t offset, const std::optional<std::string>& mode);
  json get(int64_t account, const std::string& id);
  json remove(int64_t account, const std::string& id);

  json run(int64_t account, const std::string& id);
  json pause(int64_t account, const std::string& id);
  json resume(int64_t account, const std::string& id);
  json stop(int64_t account, const std::string& id);

  json speed(int64_t account, const std::string& id);
  json set_speed(int64_t account, const std::string& id, const json& body);

  json place_order(int64_t account, const std::string& id, const json& body);
  json orders(int64_t account, const std::string& id);
  json positions(int64_t account, const std::string& id);
  json modify_position(int64_t account, const std::string& id, const std::string& position, const json& body);
  json close_position(int64_t account, const std::string& id, const std::string& position);
  json trades(int64_t account, const std::string& id);
  json metrics(int64_t account, const std::string& id);

  // The account a session belongs to (push topic rule).
  std::optional<int64_t> owner(const std::string& id) const;

  // Plays what is due: replays by the wall clock and their speed, backtests a
  // chunk of bars each. Returns whether a session is still running.
  bool step();
  // Driver thread: steps while sessions run, sleeps otherwise.
  void start();
  void shutdown();
  // Forgets every session (test-control reset).
  void reset();

 private:
  struct Point {
    int64_t time = 0;  // simulated time of the price
    double mid = 0;
    double lo = 0, hi = 0;  // range the price crossed since the previous point
  };
  struct Position {
    std::string id;
    int side = 0;  // 0 buy, 1 sell
    double volume = 0;
    double open_price = 0;
    std::optional<double> sl, tp;
    int64_t opened_at = 0;
    double current = 0, upnl = 0;
    double commission = 0, swap = 0;
    // closed
    double close_price = 0, profit = 0;
    int64_t closed_at = 0;
    std::string reason;
  };
  struct Order {
    std::string id;
    std::string type;  // market, limit, stop
    int side = 0;
    double volume = 0;
    std::optional<double> price, sl, tp;
    int64_t placed_at = 0, due = 0;
    std::string status = "pending";  // pending, filled, rejected
    double filled_price = 0;
    int64_t filled_at = 0;
    std::string position_id, reason;
  };
  struct Session;

  Session& ref(int64_t account, const std::string& id);
  const Session& cref(int64_t account, const std::string& id) const;
  json session_json(const Session& s) const;
  std::string new_id();

  void emit(Session& s, const char* type, json data, int64_t time_sim);
  void start_running(Session& s, int64_t now);
  void finish(Session& s, const char* how);
  void fail(Session& s, const std::string& why);
  double replay_target(const Session& s, int64_t now) const;
  void play_until(Session& s, double target, int64_t now);
  void set_owner(const std::string& id, std::optional<int64_t> account);
  void play_bar(Session& s, std::size_t bar, int64_t now);
  void price_point(Session& s, const Point& p, int64_t now, bool publish_marks);
  void mark(Session& s);
  void publish_marks(Session& s);

  double bid(const Session& s) const;
  double ask(const Session& s) const;
  double slip(const Session& s) const;
  void fill(Session& s, Order& o, double price);
  Position& open(Session& s, int side, double volume, double price, std::optional<double> sl,
                 std::optional<double> tp);
  void close(Session& s, std::string position, double volume, double price, const std::string& reason);
  void check_protection(Session& s, const Point& p);
  void check_stop_out(Session& s);
  void charge_swap(Session& s, int64_t time);
  struct Figures {
    double balance, equity, margin, free_margin, margin_level;
  };
  Figures figures(const Session& s) const;
  json position_json(const Session& s, const Position& p) const;
  json closed_json(const Session& s, const Position& p) const;
  json order_json(const Order& o) const;
  void check_protective(const Session& s, int side, std::optional<double> sl, std::optional<double> tp) const;

  const engine::SymbolCatalog& symbols_;
  BarSource bars_;
  Publish publish_;
  Clock clock_;
  Options opt_;

  mutable std::mutex mu_;
  std::map<std::string, std::unique_ptr<Session>> sessions_;
  std::mt19937_64 rng_;
  // Owners apart from the sessions: the push hub asks while a step publishes.
  mutable std::mutex owners_mu_;
  std::map<std::string, int64_t> owners_;
  int64_t seq_ = 0;

  std::thread thread_;
  std::condition_variable wake_;
  bool running_ = false;
};

}  // namespace ts::sim
