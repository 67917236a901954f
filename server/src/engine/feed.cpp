/*
 * Makes repeatable random-walk ticks for the symbols of a catalog and hands them to listeners in
 * time order. advance_to has step_once compute one fixed step at a time, keeps its ticks in
 * pending_ and releases them through deliver as their times come; inject sets a price from outside
 * and moves the walk to it. mu_ guards the walk and its quotes; deliver_mu_ is taken before it and
 * held through the callbacks, so deliveries do not overlap. In live mode a thread calls advance_to
 * with the wall clock until stop joins it.
 */
#include "engine/feed.hpp"

#include "base/json.hpp"
#include "base/time.hpp"
#include "engine/trading/pricing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ts::engine {

using trading::Tick;

std::uint64_t mix_seed(std::uint64_t a, std::uint64_t b) {
  std::uint64_t z = a + 0x9e3779b97f4a7c15ULL * (b + 1);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::string tick_message(const Tick& t, int digits) {
  double scale = std::pow(10.0, digits);
  // The middle of two rounded prices can fall on half a step, so it keeps one decimal more than
  // the symbol: with 5 digits, 1.100005 stays as it is.
  double m = std::round(t.mid * scale * 10) / (scale * 10);
  // Members in the order a json object keeps them (by name).
  return TextMembers(160)("ask", t.ask)("bid", t.bid)("mid", m)("p", m)("spread", t.spread)(
             "spreadBalance", t.spread_balance)("symbol", t.code)("ts", t.ts)("v", t.volume)
      .take();
}

namespace {
// A quote of the feed: its middle and its own spread in points, to a tenth.
Tick quoted(const SymbolSpec& s, double bid, double ask) {
  Tick t;
  t.symbol_id = s.id;
  t.code = s.code;
  t.bid = bid;
  t.ask = ask;
  t.mid = (bid + ask) / 2;
  t.spread = std::round((ask - bid) / trading::pip_value(s.code) * 10) / 10;
  return t;
}
}  // namespace

PriceFeed::PriceFeed(const SymbolCatalog& symbols, std::uint64_t seed, std::int64_t start_ms, double tick_rate,
                     int step_ms)
    : symbols_(symbols), seed_(seed), start_ms_(start_ms), tick_rate_(tick_rate), step_ms_(step_ms) {
  init_states();
}

PriceFeed::~PriceFeed() { stop(); }

// Called with mu_ held, or from the constructor. states_ follows the order of symbols_.all(),
// which the index arithmetic elsewhere depends on. A symbol's generator is seeded from the feed's
// seed and its own id, so its draws do not depend on the other symbols.
void PriceFeed::init_states() {
  states_.clear();
  for (const auto& s : symbols_.all()) {
    State st;
    st.rng.seed(mix_seed(seed_, static_cast<std::uint64_t>(s.id)));
    st.mid = s.start_price;
    double half = s.lp_spread * s.tick_size / 2;
    st.quote = {s.round_price(st.mid - half), s.round_price(st.mid - half) + s.round_price(s.lp_spread * s.tick_size),
                start_ms_};
    // The sum of two rounded numbers can carry a floating-point residue, so it is rounded once
    // more.
    st.quote.ask = s.round_price(st.quote.ask);
    st.rate = tick_rate_ > 0 ? tick_rate_ : s.tick_rate;
    states_.push_back(std::move(st));
  }
  steps_done_ = 0;
  pending_.clear();
  pending_end_.reset();
  pending_pos_ = 0;
}

void PriceFeed::reset(std::int64_t start_ms) {
  std::lock_guard lk(mu_);
  start_ms_ = start_ms;
  init_states();
}

int PriceFeed::subscribe(TickListener fn) {
  std::lock_guard lk(listeners_mu_);
  tick_listeners_.emplace_back(next_id_, std::move(fn));
  return next_id_++;
}

int PriceFeed::on_step(StepListener fn) {
  std::lock_guard lk(listeners_mu_);
  step_listeners_.emplace_back(next_id_, std::move(fn));
  return next_id_++;
}

void PriceFeed::unsubscribe(int id) {
  std::lock_guard lk(listeners_mu_);
  std::erase_if(tick_listeners_, [id](auto& p) { return p.first == id; });
  std::erase_if(step_listeners_, [id](auto& p) { return p.first == id; });
}

// Needs mu_ held and an empty out: the sort below indexes by distance from this step's start, so a
// tick left from another step would fall outside its table.
void PriceFeed::step_once(std::vector<Tick>& out) {
  std::int64_t t0 = start_ms_ + steps_done_ * step_ms_;
  const auto& all = symbols_.all();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const SymbolSpec& s = all[i];
    State& st = states_[i];
    std::poisson_distribution<int> count(st.rate * step_ms_ / 1000.0);
    int n = count(st.rng);
    std::normal_distribution<double> z(0, 1);
    std::uniform_real_distribution<double> u(0, 1);
    // Dividing by the root of the rate keeps the variance per second the same whether a symbol
    // ticks often or seldom; the floor of 0.1 keeps the divisor off zero.
    double sigma = s.volatility / std::sqrt(std::max(st.rate, 0.1));
    for (int k = 0; k < n; ++k) {
      double x = std::log(st.mid);
      // Walking the logarithm keeps the price positive, and the second term pulls it slightly back
      // towards the start price.
      x += sigma * z(st.rng) + 0.0005 * (std::log(s.start_price) - x);
      st.mid = std::exp(x);
      double spread_ticks = std::max(1.0, std::round(s.lp_spread * (0.8 + 0.4 * u(st.rng))));
      double bid = s.round_price(st.mid - spread_ticks * s.tick_size / 2);
      double ask = s.round_price(bid + spread_ticks * s.tick_size);
      if (bid <= 0) continue;
      Tick t = quoted(s, bid, ask);
      t.volume = 1 + std::floor(u(st.rng) * 10);
      // Spreads n ticks evenly inside the step: with 50 ms and n = 3 they fall at 12, 25 and 37
      // ms, short of the step's end.
      t.ts = t0 + (static_cast<std::int64_t>(k) + 1) * step_ms_ / (n + 1);
      out.push_back(std::move(t));
    }
  }
  // Symbols were walked one after the other; deliver in time order, ticks of
  // the same millisecond in symbol order. Every tick lies inside the step, so
  // counting them by millisecond is a stable sort.
  by_ms_.assign(static_cast<std::size_t>(step_ms_) + 1, 0);
  // Counts go one slot up so that the running sum yields start positions: ticks at 12, 12 and 30
  // ms give slot 12 the start 0 and slot 30 the start 2.
  for (const Tick& t : out) ++by_ms_[static_cast<std::size_t>(t.ts - t0) + 1];
  for (std::size_t i = 1; i < by_ms_.size(); ++i) by_ms_[i] += by_ms_[i - 1];
  sorted_.resize(out.size());
  for (Tick& t : out) sorted_[by_ms_[static_cast<std::size_t>(t.ts - t0)]++] = std::move(t);
  out.swap(sorted_);
  ++steps_done_;
}

