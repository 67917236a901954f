// A small market (three symbols, per-account spreads), a recording sink and a
// hand-driven clock for the engine's tests.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/trading/engine.hpp"
#include "base/time.hpp"
#include "engine/trading/values.hpp"

namespace enginetest {

using ts::trading::json;

// The maps are public, so a test can add or change entries; lookups return copies, and nullopt for
// a missing key.
struct TestMarket : ts::trading::MarketView {
  std::map<int64_t, ts::trading::SymbolInfo> symbols;
  std::map<std::pair<int64_t, std::string>, ts::trading::SpreadSetting> spreads;
  std::map<int64_t, ts::trading::AccountSetup> accounts;

  TestMarket() {
    symbols[1] = {1, "EURUSD", "Euro vs US Dollar", 5, 100000, 0.01, 100, 0.01, "EUR", "USD"};
    symbols[2] = {2, "USDJPY", "US Dollar vs Yen", 3, 100000, 0.01, 100, 0.01, "USD", "JPY"};
    symbols[3] = {3, "GBPUSD", "Pound vs US Dollar", 5, 100000, 0.01, 50, 0.01, "GBP", "USD"};
    accounts[7] = {7, 10000, 100, "USD"};
    accounts[8] = {8, 10000, 100, "USD"};
  }
  std::optional<ts::trading::SymbolInfo> symbol_by_id(int64_t id) const override {
    auto it = symbols.find(id);
    if (it == symbols.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ts::trading::SymbolInfo> symbol_by_code(const std::string& code) const override {
    // Scans in ascending id order, so if two symbols shared a code the lowest id would win.
    for (auto& [id, s] : symbols)
      if (s.code == code) return s;
    return std::nullopt;
  }
  std::optional<ts::trading::SpreadSetting> spread(int64_t account, const std::string& code) const override {
    // The map starts empty, so this yields nullopt until a test adds the exact account and code
    // pair.
    auto it = spreads.find({account, code});
    if (it == spreads.end()) return std::nullopt;
    return it->second;
  }
  std::optional<ts::trading::AccountSetup> account(int64_t id) const override {
    auto it = accounts.find(id);
    if (it == accounts.end()) return std::nullopt;
    return it->second;
  }
};

struct Push {
  int64_t account;
  std::string topic;
  json data;
};

struct RecordingSink : ts::trading::EventSink {
  mutable std::mutex mu;
  std::vector<Push> pushes;
  std::vector<int64_t> online{7};
  void publish_text(int64_t account, const std::string& topic, ts::trading::PushText data) override {
    // Parsed before the lock is taken, so a throw leaves the list unchanged and the lock covers
    // just the append.
    json parsed = json::parse(*data);  // throws on text that is not JSON
    std::lock_guard l(mu);
    pushes.push_back({account, topic, std::move(parsed)});
  }
  std::vector<int64_t> online_accounts() const override { return online; }
  std::vector<std::string> topics() const {
    std::vector<std::string> t;
    for (auto& p : pushes) t.push_back(p.topic);
    return t;
  }
  // Matches at the start of the topic only: "chart:" finds "chart:sync:EURUSD", and an empty
  // prefix returns everything. The copies outlive clear().
  std::vector<Push> on(const std::string& prefix) const {
    std::vector<Push> out;
    for (auto& p : pushes)
      if (p.topic.rfind(prefix, 0) == 0) out.push_back(p);
    return out;
  }
  void clear() { pushes.clear(); }
};

struct ManualClock : ts::trading::Clock {
  int64_t now = 1'741'342'500'000;  // 2025-03-07T10:15:00Z
  int64_t now_ms() const override { return now; }
};

// The mid is the plain average: 1.10000 and 1.10010 give 1.10005. The time stays 0 unless passed;
// it is not taken from the clock.
inline ts::trading::Tick tick(const std::string& code, double bid, double ask, int64_t ts = 0) {
  ts::trading::Tick t;
  t.code = code;
  t.bid = bid;
  t.ask = ask;
  t.mid = (bid + ask) / 2;
  t.ts = ts;
  return t;
}

// The engine is declared last because it is built from the other three: members are constructed in
// declaration order and destroyed in reverse, so they are ready before it and outlast it.
struct EngineTest {
  TestMarket market;
  RecordingSink sink;
  ManualClock clock;
  ts::trading::Engine eng{market, sink, clock};

  // EURUSD alone gets a starting price; a test that needs prices for the other symbols must send
  // their ticks itself.
  EngineTest() { eng.on_tick(tick("EURUSD", 1.10000, 1.10010)); }

  json market_order(int side, double qty, json extra = json::object(), int64_t account = 7) {
    json body = {{"account_id", account}, {"symbol_id", 1}, {"side", side}, {"type", 0}, {"tif", 0}, {"qty", qty}};
    // Extra fields win over the defaults: {"symbol_id": 2} switches the order to USDJPY. An
    // account_id given here changes just the body, as place_order still gets the account argument.
    for (auto& [k, v] : extra.items()) body[k] = v;
    return json::parse(eng.place_order(account, body));
  }
  void advance(int64_t ms) { clock.now += ms; }
};

}  // namespace enginetest
