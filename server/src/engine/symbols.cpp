/*
 * Builds the fixed table of instruments and answers lookups in it by id or code. The constructor
 * copies the seed rows into SymbolSpec records, pads the list with synthetic ones when a larger
 * count is asked for, and then indexes the finished vector by position in two hash maps. Lookups
 * return pointers into that vector, so they hold while the catalog lives. The record's own methods
 * snap prices to the tick grid and turn a record into two JSON forms with different key styles.
 */
#include "engine/symbols.hpp"

#include <cmath>
#include <cstdio>

namespace ts::engine {

// Counts whole ticks, then goes back to a price: with tick 0.00001, 1.085437 is 108543.7 ticks,
// becomes 108544 and returns as 1.08544. Halves round away from zero. tick_size must not be 0,
// since it divides.
double SymbolSpec::round_price(double p) const {
  double steps = std::round(p / tick_size);
  double v = steps * tick_size;
  // Ticks such as 0.00001 have no exact double, so the product carries binary noise; the second
  // rounding removes it. digits must be able to express the tick: a tick of 0.25 with digits 1
  // would turn 0.25 into 0.3.
  double scale = std::pow(10.0, digits);
  return std::round(v * scale) / scale;
}

// The code goes out under both code and symbol. point_value is derived, for EURUSD 0.00001 x
// 100000 = 1 USD per tick and lot, and the feed parameters stay out of the record.
json SymbolSpec::to_json() const {
  return json{{"id", id},
              {"code", code},
              {"symbol", code},
              {"display_name", display_name},
              {"description", description},
              {"group_path", group_path},
              {"digits", digits},
              {"tick_size", tick_size},
              {"contract_size", contract_size},
              {"point_value", point_value()},
              {"volume_min", volume_min},
              {"volume_max", volume_max},
              {"volume_step", volume_step},
              {"base_currency", base_currency},
              {"quote_currency", quote_currency},
              {"is_default", is_default},
              {"is_active", true}};
}

// The keys differ in style from those of to_json, so a renamed field has to be changed in both
// places.
json SymbolSpec::search_item() const {
  return json{{"id", id},
              {"code", code},
              {"displayName", display_name},
              {"description", description},
              {"digits", digits},
              {"isDefault", is_default}};
}

namespace {
// Rows fill this struct by position, so its field order is the column order of the table. The
// pointers refer to string literals, which live as long as the program; the constructor copies
// them into strings.
struct Seed {
  const char* code;
  const char* name;
  const char* description;
  const char* group;
  int digits;
  // Five neighbouring numbers of one type: two swapped columns would still compile.
  double tick, contract, vmin, vmax, vstep;
  const char* base;
  const char* quote;
  bool is_default;
  // The spread is counted in ticks, not in price: 8 for EURUSD is 8 x 0.00001 = 0.00008.
  double price, vol, rate, spread_ticks;
};

// Volatility is relative, per square root of a second: 0.000012 is about 0.35 % a day.
const Seed kUniverse[] = {
    {"EURUSD", "EUR/USD", "Euro vs US Dollar", "Forex/Majors", 5, 0.00001, 100000, 0.01, 100, 0.01, "EUR", "USD", true, 1.08540, 0.000012, 4, 8},
    {"GBPUSD", "GBP/USD", "British Pound vs US Dollar", "Forex/Majors", 5, 0.00001, 100000, 0.01, 100, 0.01, "GBP", "USD", true, 1.26310, 0.000014, 3.5, 10},
    {"USDJPY", "USD/JPY", "US Dollar vs Japanese Yen", "Forex/Majors", 3, 0.001, 100000, 0.01, 100, 0.01, "USD", "JPY", true, 151.245, 0.000013, 3.5, 9},
    {"USDCHF", "USD/CHF", "US Dollar vs Swiss Franc", "Forex/Majors", 5, 0.00001, 100000, 0.01, 100, 0.01, "USD", "CHF", false, 0.88420, 0.000012, 2.5, 12},
    {"AUDUSD", "AUD/USD", "Australian Dollar vs US Dollar", "Forex/Majors", 5, 0.00001, 100000, 0.01, 100, 0.01, "AUD", "USD", false, 0.65870, 0.000015, 2.5, 10},
    {"USDCAD", "USD/CAD", "US Dollar vs Canadian Dollar", "Forex/Majors", 5, 0.00001, 100000, 0.01, 100, 0.01, "USD", "CAD", false, 1.35610, 0.000011, 2.5, 12},
    {"NZDUSD", "NZD/USD", "New Zealand Dollar vs US Dollar", "Forex/Majors", 5, 0.00001, 100000, 0.01, 100, 0.01, "NZD", "USD", false, 0.61020, 0.000016, 2, 14},
    {"EURGBP", "EUR/GBP", "Euro vs British Pound", "Forex/Crosses", 5, 0.00001, 100000, 0.01, 100, 0.01, "EUR", "GBP", false, 0.85930, 0.00001, 2, 12},
    {"EURJPY", "EUR/JPY", "Euro vs Japanese Yen", "Forex/Crosses", 3, 0.001, 100000, 0.01, 100, 0.01, "EUR", "JPY", false, 164.160, 0.000014, 2.5, 14},
    {"GBPJPY", "GBP/JPY", "British Pound vs Japanese Yen", "Forex/Crosses", 3, 0.001, 100000, 0.01, 100, 0.01, "GBP", "JPY", false, 191.030, 0.000017, 2.5, 20},
    {"EURCHF", "EUR/CHF", "Euro vs Swiss Franc", "Forex/Crosses", 5, 0.00001, 100000, 0.01, 100, 0.01, "EUR", "CHF", false, 0.95980, 0.00001, 1.5, 15},
    {"AUDJPY", "AUD/JPY", "Australian Dollar vs Japanese Yen", "Forex/Crosses", 3, 0.001, 100000, 0.01, 100, 0.01, "AUD", "JPY", false, 99.620, 0.000017, 2, 16},
    {"EURAUD", "EUR/AUD", "Euro vs Australian Dollar", "Forex/Crosses", 5, 0.00001, 100000, 0.01, 100, 0.01, "EUR", "AUD", false, 1.64780, 0.000014, 1.5, 20},
    {"GBPCHF", "GBP/CHF", "British Pound vs Swiss Franc", "Forex/Crosses", 5, 0.00001, 100000, 0.01, 100, 0.01, "GBP", "CHF", false, 1.11680, 0.000014, 1.5, 22},
    {"CADJPY", "CAD/JPY", "Canadian Dollar vs Japanese Yen", "Forex/Crosses", 3, 0.001, 100000, 0.01, 100, 0.01, "CAD", "JPY", false, 111.530, 0.000015, 1.5, 18},
    {"AUDNZD", "AUD/NZD", "Australian Dollar vs New Zealand Dollar", "Forex/Crosses", 5, 0.00001, 100000, 0.01, 100, 0.01, "AUD", "NZD", false, 1.07940, 0.00001, 1, 25},
    {"XAUUSD", "Gold", "Gold vs US Dollar", "Metals", 2, 0.01, 100, 0.01, 50, 0.01, "XAU", "USD", true, 2338.50, 0.00002, 4, 25},
    {"XAGUSD", "Silver", "Silver vs US Dollar", "Metals", 3, 0.001, 5000, 0.01, 50, 0.01, "XAG", "USD", false, 27.615, 0.00003, 3, 25},
    {"XTIUSD", "WTI Crude Oil", "West Texas Intermediate crude oil vs US Dollar", "Energies", 2, 0.01, 1000, 0.01, 50, 0.01, "XTI", "USD", false, 78.42, 0.00003, 3, 4},
    {"US30", "Dow Jones 30", "US Wall Street 30 index", "Indices", 1, 0.1, 1, 0.1, 100, 0.1, "USD", "USD", false, 38905.0, 0.00002, 4, 20},
    {"US500", "S&P 500", "US 500 index", "Indices", 2, 0.01, 1, 0.1, 100, 0.1, "USD", "USD", false, 5187.25, 0.00002, 4, 50},
    {"NAS100", "Nasdaq 100", "US Tech 100 index", "Indices", 2, 0.01, 1, 0.1, 100, 0.1, "USD", "USD", false, 18112.50, 0.000025, 4, 120},
    {"GER40", "DAX 40", "Germany 40 index", "Indices", 1, 0.1, 1, 0.1, 100, 0.1, "EUR", "EUR", false, 18430.0, 0.00002, 3, 15},
    {"UK100", "FTSE 100", "UK 100 index", "Indices", 1, 0.1, 1, 0.1, 100, 0.1, "GBP", "GBP", false, 8235.0, 0.000018, 2.5, 10},
    {"JPN225", "Nikkei 225", "Japan 225 index", "Indices", 0, 1, 1, 0.1, 100, 0.1, "JPY", "JPY", false, 38210, 0.000025, 2.5, 8},
    {"BTCUSD", "Bitcoin", "Bitcoin vs US Dollar", "Crypto", 2, 0.01, 1, 0.01, 10, 0.01, "BTC", "USD", false, 63250.00, 0.00006, 5, 3000},
    {"ETHUSD", "Ethereum", "Ethereum vs US Dollar", "Crypto", 2, 0.01, 1, 0.01, 100, 0.01, "ETH", "USD", false, 3085.40, 0.00007, 4, 200},
    {"LTCUSD", "Litecoin", "Litecoin vs US Dollar", "Crypto", 2, 0.01, 1, 0.1, 500, 0.1, "LTC", "USD", false, 82.35, 0.00008, 2, 10},
    {"XRPUSD", "Ripple", "Ripple vs US Dollar", "Crypto", 4, 0.0001, 1, 10, 100000, 10, "XRP", "USD", false, 0.5213, 0.00009, 2, 10},
    {"SOLUSD", "Solana", "Solana vs US Dollar", "Crypto", 2, 0.01, 1, 0.1, 1000, 0.1, "SOL", "USD", false, 145.60, 0.0001, 3, 8},
};
}  // namespace

// A count of 0 keeps the 30 seed rows, 5 keeps the first five, and 32 adds SYM031 and SYM032. Ids
// follow row order, so a row inserted in the middle renumbers those after it, while one added at
// the end moves only the synthetic ids.
SymbolCatalog::SymbolCatalog(std::size_t count) {
  std::int64_t id = 1;
  for (const auto& s : kUniverse) {
    // A count of 0 means no limit, hence the test of count before the size.
    if (count && symbols_.size() >= count) break;
    SymbolSpec sp;
    // Ids start at 1 and run without gaps, so the record at index i has id i + 1.
    sp.id = id++;
    sp.code = s.code;
    sp.display_name = s.name;
    sp.description = s.description;
    sp.group_path = s.group;
    sp.digits = s.digits;
    sp.tick_size = s.tick;
    sp.contract_size = s.contract;
    sp.volume_min = s.vmin;
    sp.volume_max = s.vmax;
    sp.volume_step = s.vstep;
    sp.base_currency = s.base;
    sp.quote_currency = s.quote;
    sp.is_default = s.is_default;
    sp.start_price = s.price;
    sp.volatility = s.vol;
    sp.tick_rate = s.rate;
    sp.lp_spread = s.spread_ticks;
    symbols_.push_back(sp);
  }
  while (count && symbols_.size() < count) {
    SymbolSpec sp;
    sp.id = id++;
    char code[16];
    // At least three digits, padded with zeros: 31 gives SYM031 and 1000 gives SYM1000. The size
    // limit makes snprintf cut a longer text instead of writing past the buffer.
    std::snprintf(code, sizeof code, "SYM%03lld", static_cast<long long>(sp.id));
    sp.code = code;
    sp.display_name = code;
    sp.description = std::string("Synthetic instrument ") + code;
    sp.group_path = "Synthetic";
    sp.base_currency = sp.quote_currency = "USD";
    // Start prices differ from one synthetic symbol to the next: id 31 starts at 131.
    sp.start_price = 100 + static_cast<double>(sp.id);
    sp.digits = 2;
    sp.tick_size = 0.01;
    sp.contract_size = 1;
    sp.volume_min = 0.1;
    sp.volume_max = 100;
    sp.volume_step = 0.1;
    sp.volatility = 0.00005;
    sp.tick_rate = 2;
    sp.lp_spread = 5;
    symbols_.push_back(sp);
  }
  // The maps hold indexes rather than pointers, so they stay right if the vector's storage moves
  // or the catalog is copied.
  for (std::size_t i = 0; i < symbols_.size(); ++i) {
    by_id_[symbols_[i].id] = i;
    by_code_[symbols_[i].code] = i;
  }
}

// Null means an unknown id; otherwise the pointer refers to the catalog's own record and is not
// the caller's to free.
const SymbolSpec* SymbolCatalog::by_id(std::int64_t id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &symbols_[it->second];
}

// The match is case-sensitive: EURUSD is found, eurusd gives null.
const SymbolSpec* SymbolCatalog::by_code(const std::string& code) const {
  auto it = by_code_.find(code);
  return it == by_code_.end() ? nullptr : &symbols_[it->second];
}

}  // namespace ts::engine
