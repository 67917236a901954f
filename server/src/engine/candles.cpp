/*
 * Folds each tick's mid into open, high, low, close and volume bars of eight timeframes at once,
 * and serves them behind a generated past. A bar whose period is over moves to the closed list at
 * the next tick or the next timer call, whichever comes first. The past of a series is built at
 * its first snapshot, so one nobody asks for costs nothing. One mutex guards every series.
 */
#include "engine/candles.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace ts::engine {

namespace {
constexpr std::int64_t kMinute = 60'000;
constexpr std::array<std::int64_t, 8> kTfMs{kMinute,          5 * kMinute,      15 * kMinute,      30 * kMinute,
                                            60 * kMinute,     240 * kMinute,    1440 * kMinute,    10080 * kMinute};
constexpr std::array<std::size_t, 8> kHistory{10080, 8640, 5760, 4320, 4380, 3000, 3000, 800};
constexpr std::int64_t kMondayOffset = 4 * 1440 * kMinute;  // 1970-01-05 was a Monday

// Rounds towards minus infinity for a positive b, where plain division rounds towards zero: -1
// over 60000 gives -1, not 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

std::optional<std::size_t> timeframe_index(std::string_view tf) {
  for (std::size_t i = 0; i < kTimeframes.size(); ++i)
    if (kTimeframes[i] == tf) return i;
  return std::nullopt;
}

std::int64_t timeframe_ms(std::size_t i) { return kTfMs.at(i); }

std::int64_t bar_open(std::int64_t ts, std::size_t tf) {
  std::int64_t len = kTfMs.at(tf);
  // Only weeks need a shift, as the epoch fell on a Thursday. For ts 0 the week number is -1,
  // which gives -259200000, Monday 1969-12-29.
  std::int64_t off = tf == 7 ? kMondayOffset : 0;
  return floor_div(ts - off, len) * len + off;
}

std::size_t CandleBook::history_length(std::size_t tf) { return kHistory.at(tf); }

std::string Bar::push_text(bool closed) const {
  // Members in the order a json object keeps them (by name).
  return TextMembers(128)("c", c)("h", h)("l", l)("o", o)("ts", ts)("v", v)("ver", closed ? 1 : 0).take();
}

json Bar::raw_json() const {
  return json{{"timestamp", ts}, {"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}};
}

CandleBook::CandleBook(const SymbolCatalog& symbols, std::uint64_t seed, std::int64_t start_ms)
    : symbols_(symbols), seed_(seed), start_ms_(start_ms), series_(symbols.size()) {}

// Generated history goes too, so the next snapshot builds it again to end at the new start.
void CandleBook::reset(std::int64_t start_ms) {
  std::lock_guard lk(mu_);
  start_ms_ = start_ms;
  series_.assign(symbols_.size(), {});
}

CandleBook::Series& CandleBook::series(std::size_t si, std::size_t tf) { return series_[si][tf]; }

void CandleBook::generate(const SymbolSpec& s, std::size_t tf, Series& out) {
  std::size_t n = kHistory[tf];
  std::int64_t len = kTfMs[tf];
  // The last generated bar is the one before the start's own: for a start of 150000, one-minute
  // history ends with the bar opening at 60000.
  std::int64_t last_open = bar_open(start_ms_, tf) - len;
  // Seeded by symbol and timeframe, so a series comes out the same whichever is asked for first.
  // The order of the draws below is part of that result.
  std::mt19937_64 rng(mix_seed(mix_seed(seed_, static_cast<std::uint64_t>(s.id)), 1000 + tf));
  std::normal_distribution<double> z(0, 1);
  std::uniform_real_distribution<double> u(0, 1);
  double sigma = s.volatility * std::sqrt(static_cast<double>(len) / 1000.0);
  double x0 = std::log(s.start_price);
  double close = s.start_price;
  out.history.assign(n, {});
  // Walk backwards: each bar closes where the next one opens.
  for (std::size_t k = n; k-- > 0;) {
    Bar b;
    b.ts = last_open - static_cast<std::int64_t>(n - 1 - k) * len;
    double xc = std::log(close);
    // A random step plus 1% of the log distance back to the start price, which keeps a long walk
    // from drifting far away.
    double xo = xc + sigma * z(rng) + 0.01 * (x0 - xc);
    b.c = s.round_price(close);
    b.o = s.round_price(std::exp(xo));
    double wick_up = std::fabs(z(rng)) * sigma * 0.5, wick_dn = std::fabs(z(rng)) * sigma * 0.5;
    b.h = s.round_price(std::max(b.o, b.c) * (1 + wick_up));
    b.l = s.round_price(std::min(b.o, b.c) * (1 - wick_dn));
    b.h = std::max({b.h, b.o, b.c});
    b.l = std::min({b.l, b.o, b.c});
    b.v = std::round(s.tick_rate * static_cast<double>(len) / 1000.0 * (0.5 + u(rng)) * 5);
    out.history[k] = b;
    // Carried on unrounded, so rounding errors don't build up over thousands of bars.
    close = std::exp(xo);
  }
  out.generated = true;
}

void CandleBook::on_tick(const trading::Tick& t) {
  const SymbolSpec* s = symbols_.by_id(t.symbol_id);
  if (!s) return;
  // The symbol's position in the catalogue is its index in series_, which relies on by_id pointing
  // into all().
  std::size_t si = static_cast<std::size_t>(s - symbols_.all().data());
  double price = s->round_price(t.mid);
  struct Event {
    std::size_t tf;
    Bar bar;
    bool closed;
  };
  std::array<Event, 2 * kTimeframes.size()> events;  // a close and the forming bar per timeframe
  std::size_t n = 0;
  {
    std::lock_guard lk(mu_);
    for (std::size_t tf = 0; tf < kTimeframes.size(); ++tf) {
      Series& ser = series(si, tf);
      // A forming bar opens on its timeframe's grid, so the tick is past it exactly when it reaches the next open.
      if (ser.forming && t.ts >= ser.forming->ts + kTfMs[tf]) {
        ser.closed.push_back(*ser.forming);
        events[n++] = {tf, *ser.forming, true};
        ser.forming.reset();
      }
      if (!ser.forming) {
        Bar b;
        // A tick stamped before the start goes into the start's bar, so bars built from ticks
        // never overlap the generated ones.
        b.ts = std::max(bar_open(t.ts, tf), bar_open(start_ms_, tf));
        b.o = b.h = b.l = b.c = price;
        b.v = t.volume;
        ser.forming = b;
      } else {
        Bar& b = *ser.forming;
        b.h = std::max(b.h, price);
        b.l = std::min(b.l, price);
        b.c = price;
        b.v += t.volume;
      }
      events[n++] = {tf, *ser.forming, false};
    }
  }
  // Called after the lock is released: a listener that asks for a snapshot would otherwise
  // deadlock on mu_. A close is reported before the bar that follows it.
  if (listener_)
    for (std::size_t i = 0; i < n; ++i) listener_(*s, events[i].tf, events[i].bar, events[i].closed);
}

// Closes bars of symbols that have gone quiet. It opens none, so a period without ticks leaves a
// gap.
void CandleBook::on_time(std::int64_t now) {
  std::vector<std::tuple<const SymbolSpec*, std::size_t, Bar>> events;
  {
    std::lock_guard lk(mu_);
    for (std::size_t si = 0; si < series_.size(); ++si) {
      for (std::size_t tf = 0; tf < kTimeframes.size(); ++tf) {
        Series& ser = series(si, tf);
        if (ser.forming && now >= ser.forming->ts + kTfMs[tf]) {
          ser.closed.push_back(*ser.forming);
          events.emplace_back(&symbols_.all()[si], tf, *ser.forming);
          ser.forming.reset();
        }
      }
    }
  }
  if (listener_)
    for (auto& [s, tf, b] : events) listener_(*s, tf, b, true);
}

std::optional<CandleBook::Page> CandleBook::snapshot(std::int64_t symbol_id, std::size_t tf, std::size_t limit,
                                                     std::optional<std::int64_t> before) {
  const SymbolSpec* s = symbols_.by_id(symbol_id);
  if (!s || tf >= kTimeframes.size()) return std::nullopt;
  std::size_t si = static_cast<std::size_t>(s - symbols_.all().data());
  std::lock_guard lk(mu_);
  Series& ser = series(si, tf);
  if (!ser.generated) generate(*s, tf, ser);
  // history and closed are each ascending and history ends before closed begins.
  std::int64_t cut = before.value_or(INT64_MAX);
  auto cmp = [](const Bar& b, std::int64_t v) { return b.ts < v; };
  std::size_t nh = static_cast<std::size_t>(std::lower_bound(ser.history.begin(), ser.history.end(), cut, cmp) -
                                            ser.history.begin());
  std::size_t nc = static_cast<std::size_t>(std::lower_bound(ser.closed.begin(), ser.closed.end(), cut, cmp) -
                                            ser.closed.begin());
  std::size_t total = nh + nc;
  std::size_t take = std::min(limit, total);
  // With 800 history bars, 3 closed ones and a limit of 5, first is 798: two bars come from
  // history, then all three closed.
  std::size_t first = total - take;
  Page p;
  p.bars.reserve(take);
  for (std::size_t i = first; i < total; ++i) p.bars.push_back(i < nh ? ser.history[i] : ser.closed[i - nh]);
  p.has_more = first > 0;
  return p;
}

// Also empty between a bar's close by the timer and the next tick.
std::optional<Bar> CandleBook::forming(std::int64_t symbol_id, std::size_t tf) {
  const SymbolSpec* s = symbols_.by_id(symbol_id);
  if (!s || tf >= kTimeframes.size()) return std::nullopt;
  std::lock_guard lk(mu_);
  return series(static_cast<std::size_t>(s - symbols_.all().data()), tf).forming;
}

}  // namespace ts::engine
