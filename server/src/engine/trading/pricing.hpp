// Effective prices of an account: the liquidity-provider quote widened by the
// account spread, exactly as the terminal's market-data store computes them,
// so that what the trader sees is what an order fills at.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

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

// The mid price of the pair quoting `base` in `quote` ("USD", "JPY": USDJPY);
// none when no such pair is traded or it has no price yet.
using PairMid = std::function<std::optional<double>(const std::string& base, const std::string& quote)>;

// What one unit of `from` is worth in `to`: 1 for the same currency, else the
// pair FROM/TO, the inverse of TO/FROM, or the way through USD (a GBP amount
// in JPY takes GBPUSD and USDJPY). None when no pair leads there; callers
// then refuse what needs the figure rather than guess it.
std::optional<double> conversion_rate(const std::string& from, const std::string& to, const PairMid& mid);

// The pairs that rule may read, in the order it tries them.
enum RatePair : int { kFromTo, kToFrom, kFromUsd, kUsdFrom, kUsdTo, kToUsd, kRatePairs };
// The pair's base and quote currencies.
std::pair<std::string, std::string> rate_pair(RatePair p, const std::string& from, const std::string& to);

// The same rule with the mids given by pair: mid(RatePair) -> optional<double>,
// for a caller that has found the pairs beforehand.
template <class Mid>
std::optional<double> conversion_rate_by(const std::string& from, const std::string& to, Mid&& mid) {
  auto direct = [&](bool same, RatePair there, RatePair back) -> std::optional<double> {
    if (same) return 1.0;
    if (auto m = mid(there); m && *m > 0) return *m;
    if (auto m = mid(back); m && *m > 0) return 1 / *m;
    return std::nullopt;
  };
  if (from.empty() || to.empty()) return std::nullopt;
  if (auto r = direct(from == to, kFromTo, kToFrom)) return r;
  auto a = direct(from == "USD", kFromUsd, kUsdFrom);
  if (!a) return std::nullopt;
  auto b = direct(to == "USD", kUsdTo, kToUsd);
  if (!b) return std::nullopt;
  return *a * *b;
}

}  // namespace ts::trading
