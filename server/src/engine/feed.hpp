#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "engine/symbols.hpp"
#include "engine/trading/types.hpp"

namespace ts::engine {

// TickMessage as pushed on tick:<code>, as JSON text (what dump() prints of it).
std::string tick_message(const trading::Tick& t, int digits);

struct Quote {
  double bid = 0, ask = 0;
  std::int64_t ts = 0;
};

// Seeded random-walk price feed. Time advances in fixed steps; each step's
// ticks depend only on the seed and the step number, so the same seed gives
// the same prices whatever the wall clock does. Listeners are called one
// tick at a time, never concurrently, and must not call back into the feed's
// inject/advance.
class PriceFeed {
 public:
  using TickListener = std::function<void(const trading::Tick&)>;
  using StepListener = std::function<void(std::int64_t now_ms)>;

  // tick_rate > 0 replaces every symbol's own rate (ticks per second).
  PriceFeed(const SymbolCatalog& symbols, std::uint64_t seed, std::int64_t start_ms, double tick_rate = 0,
            int step_ms = 50);
  ~PriceFeed();

  int subscribe(TickListener fn);
  int on_step(StepListener fn);  // after every step, with the step's time
  void unsubscribe(int id);

  // Delivers every tick due up to `now_ms` (a step's ticks at their own
  // times) and the step listeners of every step that has ended.
  void advance_to(std::int64_t now_ms);
  // A tick from outside the walk (test control); the walk continues from it.
  // Returns false for an unknown code or a crossed/non-positive quote.
  bool inject(const std::string& code, double bid, double ask, std::optional<std::int64_t> ts = std::nullopt);

  // Paused, the walk makes no ticks (time and bar closes go on); injected
  // ticks then stand until the next injection.
  void set_paused(bool paused);
  bool paused() const;

  std::optional<Quote> quote(std::int64_t symbol_id) const;
  std::optional<Quote> quote(const std::string& code) const;
  const SymbolCatalog& symbols() const { return symbols_; }
  std::int64_t start_ms() const { return start_ms_; }

  // Back to the seed's first prices, restarting the walk at `start_ms`.
  void reset(std::int64_t start_ms);

  // Live mode: a thread advancing with the wall clock.
  void start();
  void stop();

 private:
  struct State {
    std::mt19937_64 rng;
    double mid = 0;
    Quote quote;
    double rate = 0;
  };
  void init_states();
  void step_once(std::vector<trading::Tick>& out);
  void deliver(const std::vector<trading::Tick>& ticks, std::optional<std::int64_t> step_time);

  const SymbolCatalog& symbols_;
  std::uint64_t seed_;
  std::int64_t start_ms_;
  double tick_rate_;
  int step_ms_;

  mutable std::mutex mu_;  // states, step counter
  std::vector<State> states_;
  std::int64_t steps_done_ = 0;
  std::vector<trading::Tick> pending_;  // ticks of the step being delivered, in time order
  std::size_t pending_pos_ = 0;
  std::optional<std::int64_t> pending_end_;
  std::vector<std::size_t> by_ms_;     // step_once's sort, kept for its capacity
  std::vector<trading::Tick> sorted_;
  bool paused_ = false;

  std::mutex deliver_mu_;  // one delivery at a time, in order
  std::mutex listeners_mu_;
  int next_id_ = 1;
  std::vector<std::pair<int, TickListener>> tick_listeners_;
  std::vector<std::pair<int, StepListener>> step_listeners_;

  std::atomic<bool> running_{false};
  std::thread thread_;
  std::mutex wake_mu_;
  std::condition_variable wake_;
};

std::uint64_t mix_seed(std::uint64_t a, std::uint64_t b);

}  // namespace ts::engine
