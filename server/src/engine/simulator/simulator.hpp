// The simulator: backtest and replay sessions over the server's own candle
// history. Each session trades on a trading engine of its own, the one the
// live server runs: the session's prices are its market view, simulated time
// its clock, the session's topic its event sink, and its records stay in
// memory. The session's settings are that engine's rules (spread, commission,
// swap, netting or hedging, margin call and stop-out). What is the
// simulator's own: the session record, playback, and the fill latency.
// Every event goes out on "simulator:<id>", the events of one playback step
// in one frame. One lock guards all sessions; a driver thread (start) plays
// the running ones, or a caller drives them with step() (tests, bench).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "engine/candles.hpp"
#include "engine/trading/types.hpp"

namespace ts::sim {

using ts::json;

struct Settings {
  double initial_balance = 10000;
  int leverage = 100;
  double spread = 2;         // points (pips)
  double slippage = 0.5;     // points, against the trader
  int64_t latency_ms = 100;  // simulated time between a market order and its fill
  double margin_call = 100;  // margin level %
  double stop_out = 50;      // margin level %
  bool hedging = false;
  bool commission_percent = false;
  double commission = 0;  // per lot (fixed) or % of the traded value, at every fill
  bool swap = false;
  json to_json() const;
};

// Swap charged per night while enabled, as a share of the position's value.
inline constexpr double kSwapPerNight = 0.0001;
inline constexpr double kSpeeds[] = {0.5, 1, 2, 5, 10};

struct Options {
  int64_t replay_bar_ms = 1000;       // wall time of one bar at speed 1
  int64_t backtest_push_ms = 100;     // ticks, updates and equity of a backtest at most this often
  std::size_t backtest_chunk = 500;   // bars a backtest plays per step, its events one frame
  std::size_t ticks_per_bar = 12;     // data mode "ticks"
  std::size_t max_sessions = 20;      // per account, whatever their status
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
  // Closed bars of a symbol and timeframe (the candle book's index) opening in [from, to), ascending.
  using BarSource = std::function<std::vector<engine::Bar>(int64_t symbol_id, std::size_t tf, int64_t from, int64_t to)>;
  // One frame: the events of a step, in order. Called with the lock held; must not block or call back.
  using Publish = std::function<void(const std::string& topic, const json& events)>;
  using Clock = std::function<int64_t()>;  // wall time, epoch ms

  // `live` is the live server's market: its symbols, its accounts' currency,
  // and its quotes, which value a cross the session's own data has no rate for.
  Simulator(const trading::MarketView& live, BarSource bars, Publish publish, Clock clock, Options opt = {});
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
  struct Order {
    int64_t id = 0;
    std::string type;  // market, limit, stop
    int side = 0;
    double volume = 0;
    std::optional<double> price, sl, tp;
    int64_t placed_at = 0, due = 0;
    std::string status = "pending";  // pending, filled, rejected
    double filled_price = 0;
    int64_t filled_at = 0;
    std::optional<int64_t> position_id;
    std::string reason;
    bool waiting = false;  // a market order in its latency
    json engine_body;      // what goes to the engine once it is due
  };
  struct Session;
  struct Book;

  Session& ref(int64_t account, const std::string& id);
  // 429 once the account keeps as many sessions as it may.
  void check_room(int64_t account) const;
  const Session& cref(int64_t account, const std::string& id) const;
  json session_json(const Session& s) const;
  static json order_json(const Order& o);

  void emit(Session& s, const char* type, json data, int64_t time_sim);
  // Sends the events gathered since the last frame as one frame.
  void flush(Session& s);
  void start_running(Session& s, int64_t now);
  void finish(Session& s, const char* how);
  void fail(Session& s, const std::string& why);
  // The session's trading ends: its engine and bars are let go, its figures kept.
  void release(Session& s);
  double replay_target(const Session& s, int64_t now) const;
  void play_until(Session& s, double target, int64_t now);
  void play_point(Session& s, int64_t now);
  // Moves the price to `mid` at `time`, through every level on the way.
  void move_to(Session& s, double mid, int64_t time);
  void tick(Session& s, double mid, int64_t time);
  void fill_due(Session& s);
  void publish_marks(Session& s);
  void track_drawdown(Session& s);
  // The engine's refusal as the simulator's, its fields named as the order route names them.
  [[noreturn]] void refuse(const trading::EngineError& e) const;

  const trading::MarketView& live_;
  BarSource bars_;
  Publish publish_;
  Clock clock_;
  Options opt_;

  mutable std::mutex mu_;
  std::map<std::string, std::unique_ptr<Session>> sessions_;
  // Owners apart from the sessions: the push hub asks while a step publishes.
  mutable std::mutex owners_mu_;
  std::map<std::string, int64_t> owners_;
  int64_t seq_ = 0;

  std::thread thread_;
  std::condition_variable wake_;
  bool running_ = false;
};

}  // namespace ts::sim