// Works on copies of the lists, so a listener may subscribe or unsubscribe meanwhile; one removed
// during a delivery still gets the rest of that batch.
void PriceFeed::deliver(const std::vector<Tick>& ticks, std::optional<std::int64_t> step_time) {
  std::vector<std::pair<int, TickListener>> tl;
  std::vector<std::pair<int, StepListener>> sl;
  {
    std::lock_guard lk(listeners_mu_);
    tl = tick_listeners_;
    sl = step_listeners_;
  }
  for (const auto& t : ticks)
    for (auto& [id, fn] : tl) fn(t);
  if (step_time)
    for (auto& [id, fn] : sl) fn(*step_time);
}

void PriceFeed::advance_to(std::int64_t now) {
  std::lock_guard dl(deliver_mu_);
  for (;;) {
    std::vector<Tick> due;
    std::optional<std::int64_t> step_end;
    {
      std::lock_guard lk(mu_);
      if (pending_.empty() && !pending_end_) {
        // The next step starts being delivered once its start time has come.
        if (start_ms_ + steps_done_ * step_ms_ > now) return;
        step_once(pending_);
        // The step was computed all the same, so the generators and the step counter move on
        // during a pause.
        if (paused_) pending_.clear();
        pending_end_ = start_ms_ + steps_done_ * step_ms_;
        pending_pos_ = 0;
      }
      // Taken out of pending_: what is left behind pending_pos_ is never read again.
      while (pending_pos_ < pending_.size() && pending_[pending_pos_].ts <= now)
        due.push_back(std::move(pending_[pending_pos_++]));
      bool drained = pending_pos_ == pending_.size();
      if (drained && *pending_end_ <= now) {
        step_end = pending_end_;
        pending_.clear();
        pending_end_.reset();
        pending_pos_ = 0;
      }
      // Quotes are set before the listeners run: one that calls quote() sees its symbol's last
      // tick of this batch, perhaps newer than the one it was handed.
      for (const auto& t : due) {
        const SymbolSpec& s = *symbols_.by_id(t.symbol_id);
        states_[static_cast<std::size_t>(&s - symbols_.all().data())].quote = {t.bid, t.ask, t.ts};
      }
    }
    deliver(due, step_end);
    if (!step_end) return;  // the rest of this step lies in the future
  }
}

