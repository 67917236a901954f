/*
 * Tests the trading engine's pricing helpers, order and position rules, push streams and storage,
 * largely with tables of cases. The helper tests call free functions and compare numbers or exact
 * text. The engine tests send in ticks and requests, then check the returned JSON, the status of a
 * thrown EngineError and the pushes the sink recorded. Timed behaviour is driven by hand, with
 * advance followed by pump. Cases in one test share an engine, so many of them set the quote again
 * and clear the sink before they act.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/db.hpp"
#include "engine/trading/pricing.hpp"
#include "engine_fixture.hpp"

using namespace enginetest;
using ts::trading::EngineError;

namespace {

// Turns a call's outcome into one number, so that a refusal can be checked in a single line. A
// normal return counts as 200, and only EngineError is translated; another exception passes
// through and fails the test.
int status_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const EngineError& e) {
    return e.status;
  }
  return 200;
}

// GoogleTest builds a new object of this type for each TEST_F, so balances, open positions and
// recorded pushes carry over between the cases of one test but not from one test to the next.
struct Trading : ::testing::Test, EngineTest {};

}  // namespace

// The terminal's unit tests read the same table: both sides price alike.
TEST(EffectivePrices, FollowTheTableTheTerminalSharesToo) {
  std::ifstream in(TS_TEST_CASES_DIR "/effective_prices.json");
  ASSERT_TRUE(in) << TS_TEST_CASES_DIR "/effective_prices.json";
  const json table = json::parse(in);
  // With an empty list the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(table.at("cases").empty());
  for (const json& c : table.at("cases")) {
    const json& tk = c.at("tick");
    ts::trading::Tick t;
    t.code = c.at("code");
    // Fields left out of the table fall back to zero, except the spread balance, which falls back
    // to an even 0.5. A case therefore lists just the fields it is about.
    t.bid = tk.value("bid", 0.0);
    t.ask = tk.value("ask", 0.0);
    t.mid = tk.value("mid", 0.0);
    t.spread = tk.value("spread", 0.0);
    t.spread_balance = tk.value("spreadBalance", 0.5);
    // Stays empty when the case's account is null. That is a different input from a setting of
    // zero points, and effective_prices receives it as such.
    std::optional<ts::trading::SpreadSetting> spread;
    if (const json& a = c.at("account"); !a.is_null())
      spread = ts::trading::SpreadSetting{a.at("spread_real_points"), a.value("spread_balance", 0.5)};
    const auto px = ts::trading::effective_prices(t, spread);
    EXPECT_NEAR(px.bid, c.at("bid").get<double>(), 1e-9) << c.at("name");
    EXPECT_NEAR(px.ask, c.at("ask").get<double>(), 1e-9) << c.at("name");
  }
}

TEST(ConversionRate, DirectInverseThroughUsdOrNone) {
  const std::map<std::string, double> mids = {{"EURUSD", 1.10}, {"USDJPY", 150.0}, {"GBPUSD", 1.25}, {"EURGBP", 0.88}};
  // Stands in for the engine's quotes. It answers just for the exact pair asked for, so
  // conversion_rate has to try the inverted pair and the way through USD by itself: GBP to JPY
  // finds neither GBPJPY nor JPYGBP and must combine 1.25 and 150 into 187.5.
  const ts::trading::PairMid mid = [&](const std::string& base, const std::string& quote) -> std::optional<double> {
    auto it = mids.find(base + quote);
    if (it == mids.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* from;
    const char* to;
    std::optional<double> rate;
  } cases[] = {
      {"USD", "USD", 1.0},
      {"EUR", "USD", 1.10},           // the pair as quoted
      {"JPY", "USD", 1 / 150.0},      // the pair inverted
      {"GBP", "EUR", 1 / 0.88},       // a quoted cross, inverted
      {"GBP", "JPY", 1.25 * 150.0},   // through USD
      {"JPY", "EUR", 1 / 150.0 / 1.10},
      {"CHF", "USD", std::nullopt},   // no pair at all
      {"JPY", "CHF", std::nullopt},   // half a way is no way
      {"", "USD", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = ts::trading::conversion_rate(c.from, c.to, mid);
    // Checks presence before value, and stops the test on a mismatch, because the next line reads
    // both optionals and reading an empty one is undefined.
    ASSERT_EQ(r.has_value(), c.rate.has_value()) << c.from << " -> " << c.to;
    if (r) EXPECT_NEAR(*r, *c.rate, 1e-12) << c.from << " -> " << c.to;
  }
}

// A price's text is its value rounded to the digits, without trailing zeros:
// what printing the exact decimal of the rounded double gives.
TEST(DecimalText, RoundsAndTrimsAsTheExactDecimal) {
  struct Case {
    double v;
    int digits;
    const char* text;
  } cases[] = {
      {1.101200004, 5, "1.1012"}, {150.0, 3, "150"},   {-0.5, 1, "-0.5"},   {0.1 + 0.2, 10, "0.3"},
      {-1e-12, 10, "0"},          {0.000042, 6, "0.000042"}, {2.5, 0, "3"},  {123456.789, 2, "123456.79"},
      {1e20, 2, "100000000000000000000"}, {-7.0000001, 8, "-7.0000001"},
  };
  for (const auto& c : cases) EXPECT_EQ(ts::trading::decimal_text(c.v, c.digits), c.text) << c.v << " " << c.digits;
  // Over magnitudes and digits, as printf writes the rounded value.
  std::mt19937_64 rng(7);
  // The fixed seed lets a failing run be repeated with the same numbers.
  for (int i = 0; i < 20000; ++i) {
    const int digits = static_cast<int>(rng() % 13);
    // An integer below 2^30 is scaled by 2^-40 to 2^19, so the values run from tiny fractions to
    // just under 2^49, about 5.6e14, in both signs.
    const double v = std::ldexp(static_cast<double>(rng() % (1u << 30)), static_cast<int>(rng() % 60) - 40) *
                     (rng() % 2 ? 1 : -1);
    // The value is rounded before printf sees it, since printf settles exact ties to the even
    // digit: 2.5 at 0 digits would print as 2, while the table above expects 3. After round_to,
    // printf has no tie left to decide.
    const double r = ts::trading::round_to(v, digits);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", digits, r);
    std::string want = buf;
    // Zeros may be trimmed only behind a decimal point. At 0 digits 150 prints as "150", and
    // trimming that would turn it into "15".
    if (want.find('.') != std::string::npos) {
      while (want.back() == '0') want.pop_back();
      if (want.back() == '.') want.pop_back();
    }
    // A small negative value rounds to minus zero, which prints as "-0.00" and trims to "-0". The
    // expected text for zero has no sign, as in the -1e-12 case above.
    if (want == "-0") want = "0";
    ASSERT_EQ(ts::trading::decimal_text(v, digits), want) << v << " " << digits;
  }
}

// A rounded figure is written as the JSON printer writes the rounded value:
// the same text, or the shorter one where the printer's digits run past the
// shortest, which reads back as the same number.
TEST(AppendRounded, WritesTheRoundedValueAsTheJsonPrinterDoes) {
  // Unlike decimal_text, these texts keep the marks of a JSON floating-point number: a whole value
  // ends in ".0", and very small or large ones use an exponent. -0.004 at 2 digits becomes "0.0",
  // with the sign dropped.
  struct Case {
    double v;
    int digits;
    const char* text;
  } cases[] = {
      {1.100004, 5, "1.1"},  {150.0004, 3, "150.0"}, {-0.004, 2, "0.0"},      {0.00001, 5, "1e-05"},
      {0.0001, 4, "0.0001"}, {-2.5, 0, "-3.0"},      {1234567.891, 2, "1234567.89"}, {2e15, 2, "2e+15"},
  };
  for (const auto& c : cases) {
    std::string out;
    ts::trading::append_rounded(out, c.v, c.digits);
    EXPECT_EQ(out, c.text) << c.v << " " << c.digits;
  }
  std::mt19937_64 rng(5);
  for (int i = 0; i < 200000; ++i) {
    const int digits = static_cast<int>(rng() % 13);
    // Integers below 2^52 scaled by 2^-70 to 2^9 reach about 2.3e18, so the draw also covers
    // magnitudes above 1e15, where the scaled-integer layout used further down no longer applies.
    const double v = std::ldexp(static_cast<double>(rng() % (1ull << 52)), static_cast<int>(rng() % 80) - 70) *
                     (rng() % 2 ? 1 : -1);
    const double r = ts::trading::round_to(v, digits);
    std::string want, got;
    ts::append_json_number(want, r);
    ts::trading::append_rounded(got, v, digits);
    if (got == want) continue;
    // A differing text passes only if it is strictly shorter and, by the next check, reads back as
    // exactly the same double. A text that is longer, or equally long but different, is a failure.
    ASSERT_LT(got.size(), want.size()) << v << " " << digits << ": " << got << " for " << want;
    ASSERT_EQ(std::strtod(got.c_str(), nullptr), r) << v << " " << digits << ": " << got;
  }
}

namespace {
// The rounded figure's text as it was written through the JSON printer's own
// layout: the P&L stream's bytes must not change with the writer.
std::string rounded_by_printer_layout(double v, int digits) {
  // Indexed by the digit count, so it holds the powers for 0 to 12 digits and must not be read
  // outside that range.
  static constexpr double kPow[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  std::string out;
  // A digit count outside the table gives NaN instead of an index out of bounds. NaN fails every
  // comparison, so the negated test below sends it to the plain printer together with infinities
  // and values of 1e15 or more. Writing that test as "scaled >= 1e15" would let NaN through to
  // llround.
  const double scaled = digits >= 0 && digits <= 12 ? v * kPow[digits] : NAN;
  if (!(std::fabs(scaled) < 1e15)) {
    ts::append_json_number(out, ts::trading::round_to(v, digits));
    return out;
  }
  // Works on the value as an integer count of its last digit, with halves going away from zero.
  // 1.100004 at 5 digits scales to 110000.4 and gives 110000; -2.5 at 0 digits gives -3.
  int64_t k = std::llround(scaled);
  // Zero has to leave here: the loop that strips trailing zeros would never end on it, because 0 %
  // 10 is always 0. Returning early also means that a small negative value is written without a
  // sign.
  if (k == 0) return "0.0";
  char buf[48];
  char* p = buf;
  // The sign goes into the buffer first and k is made positive, because format_buffer lays out
  // bare digits.
  if (k < 0) *p++ = '-', k = -k;
  // Each zero stripped from k raises the exponent by one, so k times ten to the exponent stays the
  // same number. 110000 with exponent -5 becomes 11 with exponent -1, which is written as "1.1".
  int exponent = -digits;
  while (k % 10 == 0) k /= 10, ++exponent;
  char* const first = p;
  // to_chars adds no terminator, so the length comes from the end pointer it returns.
  const int len = static_cast<int>(std::to_chars(first, buf + sizeof buf, k).ptr - first);
  // The text is laid out in place behind the sign, and the append starts at buf so that the sign
  // is included. The limits -4 and 15 choose between fixed and exponent form: 0.0001 stays fixed,
  // while a single digit with exponent -5 falls on the lower limit and becomes "1e-05".
  out.append(buf, nlohmann::detail::dtoa_impl::format_buffer(first, len, exponent, -4, 15));
  return out;
}
}  // namespace

// Every layout the printer uses (whole, fixed, leading zeros, exponent), every
// digit count, signs, halves, the edges of the exact range and past it.
TEST(AppendRounded, WritesWhatThePrintersLayoutWrites) {
  // 0.49999999999999994 is the largest double below one half. Rounding by adding 0.5 and cutting
  // off would turn it into 1, because the sum itself rounds up. 999999999999999 and 1e15 lie on
  // either side of the reference's limit for scaled integers.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.49999999999999994, 1e-300, -1e-300, 1e300,
                                NAN, INFINITY, -INFINITY, 999999999999999.0, 1e15, -1e15, 99999.999995, 0.000005,
                                0.00005, 0.0005, 0.005, 123456789012345.0, 1.0000000000005, 1e-5, 1e-4, 1e-13};
  std::mt19937_64 rng(11);
  // Decimals of 1 to 15 significant digits at every scale a digit count reaches, a hair either side.
  for (int i = 0; i < 100000; ++i) {
    const int sig = 1 + static_cast<int>(rng() % 15);
    // At most 15 decimal digits, so k is below 1e15 and is held exactly by a double. The only
    // inexact step in building the value is the scaling on the next line.
    const double k = static_cast<double>(rng() % static_cast<uint64_t>(std::pow(10.0, sig)));
    const double v = k * std::pow(10.0, -static_cast<int>(rng() % 20)) * (rng() % 2 ? 1 : -1);
    values.push_back(v);
    // One step up or down can move a value across the halfway point between two roundings, so the
    // neighbours catch a writer that rounds a slightly different product than the reference does.
    values.push_back(std::nextafter(v, INFINITY));
    values.push_back(std::nextafter(v, -INFINITY));
  }
  // Anything a double holds, from tiny to huge.
  for (int i = 0; i < 50000; ++i)
    values.push_back(std::ldexp(static_cast<double>(rng() % (1ull << 53)), static_cast<int>(rng() % 120) - 100) *
                     (rng() % 2 ? 1 : -1));
  // Runs from -1 to 13 digits, one beyond each end of the supported 0 to 12, so that the fallback
  // is compared as well. With about 350,000 values this makes over five million comparisons. They
  // compare text, which also works for NaN, a value that is not equal to itself.
  for (double v : values)
    for (int digits = -1; digits <= 13; ++digits) {
      std::string got;
      ts::trading::append_rounded(got, v, digits);
      ASSERT_EQ(got, rounded_by_printer_layout(v, digits)) << v << " to " << digits << " digits";
    }
}

// Margin and profit are in the account's currency whatever the symbol's quote currency.
TEST_F(Trading, MarginAndProfitAreConvertedIntoTheAccountCurrency) {
  market.symbols[4] = {4, "EURGBP", "Euro vs Pound", 5, 100000, 0.01, 100, 0.01, "EUR", "GBP"};
  // Account 8 is kept in euros and account 7 in dollars, so the same symbols need different
  // conversions depending on who trades them.
  market.accounts[8].currency = "EUR";
  eng.on_tick(tick("GBPUSD", 1.24995, 1.25005));  // GBP at 1.25 USD
  struct Case {
    const char* name;
    int64_t account, symbol;
    const char* code;
    double bid, ask;        // the symbol's quote at the fill
    double bid2, ask2;      // and after it
    double margin, profit;  // in the account's currency
  } cases[] = {
      // 0.2 lot bought at 150.010: 20000 USD of notional at 1:100; 1 yen up is 20000 JPY.
      {"USDJPY in USD", 7, 2, "USDJPY", 150.000, 150.010, 151.010, 151.020, 20000 * 150.010 / 100 / 151.015, 20000 / 151.015},
      {"EURGBP in USD through GBPUSD", 7, 4, "EURGBP", 0.87995, 0.88005, 0.88105, 0.88115, 20000 * 0.88005 / 100 * 1.25, 20 * 1.25},
      {"EURUSD in EUR", 8, 1, "EURUSD", 1.09995, 1.10005, 1.10105, 1.10115, 20000 * 1.10005 / 100 / 1.1011, 20 / 1.1011},
      {"USDJPY in EUR through USD", 8, 2, "USDJPY", 150.000, 150.010, 151.010, 151.020,
       20000 * 150.010 / 100 / 151.015 / 1.101, 20000 / 151.015 / 1.101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sets the euro rate back, because the previous case left it at a mid of 1.1010 or 1.1011 and
    // the fill should start from the same market each time.
    eng.on_tick(tick("EURUSD", 1.09995, 1.10005));
    eng.on_tick(tick(c.code, c.bid, c.ask));
    // The account keeps the profit of earlier cases, so equity and balance are checked against
    // this starting figure and not against a constant.
    const double balance = eng.account_metrics(c.account)["balance"];
    auto r = json::parse(eng.place_order(c.account, {{"symbol_id", c.symbol}, {"side", 0}, {"type", 0}, {"qty", 0.2}}));
    const int64_t id = r["position"]["id"];
    // For EURUSD the symbol's own quote is also the conversion rate, so one tick moves both. The
    // other symbols need a separate EURUSD tick for the rate.
    if (std::string(c.code) == "EURUSD") eng.on_tick(tick("EURUSD", c.bid2, c.ask2));
    else {
      eng.on_tick(tick("EURUSD", 1.10095, 1.10105));  // the rate moves before the symbol does
      eng.on_tick(tick(c.code, c.bid2, c.ask2));
    }
    auto m = eng.account_metrics(c.account);
    // Margin keeps the fill price but is converted at the current mid. For USDJPY in dollars,
    // 20000 * 150.010 / 100 is 30002 yen, and dividing by the later mid of 151.015 gives about
    // 198.67 dollars.
    EXPECT_NEAR(m["margin"].get<double>(), c.margin, 0.01);
    EXPECT_NEAR(eng.get_position(c.account, id)["unrealized_pnl"].get<double>(), c.profit, 0.01);
    EXPECT_NEAR(m["equity"].get<double>() - balance, c.profit, 0.01);
    auto closed = json::parse(eng.close_position(c.account, id, json::object()));
    EXPECT_NEAR(closed["realized_pnl"].get<double>(), c.profit, 0.01);
    EXPECT_NEAR(eng.account_metrics(c.account)["balance"].get<double>(), balance + c.profit, 0.011);
    EXPECT_DOUBLE_EQ(eng.account_metrics(c.account)["margin"].get<double>(), 0.0);
  }
}

TEST_F(Trading, AnOrderWhoseMarginNoRateCanValueIsRefused) {
  market.symbols[5] = {5, "EURCHF", "Euro vs Franc", 5, 100000, 0.01, 100, 0.01, "EUR", "CHF"};  // no USD/CHF pair
  eng.on_tick(tick("EURCHF", 0.95000, 0.95010));
  try {
    // The limit lies below the ask of 0.95010, so the price itself is acceptable for a buy and the
    // refusal can be put down to the missing rate. The message is checked too, since other
    // refusals also use 422.
    eng.place_order(7, {{"symbol_id", 5}, {"side", 0}, {"type", 1}, {"qty", 0.1}, {"limit_price", "0.94000"}});
    // Reached only if the order was accepted; FAIL then leaves the test at once.
    FAIL() << "accepted";
  } catch (const EngineError& e) {
    EXPECT_EQ(e.status, 422);
    EXPECT_NE(std::string(e.what()).find("No exchange rate turns EURCHF prices into USD"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(eng.list_orders(7, {}).empty());
}

TEST_F(Trading, MarketOrdersFillAtTheAccountsEffectivePrices) {
  struct Case {
    double points, balance;
    int side;
    // A spread of 2 points with balance 0.5 moves each side by one point, 0.0001 here: the ask of
    // 1.10010 fills at 1.10020 and the bid of 1.10000 at 1.09990. With 4 points and balance 0.25
    // the bid's share is again one point, so the balance is the part taken from the bid.
    double fill;
  } cases[] = {
      {2, 0.5, ts::trading::kBuy, 1.10020},
      {2, 0.5, ts::trading::kSell, 1.09990},
      {0, 0.5, ts::trading::kBuy, 1.10010},
      {0, 0.5, ts::trading::kSell, 1.10000},
      {4, 0.25, ts::trading::kSell, 1.09990},
  };
  for (const auto& c : cases) {
    // The setting changes between orders with no tick in between, so each fill must use the
    // setting in force when its order is placed. Erasing the entry stands for an account with no
    // setting at all.
    if (c.points > 0) market.spreads[{7, "EURUSD"}] = {c.points, c.balance};
    else market.spreads.erase({7, "EURUSD"});
    auto r = market_order(c.side, 0.1);
    EXPECT_DOUBLE_EQ(r["fill_price"].get<double>(), c.fill) << c.points << " points, side " << c.side;
    EXPECT_DOUBLE_EQ(r["position"]["avg_price"].get<double>(), c.fill);
    EXPECT_EQ(r["status"], "filled");
  }
}

TEST_F(Trading, ProfitAndLossFollowsTheClosingSide) {
  struct Case {
    int side;
    double qty;
    double bid, ask;  // quote after the fill
    double pnl;
  } cases[] = {
      {ts::trading::kBuy, 0.1, 1.10050, 1.10060, 4.0},    // bought at 1.10010, marked at bid
      {ts::trading::kSell, 0.1, 1.09950, 1.09960, 4.0},   // sold at 1.10000, marked at ask
      {ts::trading::kBuy, 1.0, 1.09900, 1.09910, -110.0},
  };
  for (const auto& c : cases) {
    // Each case opens from the same quote, since the previous one left the market at its own
    // closing prices.
    eng.on_tick(tick("EURUSD", 1.10000, 1.10010));
    auto r = market_order(c.side, c.qty);
    eng.on_tick(tick("EURUSD", c.bid, c.ask));
    auto p = eng.get_position(7, r["position_id"]);
    // EXPECT_DOUBLE_EQ allows only four units in the last place, while a raw subtraction such as
    // 1.10050 - 1.10010 can leave a larger error. Changing how the engine rounds amounts can
    // therefore fail this check though the result looks the same when printed.
    EXPECT_DOUBLE_EQ(p["unrealized_pnl"].get<double>(), c.pnl);
    eng.close_position(7, r["position_id"], json::object());
  }
}

TEST_F(Trading, TenthOfALotGainsFiveDollarsOnFivePips) {
  eng.on_tick(tick("EURUSD", 1.09990, 1.10000));
  // A tenth of a lot is 10000 euros. Bought at the ask of 1.10000 and valued at the bid of
  // 1.10050, it gains 0.0005 * 10000 = 5 dollars, and closing adds that to the opening balance of
  // 10000.
  auto r = market_order(ts::trading::kBuy, 0.1);
  ASSERT_DOUBLE_EQ(r["fill_price"].get<double>(), 1.10000);
  eng.on_tick(tick("EURUSD", 1.10050, 1.10060));
  EXPECT_DOUBLE_EQ(eng.get_position(7, r["position_id"])["unrealized_pnl"].get<double>(), 5.0);
  auto closed = json::parse(eng.close_position(7, r["position_id"], json::object()));
  EXPECT_DOUBLE_EQ(closed["realized_pnl"].get<double>(), 5.0);
  EXPECT_DOUBLE_EQ(eng.account_metrics(7)["balance"].get<double>(), 10005.0);
}

TEST_F(Trading, DecimalsArriveAsTextOrNumberAndZeroProtectionMeansNone) {
  // The extra fields replace those the helper fills in, so the quantity arrives as the text
  // "0.10". A stop loss given as text and a take profit given as the number 0 are tried in the
  // same order.
  auto a = market_order(ts::trading::kBuy, 0.1, {{"qty", "0.10"}, {"stop_loss", "1.09"}, {"take_profit", 0}});
  auto pa = a["position"];
  EXPECT_DOUBLE_EQ(pa["qty"].get<double>(), 0.1);
  EXPECT_DOUBLE_EQ(pa["stop_loss"].get<double>(), 1.09);
  EXPECT_TRUE(pa["take_profit"].is_null());
  auto b = market_order(ts::trading::kBuy, 0.2, {{"stop_loss", nullptr}, {"take_profit", "0"}});
  EXPECT_TRUE(b["position"]["stop_loss"].is_null());
  EXPECT_TRUE(b["position"]["take_profit"].is_null());
  // Text that is not a number is refused as bad input instead of being read as zero.
  EXPECT_EQ(status_of([&] { market_order(ts::trading::kBuy, 0.1, {{"qty", "abc"}}); }), 422);
}

TEST_F(Trading, BadOrdersAreRefusedAndChangeNothing) {
  market.accounts[9] = {9, 50, 100, "USD"};
  struct Case {
    const char* name;
    json body;
    int64_t account;
    int status;
  } cases[] = {
      {"zero volume", {{"qty", 0}}, 7, 422},
      {"volume below the minimum", {{"qty", 0.001}}, 7, 422},
      {"volume off the step", {{"qty", 0.015}}, 7, 422},
      {"volume above the maximum", {{"qty", 101}}, 7, 422},
      {"unknown symbol", {{"symbol_id", 99}}, 7, 422},
      {"bad side", {{"side", 5}}, 7, 422},
      {"buy limit above the ask", {{"type", 1}, {"limit_price", "1.10100"}}, 7, 422},
      {"sell limit below the bid", {{"type", 1}, {"side", 1}, {"limit_price", 1.09}}, 7, 422},
      {"buy stop below the ask", {{"type", 2}, {"stop_price", 1.09}}, 7, 422},
      {"sell stop above the bid", {{"type", 2}, {"side", 1}, {"stop_price", 1.2}}, 7, 422},
      {"limit without a price", {{"type", 1}}, 7, 422},
      {"stop loss above a buy's price", {{"stop_loss", 1.2}}, 7, 422},
      {"take profit above a sell's price", {{"side", 1}, {"take_profit", 1.2}}, 7, 422},
      {"limit price near zero", {{"type", 1}, {"limit_price", 5e-324}}, 7, 422},
      {"stop price past any quote", {{"type", 2}, {"stop_price", 1e308}}, 7, 422},
      {"take profit past any quote", {{"take_profit", 1e308}}, 7, 422},
      {"stop loss of a sell past any quote", {{"side", 1}, {"stop_loss", "1e308"}}, 7, 422},
      {"insufficient margin", {{"qty", 1}}, 9, 422},  // needs 1100 USD at 1:100, has 50
      {"another account's id", {{"account_id", 8}}, 7, 403},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so a push found below belongs to this order.
    sink.clear();
    // A small market order that account 7 could fill. Each case changes just what its name says,
    // so the refusal comes from that field and not from some other gap in the body.
    json body = {{"account_id", c.account}, {"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}};
    for (auto& [k, v] : c.body.items()) body[k] = v;
    std::string message;
    int status = 200;
    try {
      eng.place_order(c.account, body);
    } catch (const EngineError& e) {
      status = e.status;
      message = e.what();
    }
    EXPECT_EQ(status, c.status) << c.name;
    // An accepted order leaves the message empty as well, so this line also fails when nothing was
    // thrown.
    EXPECT_FALSE(message.empty()) << c.name;
    // A refusal must be complete: no subscriber hears of the order, and the list below shows that
    // it was not stored as a rejected one either.
    EXPECT_TRUE(sink.pushes.empty()) << c.name;
    EXPECT_TRUE(eng.list_orders(c.account, {}).empty()) << c.name;
  }
  EXPECT_DOUBLE_EQ(eng.account_metrics(9)["balance"].get<double>(), 50);
}

TEST_F(Trading, AFillPushesOrderPositionTradeMetricsThenSnapshot) {
  sink.clear();
  market_order(ts::trading::kBuy, 0.1);
  EXPECT_EQ(sink.topics(), (std::vector<std::string>{"order:7", "position:7", "trade:7", "account:metrics:7",
                                                    "positions:pnl:7"}));
  EXPECT_EQ(sink.pushes[0].data["status"], "filled");
  EXPECT_EQ(sink.pushes[1].data["event_type"], "position.opened");
  EXPECT_EQ(sink.pushes[3].data["type"], "account_metrics");
  EXPECT_EQ(sink.pushes[3].data["metrics"]["open_positions"], 1);
  EXPECT_EQ(sink.pushes[4].data["positions"].size(), 1u);

  // A second fill within the second holds its metrics back until the pump.
  sink.clear();
  advance(200);
  market_order(ts::trading::kBuy, 0.1);
  EXPECT_TRUE(sink.on("account:metrics:").empty());
  // The clock now stands 1100 ms after the first metrics push, past the one-second spacing, so the
  // pump may send what was held back. Exactly one push is expected, and it shows both positions,
  // because the figures are those at sending and not those at the fill.
  advance(900);
  eng.pump();
  ASSERT_EQ(sink.on("account:metrics:").size(), 1u);
  EXPECT_EQ(sink.on("account:metrics:")[0].data["metrics"]["open_positions"], 2);
}

TEST_F(Trading, PnlStreamSnapshotsWhilePricesMoveAndPingsEveryTwoSeconds) {
  market_order(ts::trading::kBuy, 0.1);
  sink.clear();
  for (int i = 0; i < 40; ++i) {  // two seconds of ticks every 50 ms
    advance(50);
    eng.on_tick(tick("EURUSD", 1.10000 + i * 0.00001, 1.10010 + i * 0.00001));
    eng.pump();
  }
  auto pnl = sink.on("positions:pnl:7");
  int snapshots = 0, pings = 0;
  int64_t last = 0;
  for (auto& p : pnl) {
    if (p.data.contains("positions")) {
      int64_t ts = p.data["ts"];
      // The first snapshot has no predecessor to measure from. Later ones must be 250 to 500 ms
      // apart, although a tick and a pump come every 50 ms.
      if (snapshots) {
        EXPECT_GE(ts - last, 250);
        EXPECT_LE(ts - last, 500);
      }
      last = ts;
      ++snapshots;
    } else if (p.data["type"] == "ping") {
      ++pings;
    }
  }
  // Two seconds at the longest allowed gap of 500 ms still give four snapshots.
  EXPECT_GE(snapshots, 4);
  EXPECT_EQ(pings, 1);
  // Prices stand still: after the last move has gone out, only pings follow.
  for (int i = 0; i < 10; ++i) {
    // Half a second without ticks, as long as the largest gap accepted above, lets the last price
    // move go out before the quiet period is measured.
    advance(50);
    eng.pump();
  }
  sink.clear();
  for (int i = 0; i < 40; ++i) {
    advance(50);
    eng.pump();
  }
  for (auto& p : sink.on("positions:pnl:7")) EXPECT_EQ(p.data["type"], "ping");
  // The quiet stretch lasts 40 * 50 ms, one ping interval, so it must hold exactly one message.
  EXPECT_EQ(sink.on("positions:pnl:7").size(), 1u);
}

// A P&L snapshot carries only what moved since the last one; after each kind
// of change, a page that merges every snapshot into the positions it loaded
// must hold what a snapshot written anew carries.
TEST_F(Trading, PnlSnapshotsCarryWhatASnapshotWrittenAnewCarries) {
  using ts::trading::kBuy;
  using ts::trading::kSell;
  market.symbols[5] = {5, "EURJPY", "Euro vs Yen", 3, 100000, 0.01, 100, 0.01, "EUR", "JPY"};
  eng.on_tick(tick("USDJPY", 150.000, 150.010));
  eng.on_tick(tick("EURJPY", 165.000, 165.020));
  eng.on_tick(tick("GBPUSD", 1.25000, 1.25010));
  const int64_t eur = market_order(kBuy, 0.1)["position_id"];
  const int64_t jpy = market_order(kSell, 0.2, {{"symbol_id", 5}})["position_id"];
  const int64_t gbp = market_order(kBuy, 0.1, {{"symbol_id", 3}})["position_id"];
  // Shared by reference with the steps below: a step that wants the pound to move changes this
  // number, and the next nudge sends the tick.
  double gbp_bid = 1.25000;
  // A GBPUSD tick: the account's figures move, so the next pump sends a snapshot.
  auto nudge = [&] { eng.on_tick(tick("GBPUSD", gbp_bid, gbp_bid + 0.0001)); };
  // Gives a null value when the snapshot lacks the position, so a comparison with a real item
  // fails instead of reading past the list.
  auto item_of = [](const json& snapshot, int64_t id) {
    for (const auto& p : snapshot["positions"])
      if (p["id"] == id) return p;
    return json();
  };
  // What the page holds: the list it loaded, then every snapshot merged in.
  std::map<int64_t, json> held;
  for (const auto& p : eng.pnl_snapshot(7)["positions"]) held[p["id"]] = p;
  // Overlays only the keys an item carries and leaves the others as they were. This is why a
  // changed field missing from a snapshot shows up later as a stale value. An id not seen before
  // starts from null, which update turns into an object.
  auto merge = [&] {
    for (auto& p : sink.on("positions:pnl:7"))
      for (auto& item : p.data.value("positions", json::array())) held[item["id"]].update(item);
  };
  // Builds the page's list in the order of the fresh one and puts null where the page knows
  // nothing of a position. The two lists can then be compared as a whole.
  auto held_now = [&] {
    json list = json::array();
    const json now = eng.pnl_snapshot(7);
    // A closed position leaves the page by its own push; a new one arrives
    // whole in its fill's snapshot.
    for (const auto& p : now["positions"]) list.push_back(held.count(p["id"]) ? held[p["id"]] : json());
    return std::pair{list, now["positions"]};
  };
  struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"prices move",
       [&] {
         eng.on_tick(tick("EURUSD", 1.10020, 1.10030));
         eng.on_tick(tick("EURJPY", 165.100, 165.120));
       }},
      // Yen amounts are worth more dollars, though EURJPY itself did not tick.
      {"only the conversion rate of a position moves", [&] { eng.on_tick(tick("USDJPY", 148.000, 148.010)); }},
      {"stop loss and take profit change", [&] { eng.update_sltp(7, jpy, {{"stop_loss", 166.5}, {"take_profit", 163}}); }},
      {"a trailing stop starts and follows the price",
       [&] {
         // Ten pips are 0.0010, so the stop starts at 1.25000 - 0.0010 = 1.24900. The raised bid
         // reaches the engine only with the nudge after the step, and the stop then has to follow
         // to 1.24940.
         eng.update_trailing(7, gbp, {{"enabled", true}, {"distance", "10"}, {"distance_type", "pips"}});
         gbp_bid = 1.25040;
       }},
      {"a position closes", [&] { eng.close_position(7, eur, json::object()); }},
      {"a position opens", [&] { market_order(kSell, 0.3); }},
      {"part of a position closes", [&] { eng.close_position(7, jpy, {{"qty", 0.1}}); }},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    sink.clear();
    s.change();
    // A fill's own snapshot carries its positions as one written anew would.
    const json now = eng.pnl_snapshot(7);
    for (auto& p : sink.on("positions:pnl:7"))
      for (auto& item : p.data.value("positions", json::array())) EXPECT_EQ(item, item_of(now, item["id"]));
    // Pushes made during the change are merged before the sink is cleared. A fill sends its
    // snapshot at once, and without this merge the page would never learn of a new position.
    merge();
    nudge();
    // Longer than the shortest gap of 250 ms between snapshots, so the pump is free to send one.
    advance(300);
    sink.clear();
    eng.pump();
    merge();
    const auto [page, fresh] = held_now();
    EXPECT_EQ(page, fresh);
  }
  // The rate step did reach the yen position: 1 / the USDJPY mid.
  EXPECT_DOUBLE_EQ(item_of(eng.pnl_snapshot(7), jpy)["conversion_rate"].get<double>(), 1 / 148.005);
  // On through a full snapshot, prices moving.
  for (int i = 1; i <= 10; ++i) {
    // Ten more rounds are enough to pass a full snapshot, as one in ten is full. Partial and full
    // ones must therefore merge into the same page.
    SCOPED_TRACE(i);
    sink.clear();
    eng.on_tick(tick("EURUSD", 1.10020 + i * 0.00001, 1.10030 + i * 0.00001));
    eng.on_tick(tick("USDJPY", 148.000 + i * 0.01, 148.010 + i * 0.01));
    advance(300);
    eng.pump();
    merge();
    const auto [page, fresh] = held_now();
    EXPECT_EQ(page, fresh);
  }
}

// Between full snapshots an item carries the position's id and what moved;
// a position that did not move is left out, and a snapshot with nothing in it
// is not sent.
TEST_F(Trading, PnlSnapshotsBetweenFullOnesCarryWhatMoved) {
  eng.on_tick(tick("GBPUSD", 1.25000, 1.25010));
  const int64_t eur = market_order(ts::trading::kBuy, 0.1)["position_id"];
  market_order(ts::trading::kBuy, 0.1, {{"symbol_id", 3}});
  std::vector<json> snapshots;
  double bid = 1.10000;
  // Every round moves EURUSD and waits 300 ms, so each must yield one snapshot, and the position
  // in the list can be matched to the round. A skipped or doubled snapshot would shift the full
  // ones away from 0 and 9.
  for (int i = 0; i < 12; ++i) {
    sink.clear();
    bid += 0.0001;
    eng.on_tick(tick("EURUSD", bid, bid + 0.0001));
    eng.on_tick(tick("GBPUSD", 1.25000, 1.25010));  // the same price again
    advance(300);
    eng.pump();
    for (auto& p : sink.on("positions:pnl:7"))
      if (p.data.contains("positions")) snapshots.push_back(p.data["positions"]);
  }
  ASSERT_EQ(snapshots.size(), 12u);
  for (std::size_t i = 0; i < snapshots.size(); ++i) {
    const json& list = snapshots[i];
    SCOPED_TRACE(i);
    // The first carries what the stream has not carried yet; then one in ten.
    if (i == 0 || i == 9) {
      ASSERT_EQ(list.size(), 2u) << list;
      for (const auto& item : list) EXPECT_TRUE(item.contains("symbol_code") && item.contains("stop_loss")) << item;
      continue;
    }
    ASSERT_EQ(list.size(), 1u) << list;
    EXPECT_EQ(list[0]["id"], eur);
    std::vector<std::string> keys;
    for (auto& [k, v] : list[0].items()) keys.push_back(k);
    // The exact list matters, not just that these keys are present: an extra key would mean that
    // unchanged fields are sent again. The keys come in alphabetical order, as the JSON object
    // iterates.
    EXPECT_EQ(keys, (std::vector<std::string>{"change", "change_pct", "id", "mark_price", "unrealized_pnl"}));
  }
  // Only the unmoved position ticks: nothing to send.
  for (int i = 0; i < 3; ++i) {
    // The repeated price leaves both positions as they were, so anything pushed in these rounds
    // may be a ping but not a snapshot, not even one with an empty list.
    sink.clear();
    eng.on_tick(tick("GBPUSD", 1.25000, 1.25010));
    advance(300);
    eng.pump();
    for (auto& p : sink.on("positions:pnl:7")) EXPECT_FALSE(p.data.contains("positions")) << p.data;
  }
}

TEST_F(Trading, PendingOrdersTriggerOnTheirSide) {
  struct Case {
    const char* name;
    int side, type;
    json prices;
    ts::trading::Tick first;   // does not trigger
    ts::trading::Tick second;  // triggers
    // A triggered order fills at the quote that triggered it, not at its own level. The sell limit
    // at 1.10050 gets the better bid of 1.10060, and the buy stop at 1.10050 pays the ask of
    // 1.10055.
    double fill;
  } cases[] = {
      {"buy limit on the ask", 0, 1, {{"limit_price", 1.09950}}, tick("EURUSD", 1.09950, 1.09960), tick("EURUSD", 1.09940, 1.09950), 1.09950},
      {"sell limit on the bid", 1, 1, {{"limit_price", 1.10050}}, tick("EURUSD", 1.10040, 1.10050), tick("EURUSD", 1.10060, 1.10070), 1.10060},
      {"buy stop on the ask", 0, 2, {{"stop_price", 1.10050}}, tick("EURUSD", 1.10030, 1.10040), tick("EURUSD", 1.10045, 1.10055), 1.10055},
      {"sell stop on the bid", 1, 2, {{"stop_price", 1.09950}}, tick("EURUSD", 1.09960, 1.09970), tick("EURUSD", 1.09940, 1.09950), 1.09940},
  };
  for (const auto& c : cases) {
    // The levels are valid only around this quote. After the sell limit case the ask stands at
    // 1.10070, and a buy stop at 1.10050 would then be refused for lying below it.
    eng.on_tick(tick("EURUSD", 1.10000, 1.10010));
    json body = {{"account_id", 7}, {"symbol_id", 1}, {"side", c.side}, {"type", c.type}, {"qty", "0.10"}};
    for (auto& [k, v] : c.prices.items()) body[k] = v;
    auto o = json::parse(eng.place_order(7, body));
    EXPECT_EQ(o["status"], "accepted") << c.name;
    eng.on_tick(c.first);
    EXPECT_EQ(eng.get_order(7, o["id"])["status"], "accepted") << c.name;
    eng.on_tick(c.second);
    auto filled = eng.get_order(7, o["id"]);
    EXPECT_EQ(filled["status"], "filled") << c.name;
    EXPECT_DOUBLE_EQ(filled["fill_price"].get<double>(), c.fill) << c.name;
    EXPECT_TRUE(eng.get_position(7, filled["position_id"])["closed_at"].is_null()) << c.name;
  }
}

TEST_F(Trading, APendingOrderWithoutMarginAtItsTriggerIsRejected) {
  market.accounts[9] = {9, 150, 100, "USD"};
  // The limit order is accepted while the full 150 is free and sets no margin aside, so the market
  // order after it can still fill.
  auto lim = json::parse(eng.place_order(9, {{"symbol_id", 1}, {"side", 0}, {"type", 1}, {"qty", 0.1}, {"limit_price", 1.09950}}));
  eng.place_order(9, {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}});  // uses the margin up
  sink.clear();
  // The fill took 110.01 of the 150, leaving about 39, while the triggered order needs 10000 *
  // 1.09950 / 100 = 109.95. It ends as rejected, with one order push and no position push, and
  // does not go back to waiting.
  eng.on_tick(tick("EURUSD", 1.09940, 1.09950));
  auto o = eng.get_order(9, lim["id"]);
  EXPECT_EQ(o["status"], "rejected");
  EXPECT_NE(o["reject_reason"].get<std::string>().find("Insufficient margin"), std::string::npos);
  EXPECT_EQ(eng.account_metrics(9)["open_positions"], 1);
  ASSERT_EQ(sink.on("order:9").size(), 1u);
  EXPECT_TRUE(sink.on("position:9").empty());
}

TEST_F(Trading, StopLimitBecomesALimitAtItsStop) {
  auto o = json::parse(eng.place_order(7, {{"account_id", 7}, {"symbol_id", 1}, {"side", 0}, {"type", 3}, {"qty", 0.1},
                                           {"stop_price", "1.10050"}, {"limit_price", "1.10040"}}));
  eng.on_tick(tick("EURUSD", 1.10050, 1.10060));  // stop reached, ask above the limit
  auto waiting = eng.get_order(7, o["id"]);
  EXPECT_EQ(waiting["status"], "accepted");
  // The stop stage is visible from outside: the order keeps its id and its accepted status but now
  // shows the type of a plain limit order. The ask of 1.10060 passed the stop at 1.10050 and is
  // still above the limit of 1.10040, so it waits.
  EXPECT_EQ(waiting["type"], ts::trading::kLimit);
  eng.on_tick(tick("EURUSD", 1.10030, 1.10040));
  auto filled = eng.get_order(7, o["id"]);
  EXPECT_EQ(filled["status"], "filled");
  EXPECT_DOUBLE_EQ(filled["fill_price"].get<double>(), 1.10040);
}

TEST_F(Trading, PendingListAlsoReturnsStopLimitsAndModifyCancelWork) {
  auto lim = json::parse(eng.place_order(7, {{"symbol_id", 1}, {"side", 0}, {"type", 1}, {"qty", 0.1}, {"limit_price", 1.099}}));
  auto stl = json::parse(eng.place_order(7, {{"symbol_id", 1}, {"side", 1}, {"type", 3}, {"qty", 0.1}, {"stop_price", 1.099},
                                             {"limit_price", 1.0985}}));
  market_order(ts::trading::kBuy, 0.1);
  // The type key appears twice, so a query can hold several values for one name. Neither value
  // names the stop-limit type, yet the stop-limit order must be listed. The filled market order is
  // left out by its status.
  ts::Query pending = {{"status", "ACCEPTED"}, {"type", "LIMIT"}, {"type", "STOP"}, {"account_id", "7"}};
  auto list = eng.list_orders(7, pending);
  ASSERT_EQ(list.size(), 2u);
  // The stop-limit was placed second and comes first, so the list runs from newest to oldest.
  EXPECT_EQ(list[0]["id"], stl["id"]);
  EXPECT_EQ(list[0]["status_name"], "Pending");

  sink.clear();
  auto m = json::parse(eng.modify_order(7, lim["id"], {{"stop_loss", "1.09800"}}));  // a chart drag sends one field
  EXPECT_DOUBLE_EQ(m["stop_loss"].get<double>(), 1.098);
  EXPECT_DOUBLE_EQ(m["limit_price"].get<double>(), 1.099);
  EXPECT_EQ(m["version"], 2);
  ASSERT_EQ(sink.pushes.size(), 1u);
  EXPECT_EQ(sink.pushes[0].data["event_type"], "order.modified");
  // A changed price is checked like a new one: a buy limit at 1.20 would lie above the ask.
  EXPECT_EQ(status_of([&] { eng.modify_order(7, lim["id"], {{"limit_price", "1.20000"}}); }), 422);
  // An order asked for through the wrong account answers 404, as if it did not exist. Naming
  // another account in the request itself, as in the last check of this test, answers 403.
  EXPECT_EQ(status_of([&] { eng.modify_order(8, lim["id"], {{"stop_loss", 1.09}}); }), 404);

  eng.cancel_order(7, stl["id"]);
  EXPECT_EQ(eng.list_orders(7, pending).size(), 1u);
  // A cancelled order is no longer pending, so a second cancel is an error and not a silent
  // success.
  EXPECT_EQ(status_of([&] { eng.cancel_order(7, stl["id"]); }), 422);
  EXPECT_EQ(status_of([&] { eng.list_orders(7, {{"account_id", "8"}}); }), 403);
}

TEST_F(Trading, StopLossAndTakeProfitTriggerOnTheClosingSide) {
  struct Case {
    const char* name;
    int side;
    json levels;
    ts::trading::Tick hold;   // touches the level on the wrong side only
    ts::trading::Tick hit;
    const char* reason;
    double exit;
  } cases[] = {
      {"buy stop loss on the bid", 0, {{"stop_loss", 1.09950}}, tick("EURUSD", 1.09951, 1.09940 + 0.0001), tick("EURUSD", 1.09950, 1.09960), "stop_loss", 1.09950},
      {"buy take profit on the bid", 0, {{"take_profit", 1.10100}}, tick("EURUSD", 1.10095, 1.10105), tick("EURUSD", 1.10100, 1.10110), "take_profit", 1.10100},
      {"sell stop loss on the ask", 1, {{"stop_loss", 1.10100}}, tick("EURUSD", 1.10095, 1.10099), tick("EURUSD", 1.10090, 1.10100), "stop_loss", 1.10100},
      {"sell take profit on the ask", 1, {{"take_profit", 1.09900}}, tick("EURUSD", 1.09895, 1.09905), tick("EURUSD", 1.09890, 1.09900), "take_profit", 1.09900},
  };
  for (const auto& c : cases) {
    eng.on_tick(tick("EURUSD", 1.10000, 1.10010));
    auto r = market_order(c.side, 0.1, c.levels);
    // For the buy with a take profit at 1.10100, the ask of 1.10105 is already past the level but
    // the bid of 1.10095 is not. A buy closes at the bid, so the position must stay open.
    eng.on_tick(c.hold);
    EXPECT_TRUE(eng.get_position(7, r["position_id"])["closed_at"].is_null()) << c.name;
    sink.clear();
    eng.on_tick(c.hit);
    auto p = eng.get_position(7, r["position_id"]);
    EXPECT_EQ(p["close_reason"], c.reason) << c.name;
    EXPECT_DOUBLE_EQ(p["exit_avg"].get<double>(), c.exit) << c.name;
    auto pos = sink.on("position:7");
    // Stops the test before back() below, which is undefined on an empty vector.
    ASSERT_FALSE(pos.empty());
    EXPECT_EQ(pos.back().data["event_type"], "position.closed") << c.name;
  }
}

TEST_F(Trading, TrailingStopFollowsTheBestPriceOnlyInTheTradersFavour) {
  auto r = market_order(ts::trading::kBuy, 0.1);
  int64_t id = r["position_id"];
  auto set = json::parse(eng.update_trailing(7, id, {{"enabled", true}, {"distance", "10"}, {"distance_type", "pips"}}));
  EXPECT_DOUBLE_EQ(set["position"]["ts_price"].get<double>(), 1.09900);  // bid 1.10000 - 10 pips
  struct Step {
    double bid;
    double ts;
    bool open;
  } steps[] = {
      {1.10030, 1.09930, true},   // new best: moves up
      {1.10010, 1.09930, true},   // falls back: stays
      {1.10080, 1.09980, true},
      {1.09990, 1.09980, true},
      {1.09980, 1.09980, false},  // touched on the bid: closed
  };
  for (const auto& s : steps) {
    eng.on_tick(tick("EURUSD", s.bid, s.bid + 0.0001));
    auto p = eng.get_position(7, id);
    // The last step reads the stop of a position that has just closed, so the price that closed it
    // must stay on the record.
    EXPECT_DOUBLE_EQ(p["ts_price"].get<double>(), s.ts) << s.bid;
    EXPECT_EQ(p["closed_at"].is_null(), s.open) << s.bid;
  }
  EXPECT_EQ(eng.get_position(7, id)["close_reason"], "trailing_stop");

  // A sell trailing by price distance moves down only.
  eng.on_tick(tick("EURUSD", 1.10000, 1.10010));
  auto s = market_order(ts::trading::kSell, 0.1);
  int64_t sid = s["position_id"];
  eng.update_trailing(7, sid, {{"enabled", true}, {"distance", "0.0005"}, {"distance_type", "price"}});
  eng.on_tick(tick("EURUSD", 1.09950, 1.09960));
  // A sell closes at the ask, so its stop trails the lowest ask: 1.09960 + 0.0005 = 1.10010. The
  // next ask of 1.10000 is higher but still under the stop, which neither moves back nor closes
  // the position.
  EXPECT_DOUBLE_EQ(eng.get_position(7, sid)["ts_price"].get<double>(), 1.10010);
  eng.on_tick(tick("EURUSD", 1.09990, 1.10000));
  EXPECT_DOUBLE_EQ(eng.get_position(7, sid)["ts_price"].get<double>(), 1.10010);
  auto off = json::parse(eng.update_trailing(7, sid, {{"enabled", false}}));
  EXPECT_FALSE(off["position"]["ts_enabled"].get<bool>());
  // This ask of 1.10110 is above the old stop at 1.10010 and would have closed the sell, so
  // staying open shows that switching off took effect.
  eng.on_tick(tick("EURUSD", 1.10100, 1.10110));
  EXPECT_TRUE(eng.get_position(7, sid)["closed_at"].is_null());
}

TEST_F(Trading, SlTpUpdatesArePartialAndChecked) {
  auto r = market_order(ts::trading::kBuy, 0.1, {{"stop_loss", 1.099}, {"take_profit", 1.102}});
  int64_t id = r["position_id"];
  // A field that is absent leaves its level alone, while a zero, as in the next update, removes
  // it. The two must not be confused, or changing one level would drop the other.
  auto p = json::parse(eng.update_sltp(7, id, {{"take_profit", "1.10300"}}));
  EXPECT_DOUBLE_EQ(p["stop_loss"].get<double>(), 1.099);
  EXPECT_DOUBLE_EQ(p["take_profit"].get<double>(), 1.103);
  p = json::parse(eng.update_sltp(7, id, {{"stop_loss", 0}}));
  EXPECT_TRUE(p["stop_loss"].is_null());
  // A stop loss at 1.10500 lies above the market for a buy and would be reached at once, so it is
  // refused.
  EXPECT_EQ(status_of([&] { eng.update_sltp(7, id, {{"stop_loss", "1.10500"}}); }), 422);
  EXPECT_EQ(status_of([&] { eng.update_sltp(7, id, {{"account_id", 8}, {"stop_loss", "1.09"}}); }), 403);
  EXPECT_EQ(status_of([&] { eng.update_sltp(8, id, {{"stop_loss", "1.09"}}); }), 404);
}

TEST_F(Trading, NumbersNoPriceCanHoldAreRefusedAndChangeNothing) {
  auto r = market_order(ts::trading::kBuy, 0.3, {{"take_profit", 1.102}});
  const int64_t id = r["position_id"];
  auto pending = json::parse(eng.place_order(7, {{"symbol_id", 1}, {"side", 0}, {"type", 1}, {"qty", 0.1}, {"limit_price", 1.09}}));
  const int64_t order = pending["id"];
  // The calls are stored and run later against the same position and order, so whatever one of
  // them wrongly changes shows in the checks at the end. The distance of 1.2, for example, would
  // put the stop of a buy at 1.10000 - 1.2, below zero. The misspelt field must be refused, or the
  // caller would take an unchanged order for a modified one.
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"take profit of 1e308", [&] { eng.update_sltp(7, id, {{"take_profit", 1e308}}); }},
      {"stop loss of 5e-324", [&] { eng.update_sltp(7, id, {{"stop_loss", 5e-324}}); }},
      {"trailing distance of 1e308 pips", [&] { eng.update_trailing(7, id, {{"enabled", true}, {"distance", 1e308}, {"distance_type", "pips"}}); }},
      {"trailing distance beyond the price", [&] { eng.update_trailing(7, id, {{"enabled", true}, {"distance", "1.2"}, {"distance_type", "price"}}); }},
      {"close of 1e-9 lots", [&] { eng.close_position(7, id, {{"qty", 1e-9}}); }},
      {"close below the volume minimum", [&] { eng.close_position(7, id, {{"qty", 0.001}}); }},
      {"modify to a limit near zero", [&] { eng.modify_order(7, order, {{"limit_price", 1e-300}}); }},
      {"modify naming no known field", [&] { eng.modify_order(7, order, {{"limitprice", 1.08}}); }},
  };
  for (const auto& c : cases) {
    sink.clear();
    EXPECT_EQ(status_of(c.call), 422) << c.name;
    EXPECT_TRUE(sink.pushes.empty()) << c.name;
  }
  auto p = eng.get_position(7, id);
  EXPECT_DOUBLE_EQ(p["qty"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(p["take_profit"].get<double>(), 1.102);
  EXPECT_FALSE(p["ts_enabled"].get<bool>());
  auto o = eng.get_order(7, order);
  // An unchanged version number shows that the refused changes did not count as modifications.
  EXPECT_EQ(o["version"], pending["version"]);
  EXPECT_DOUBLE_EQ(o["limit_price"].get<double>(), 1.09);
}

TEST_F(Trading, PartialCloseAndCloseAllByProfitSign) {
  auto a = market_order(ts::trading::kBuy, 0.3);
  int64_t id = a["position_id"];
  sink.clear();
  auto part = json::parse(eng.close_position(7, id, {{"qty", "0.1"}}));
  EXPECT_DOUBLE_EQ(part["qty"].get<double>(), 0.2);
  EXPECT_TRUE(part["closed_at"].is_null());
  EXPECT_EQ(sink.on("position:7")[0].data["event_type"], "position.partially_closed");
  // Only 0.2 lots are left after the partial close, so 0.5 is refused and not cut down to what
  // remains.
  EXPECT_EQ(status_of([&] { eng.close_position(7, id, {{"qty", 0.5}}); }), 422);

  auto win = market_order(ts::trading::kSell, 0.1);  // sold at 1.10000
  eng.on_tick(tick("EURUSD", 1.09980, 1.09990));  // the buy loses, the sell wins
  // The sell gains (1.10000 - 1.09990) * 10000 = 1 dollar, and the remaining 0.2 lots of the buy
  // lose (1.10010 - 1.09980) * 20000 = 6. Each sign therefore picks exactly one position.
  auto res = json::parse(eng.close_all(7, {{"account_id", "7"}, {"pnl", "positive"}}));
  EXPECT_EQ(res["total"], 1);
  EXPECT_EQ(res["total_failed"], 0);
  EXPECT_FALSE(eng.get_position(7, win["position_id"])["closed_at"].is_null());
  EXPECT_TRUE(eng.get_position(7, id)["closed_at"].is_null());
  res = json::parse(eng.close_all(7, {{"pnl", "negative"}}));
  EXPECT_EQ(res["total"], 1);
  auto closed = eng.get_position(7, id);
  // The partial close reduced the open quantity but not the record of what was first bought.
  EXPECT_DOUBLE_EQ(closed["initial_qty"].get<double>(), 0.3);
  EXPECT_EQ(closed["close_reason"], "manual");
  // Closing with nothing open is a success with a count of zero.
  res = json::parse(eng.close_all(7, {}));
  EXPECT_EQ(res["total"], 0);
  EXPECT_EQ(status_of([&] { eng.close_all(7, {{"account_id", "8"}}); }), 403);
}

TEST_F(Trading, MarginFiguresAndStopOutAtHalfTheMargin) {
  market.accounts[9] = {9, 1000, 100, "USD"};
  sink.online = {9};
  auto body = [](double qty) {
    return json{{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", qty}};
  };
  eng.place_order(9, body(0.5));   // margin 550.05
  auto big = json::parse(eng.place_order(9, body(0.3)));  // margin 330.03
  auto m = eng.account_metrics(9);
  EXPECT_NEAR(m["margin"].get<double>(), 880.08, 0.01);
  EXPECT_NEAR(m["free_margin"].get<double>(), 1000 - 8.0 - 880.08, 0.01);  // the one-pip spread already floats as a loss
  EXPECT_EQ(status_of([&] { eng.place_order(9, body(0.2)); }), 422);  // 220 > free margin

  // Price falls until equity < 50 % of margin (~440): a loss of ~560 over 0.8 lots is 70 pips.
  eng.on_tick(tick("EURUSD", 1.09400, 1.09410));
  EXPECT_EQ(eng.account_metrics(9)["open_positions"], 2);
  sink.clear();
  // The loss grows to 568 and equity falls to 432, about 49 % of the margin, so the stop-out
  // begins. Closing the 0.5 lots frees 550.05 of margin and leaves equity at 432 against 330.03,
  // about 131 %. It must stop there and keep the second position.
  eng.on_tick(tick("EURUSD", 1.09300, 1.09310));
  auto after = eng.account_metrics(9);
  EXPECT_EQ(after["open_positions"], 1);
  auto closed = eng.history(9, {});
  ASSERT_EQ(closed["positions"].size(), 1u);
  EXPECT_EQ(closed["positions"][0]["close_reason"], "stop_out");
  EXPECT_DOUBLE_EQ(closed["positions"][0]["initial_qty"].get<double>(), 0.5);  // the bigger loser went first
  EXPECT_GE(after["margin_level"].get<double>(), 50);
  (void)big;
}

TEST_F(Trading, ConcurrentOrdersOfOneAccountKeepMarginRight) {
  // Each fill takes 110.01 of margin and floats a spread loss of 1 dollar. After nine, about 200.9
  // is free and a tenth fits; after ten, about 89.9 is left and an eleventh does not.
  market.accounts[9] = {9, 1200, 100, "USD"};  // room for ten 0.1-lot orders (110 each) and no more
  std::atomic<int> filled{0}, refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) {
        try {
          // Checking the free margin and taking it must be one step per account. If two threads
          // could both see room for the last order, there would be more than ten fills and the
          // free margin would run out.
          eng.place_order(9, {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}});
          ++filled;
        } catch (const EngineError& e) {
          // Other statuses are counted nowhere, so they make the totals fall short of the 40
          // attempts. An exception of another type would leave the thread and end the whole
          // process.
          if (e.status == 422) ++refused;
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(filled.load(), 10);
  EXPECT_EQ(refused.load(), 30);
  EXPECT_GE(eng.account_metrics(9)["free_margin"].get<double>(), 0);
}

TEST(EnginePersistence, ARestartKeepsPositionsOrdersHistoryAndAlerts) {
  // The process id in the name keeps test runs at the same time from sharing a database.
  auto path = std::filesystem::temp_directory_path() / ("engine-test-" + std::to_string(::getpid()) + ".db");
  std::filesystem::remove(path);
  // These three outlive both engines: the second goes on with the same clock, and the sink still
  // holds the trades of the first when the ids are compared.
  TestMarket market;
  RecordingSink sink;
  ManualClock clock;
  int64_t open_id, closed_id, order_id, alert_id;
  json orders, positions;  // every member, as the routes show them
  const auto last_quote = tick("EURUSD", 1.10050, 1.10060);
  // A commission per lot: what each position was charged survives too.
  ts::trading::EngineSettings rules;
  rules.commission_per_lot = 2;
  {
    // The store is declared before the engine that points to it, so it is destroyed after it. The
    // block ends both before the file is opened again, as a real restart would.
    ts::trading::SqliteStore store(path.string());
    ts::trading::Engine eng(market, sink, clock, &store, rules);
    eng.on_tick(tick("EURUSD", 1.10000, 1.10010));
    json buy = {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}, {"stop_loss", "1.09"}};
    open_id = json::parse(eng.place_order(7, buy))["position_id"];
    closed_id = json::parse(eng.place_order(7, buy))["position_id"];
    eng.update_trailing(7, open_id, {{"enabled", true}, {"distance", 20}, {"distance_type", "pips"}});
    clock.now += 1000;
    eng.on_tick(last_quote);
    eng.close_position(7, closed_id, json::object());
    order_id = json::parse(eng.place_order(7, {{"symbol_id", 1}, {"side", 0}, {"type", 3}, {"qty", 0.2}, {"stop_price", 1.1008},
                                               {"limit_price", 1.1005}, {"take_profit", 1.12}, {"comment", "breakout"},
                                               {"client_order_id", "b-7"}}))["id"];
    // The ask of 1.10080 reaches the stop, and back at the last quote the ask of 1.10060 is above
    // the limit of 1.1005. The order is thus stored as a waiting limit, and the change of type
    // must survive as well.
    eng.on_tick(tick("EURUSD", 1.10070, 1.10080));  // the stop-limit turns into a limit
    eng.on_tick(last_quote);
    alert_id = eng.create_alert(7, {{"symbol_id", 1}, {"condition", 1}, {"target_price", "1.2"}})["id"];
    // Created and deleted at once to use up an id. The last alert check needs the next id to be
    // beyond it, which fails if numbering restarts from the highest alert still stored.
    eng.delete_alert(7, eng.create_alert(7, {{"symbol_id", 1}, {"target_price", "1.3"}})["id"]);
    eng.drain();
    orders = eng.list_orders(7, {});
    positions = eng.list_positions(7, {})["positions"];
  }
  ts::trading::SqliteStore store(path.string());
  ts::trading::Engine eng(market, sink, clock, &store, rules);
  // The positions show figures that follow the quote, such as the mark price and the profit, so
  // the new engine needs the same last quote before the two lists can be equal.
  eng.on_tick(last_quote);
  EXPECT_EQ(eng.list_orders(7, {}), orders);
  EXPECT_EQ(eng.list_positions(7, {})["positions"], positions);
  EXPECT_DOUBLE_EQ(positions[0]["cum_commission"].get<double>(), 0.2);
  auto open = eng.list_positions(7, {{"open_only", "true"}})["positions"];
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["id"], open_id);
  EXPECT_DOUBLE_EQ(open[0]["stop_loss"].get<double>(), 1.09);
  EXPECT_EQ(eng.history(7, {})["positions"][0]["id"], closed_id);
  // The closed position earned (1.10050 - 1.10010) * 10000 = 4 dollars. Each of the two positions
  // was charged 0.1 * 2 = 0.2 in commission, and the one still open has already paid its share.
  EXPECT_DOUBLE_EQ(eng.account_metrics(7)["balance"].get<double>(), 10004.0 - 0.4);
  EXPECT_EQ(eng.get_order(7, order_id)["status"], "accepted");
  EXPECT_EQ(eng.list_alerts(7, {})["data"].size(), 1u);
  EXPECT_EQ(eng.get_alert(7, alert_id)["target_price"], "1.2");
  // The pending order still triggers after the restart, and ids are never reused.
  int64_t last_trade = 0;
  for (const auto& p : sink.on("trade:")) last_trade = std::max(last_trade, p.data["id"].get<int64_t>());
  ASSERT_GT(last_trade, 0);
  sink.clear();
  // The ask of 1.09000 is below the limit of 1.1005, so the restored order fills and produces a
  // trade with a new id.
  eng.on_tick(tick("EURUSD", 1.08990, 1.09000));
  EXPECT_EQ(eng.get_order(7, order_id)["status"], "filled");
  ASSERT_FALSE(sink.on("trade:").empty());
  for (const auto& p : sink.on("trade:")) EXPECT_GT(p.data["id"].get<int64_t>(), last_trade);
  auto next = json::parse(eng.place_order(7, {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}}));
  EXPECT_GT(next["id"].get<int64_t>(), order_id);
  EXPECT_GT(next["position_id"].get<int64_t>(), eng.get_order(7, order_id)["position_id"].get<int64_t>());
  EXPECT_GT(eng.create_alert(7, {{"symbol_id", 1}, {"target_price", "1.4"}})["id"].get<int64_t>(), alert_id + 1);
  std::filesystem::remove(path);
}

// A database written before records had a table per kind, with orders,
// positions, alerts and their log as JSON texts, opens with them all.
TEST(EnginePersistence, AnOlderDatabaseKeepsItsRecords) {
  auto dir = std::filesystem::temp_directory_path();
  auto fresh = dir / ("engine-test-new-" + std::to_string(::getpid()) + ".db");
  auto older = dir / ("engine-test-old-" + std::to_string(::getpid()) + ".db");
  for (const auto& p : {fresh, older}) std::filesystem::remove(p);
  TestMarket market;
  RecordingSink sink;
  ManualClock clock;
  int64_t alert_id;
  // As the routes show them: the texts the older layout kept.
  json orders, positions, alert, logs;
  // Reads everything to be compared through the public calls and writes it into the four variables
  // above. It runs once for each engine, so the first results have to be copied before the second
  // run overwrites them.
  auto shown = [&](ts::trading::Engine& eng) {
    orders = eng.list_orders(7, {});
    positions = eng.list_positions(7, {})["positions"];
    alert = eng.get_alert(7, alert_id);
    logs = eng.alert_logs(7, alert_id, {});
  };
  const auto quote = tick("EURUSD", 1.10020, 1.10030);
  {
    ts::trading::SqliteStore store(fresh.string());
    ts::trading::Engine eng(market, sink, clock, &store);
    eng.on_tick(tick("EURUSD", 1.10000, 1.10010));
    const json buy = {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}, {"stop_loss", "1.09"}};
    eng.place_order(7, buy);
    const int64_t trailed = json::parse(eng.place_order(7, buy))["position_id"];
    eng.update_trailing(7, trailed, {{"enabled", true}, {"distance", 10}, {"distance_type", "pips"}});
    eng.close_position(7, json::parse(eng.place_order(7, buy))["position_id"], {{"qty", 0.05}});
    eng.place_order(7, {{"symbol_id", 1}, {"side", 1}, {"type", 1}, {"qty", 0.2}, {"limit_price", 1.2}, {"comment", "far"},
                        {"client_order_id", "c-1"}});
    alert_id = eng.create_alert(7, {{"symbol_id", 1}, {"condition", 1}, {"target_price", "1.1002"}, {"trigger_mode", 1},
                                    {"notify_email", true}})["id"];
    eng.on_tick(quote);  // fires: triggered, sent, and failed for want of mail
    eng.update_alert(7, alert_id, {{"target_price", "1.2"}});
    eng.drain();
    shown(eng);
  }
  // Exact counts make sure that the later comparison is not between empty lists. Only four orders
  // were placed here, so the fifth record comes from the partial close.
  ASSERT_EQ(orders.size(), 5u);
  ASSERT_EQ(positions.size(), 3u);
  ASSERT_EQ(logs.size(), 5u);
  {
    // The older layout: one table keyed by kind and id.
    ts::engine::Db from(fresh.string()), to(older.string());
    const auto steps = ts::trading::Store::schema();
    // Running just the first three steps leaves this database at the older layout. The store
    // opened on it below then has the remaining steps to run, and they must carry the records
    // over. The steps are therefore a fixed history: changing or reordering the first three would
    // change what this test builds.
    to.migrate("trading", {steps[0], steps[1], steps[2]});
    // Writes a record as the older layout held it, with its kind in a column and its content as
    // JSON text. The account is fixed to 7, the one account used here.
    auto put = [&](const char* kind, int64_t id, const std::string& data) {
      to.run("INSERT INTO trading_records (kind, id, account_id, data) VALUES (?, ?, 7, ?)", {kind, id, data});
    };
    for (auto& r : from.query("SELECT id, data FROM trading_account")) put("account", r.i(0), r.s(1));
    for (const auto& o : orders) put("order", o["id"], o.dump());
    for (const auto& p : positions) put("position", p["id"], p.dump());
    put("alert", alert_id, alert.dump());
    for (const auto& l : logs) put("alert_log", l["id"], l.dump());
    // The counters must come along too, since they carry the numbering on. Without them a new
    // position could get an id that an old record already has, which the last check guards
    // against.
    for (auto& r : from.query("SELECT name, value FROM trading_counters"))
      to.run("INSERT INTO trading_counters (name, value) VALUES (?, ?)", {r.s(0), r.i(1)});
  }
  ts::trading::SqliteStore store(older.string());
  ts::trading::Engine eng(market, sink, clock, &store);
  eng.on_tick(quote);
  const json before_orders = orders, before_positions = positions, before_alert = alert, before_logs = logs;
  shown(eng);
  EXPECT_EQ(orders, before_orders);
  EXPECT_EQ(positions, before_positions);
  EXPECT_EQ(alert, before_alert);
  EXPECT_EQ(logs, before_logs);
  const int64_t last = before_positions[0]["id"];
  EXPECT_GT(json::parse(eng.place_order(7, {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}}))["position_id"].get<int64_t>(), last);
  // SQLite may keep its write-ahead log and shared memory in files beside the database, with these
  // suffixes. Removing a file that does not exist is not an error.
  for (const auto& p : {fresh, older})
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(p.string() + suffix);
}
