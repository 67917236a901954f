#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/feed.hpp"
#include "engine/symbols.hpp"
#include "base/json.hpp"

namespace ts::engine {

inline constexpr std::array<std::string_view, 8> kTimeframes{"1m", "5m", "15m", "30m", "1h", "4h", "1d", "1w"};
std::optional<std::size_t> timeframe_index(std::string_view tf);
std::int64_t timeframe_ms(std::size_t index);
// Open time of the bar holding `ts`; weeks start on Monday 00:00 UTC.
std::int64_t bar_open(std::int64_t ts, std::size_t tf_index);

struct Bar {
  std::int64_t ts = 0;  // open time, epoch ms
  double o = 0, h = 0, l = 0, c = 0, v = 0;
  std::string push_text(bool closed) const;  // OhlcBar {ts, o, h, l, c, v, ver} as JSON text
  json raw_json() const;              // snapshot candle {timestamp, open, high, low, close, volume}
};

// Candles of every symbol and timeframe, built from the feed's ticks (mid
// price) on top of a generated history that ends where the feed starts.
class CandleBook {
 public:
  // `tf` indexes kTimeframes; `closed` is true once per bar, when its period is over (ohlc-final).
  using BarListener = std::function<void(const SymbolSpec&, std::size_t tf, const Bar&, bool closed)>;

  CandleBook(const SymbolCatalog& symbols, std::uint64_t seed, std::int64_t start_ms);

  void set_listener(BarListener fn) { listener_ = std::move(fn); }
  void on_tick(const trading::Tick& t);
  void on_time(std::int64_t now_ms);  // closes bars whose period has ended

  struct Page {
    std::vector<Bar> bars;  // ascending
    bool has_more = false;  // older closed bars exist
  };
  // The newest `limit` closed bars opening before `before` (all when absent).
  // Nothing for an unknown symbol.
  std::optional<Page> snapshot(std::int64_t symbol_id, std::size_t tf_index, std::size_t limit,
                               std::optional<std::int64_t> before);
  std::optional<Bar> forming(std::int64_t symbol_id, std::size_t tf_index);

  void reset(std::int64_t start_ms);

  // Bars of generated history per timeframe.
  static std::size_t history_length(std::size_t tf_index);

 private:
  struct Series {
    bool generated = false;
    std::vector<Bar> history;
    std::vector<Bar> closed;  // built from ticks since start
    std::optional<Bar> forming;
  };
  Series& series(std::size_t symbol_index, std::size_t tf);
  void generate(const SymbolSpec& s, std::size_t tf, Series& out);

  const SymbolCatalog& symbols_;
  std::uint64_t seed_;
  std::int64_t start_ms_;
  std::mutex mu_;
  std::vector<std::array<Series, kTimeframes.size()>> series_;
  BarListener listener_;
};

}  // namespace ts::engine
