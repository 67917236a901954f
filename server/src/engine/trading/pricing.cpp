/*
 * Works out the bid and ask an account sees from a tick and its spread setting, and names the
 * currency pairs a conversion tries. The conversion rule itself is the template
 * conversion_rate_by, which asks for a mid only when it needs it.
 */
#include "engine/trading/pricing.hpp"

namespace ts::trading {

double pip_value(const std::string& code) { return code.find("JPY") != std::string::npos ? 0.01 : 0.0001; }

bool same_spread(const std::optional<SpreadSetting>& a, const std::optional<SpreadSetting>& b) {
  if (!a || !b) return !a && !b;
  return a->points == b->points && a->balance == b->balance;
}

EffectivePrices effective_prices(const Tick& t, const std::optional<SpreadSetting>& account) {
  const double pip = pip_value(t.code);
  const double S = account ? account->points : 0;
  const double N = account ? account->balance : 0.5;
  if (t.bid > 0 && t.ask > 0) {
    if (S > 0) return {t.bid - S * pip * N, t.ask + S * pip * (1 - N)};
    return {t.bid, t.ask};
  }
  // Without both sides, the tick's and account's spreads add up around the mid.
  const double E = t.spread + S;
  const double B = S > 0 ? N : t.spread_balance;
  if (E > 0) return {t.mid - E * pip * B, t.mid + E * pip * (1 - B)};
  return {t.mid, t.mid};
}

std::pair<std::string, std::string> rate_pair(RatePair p, const std::string& from, const std::string& to) {
  switch (p) {
    case kFromTo: return {from, to};
    case kToFrom: return {to, from};
    case kFromUsd: return {from, "USD"};
    case kUsdFrom: return {"USD", from};
    case kUsdTo: return {"USD", to};
    default: return {to, "USD"};
  }
}

std::optional<double> conversion_rate(const std::string& from, const std::string& to, const PairMid& mid) {
  return conversion_rate_by(from, to, [&](RatePair p) {
    const auto [base, quote] = rate_pair(p, from, to);
    return mid(base, quote);
  });
}

}  // namespace ts::trading