bool PriceFeed::inject(const std::string& code, double bid, double ask, std::optional<std::int64_t> ts) {
  const SymbolSpec* s = symbols_.by_code(code);
  // The negated comparisons refuse NaN as well; a bid equal to the ask is accepted.
  if (!s || !(bid > 0) || !(ask >= bid) || !std::isfinite(bid) || !std::isfinite(ask)) return false;
  std::lock_guard dl(deliver_mu_);
  Tick t;
  {
    std::lock_guard lk(mu_);
    std::size_t i = static_cast<std::size_t>(s - symbols_.all().data());
    State& st = states_[i];
    t = quoted(*s, s->round_price(bid), s->round_price(ask));
    t.volume = 1;
    t.ts = ts ? *ts : now_ms();
    st.mid = t.mid;
    st.quote = {t.bid, t.ask, t.ts};
    // Ticks of this step still waiting came from the old price: the walk
    // goes on from the injected one instead.
    auto from = pending_.begin() + static_cast<std::ptrdiff_t>(pending_pos_);
    pending_.erase(std::remove_if(from, pending_.end(), [&](const Tick& p) { return p.symbol_id == s->id; }),
                   pending_.end());
  }
  deliver({t}, std::nullopt);
  return true;
}

std::optional<Quote> PriceFeed::quote(std::int64_t symbol_id) const {
  const SymbolSpec* s = symbols_.by_id(symbol_id);
  if (!s) return std::nullopt;
  std::lock_guard lk(mu_);
  return states_[static_cast<std::size_t>(s - symbols_.all().data())].quote;
}

std::optional<Quote> PriceFeed::quote(const std::string& code) const {
  const SymbolSpec* s = symbols_.by_code(code);
  if (!s) return std::nullopt;
  return quote(s->id);
}

void PriceFeed::set_paused(bool paused) {
  std::lock_guard lk(mu_);
  paused_ = paused;
  // pending_end_ stays, so the current step still ends and its step listeners are called.
  if (paused) pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(pending_pos_), pending_.end());
}

bool PriceFeed::paused() const {
  std::lock_guard lk(mu_);
  return paused_;
}

void PriceFeed::start() {
  if (running_.exchange(true)) return;
  thread_ = std::thread([this] {
    while (running_) {
      advance_to(now_ms());
      std::unique_lock lk(wake_mu_);
      // Ticks go out at their own times, not in bursts per step.
      wake_.wait_for(lk, std::chrono::milliseconds(2), [this] { return !running_; });
    }
  });
}

// Not to be called from a listener in live mode: it would join the thread it runs on.
void PriceFeed::stop() {
  if (!running_.exchange(false)) return;
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

}  // namespace ts::engine
