// Effective prices of an account: the liquidity-provider quote widened by the
// account spread, exactly as the terminal's market-data store computes them,
// so that what the trader sees is what an order fills at.
#pragma once

#include <optional>
#include <string>

#include "engine/trading/types.hpp"

namespace ts::trading {

struct EffectivePrices {
  double bid = 0;
  double ask = 0;
  double mid() const { return (bid + ask) / 2; }
  bool valid() const { return bid > 0 && ask > 0; }
};

double pip_value(const std::string& code);  // 0.01 for JPY pairs, else 0.0001

EffectivePrices effective_prices(const Tick& t, const std::optional<SpreadSetting>& account);

// Whether two accounts with these spreads see a symbol at the same prices.
bool same_spread(const std::optional<SpreadSetting>& a, const std::optional<SpreadSetting>& b);

}  // namespace ts::trading
