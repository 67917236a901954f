#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.hpp"

namespace ts::engine {

struct SymbolSpec {
  std::int64_t id = 0;
  std::string code;          // "EURUSD"
  std::string display_name;  // "EUR/USD"
  std::string description;
  std::string group_path;    // "Forex/Majors"
  int digits = 5;            // price decimals
  double tick_size = 0.00001;
  double contract_size = 100000;
  double volume_min = 0.01, volume_max = 100, volume_step = 0.01;  // lots
  std::string base_currency, quote_currency;
  bool is_default = false;  // a default favourite every account has and cannot remove

  // Feed parameters.
  double start_price = 1;
  double volatility = 0.0001;  // relative standard deviation per sqrt(second)
  double tick_rate = 2;        // mean ticks per second
  double lp_spread = 1;        // typical liquidity-provider spread, in ticks

  double point_value() const { return tick_size * contract_size; }  // quote currency per tick per lot
  // Rounds a price to the symbol's tick grid.
  double round_price(double p) const;
  // SymbolRecord as the REST routes send it.
  json to_json() const;
  // SymbolSearchItem (camel-case) without the per-account flags.
  json search_item() const;
};

// The instrument universe: ids and codes are stable across runs.
class SymbolCatalog {
 public:
  // The built-in universe (about 30 instruments); with `count` above that,
  // synthetic instruments SYM031.. are added for load runs; below, it is cut.
  explicit SymbolCatalog(std::size_t count = 0);

  const std::vector<SymbolSpec>& all() const { return symbols_; }
  const SymbolSpec* by_id(std::int64_t id) const;
  const SymbolSpec* by_code(const std::string& code) const;  // exact code
  std::size_t size() const { return symbols_.size(); }

 private:
  std::vector<SymbolSpec> symbols_;
  std::unordered_map<std::int64_t, std::size_t> by_id_;
  std::unordered_map<std::string, std::size_t> by_code_;
};

}  // namespace ts::engine
