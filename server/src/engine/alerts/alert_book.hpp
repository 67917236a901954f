// The alert book: every account's price alerts and their event log. Crossings
// are judged on the account's effective mid between two prices of a symbol.
// Not thread-safe: the engine calls it under its own lock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/alerts/alert.hpp"
#include "engine/trading/pricing.hpp"
#include "engine/trading/requests.hpp"
#include "engine/trading/store.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

class AlertBook {
 public:
  // The account's effective prices of a symbol, or nothing while it has none.
  using PriceLookup = std::function<std::optional<EffectivePrices>(int64_t account, const std::string& code)>;

  AlertBook(const MarketView& market, EventSink& sink, const Clock& clock, PriceLookup prices);

  json list(int64_t account, const AlertFilter& f) const;
  json get(int64_t account, int64_t id);
  json create(int64_t account, const AlertRequest& r);
  json update(int64_t account, int64_t id, const AlertRequest& r);
  json remove(int64_t account, int64_t id);
  json logs(int64_t account, std::optional<int64_t> alert_id, const AlertLogFilter& f) const;

  // A new price of the symbol: expiry and crossings of its alerts.
  void on_price(const std::string& code);
  // Expiry of every alert (periodic work).
  void expire();
  void clear();

  // Persistence: what changed since the last write, and the records at start.
  bool has_changes() const;
  void collect(Store::Batch& b) const;
  void changes_written();
  void restore(Store& s, const std::map<std::string, int64_t>& counters);

 private:
  Alert& ref(int64_t account, int64_t id);
  void trigger(Alert& a, double mid);
  void expire_one(Alert& a, int64_t now);
  void add_log(const Alert& a, int event, std::optional<double> price, json details = nullptr);
  void push(const Alert& a, const char* event_type, json extra = json::object());

  const MarketView& market_;
  EventSink& sink_;
  const Clock& clock_;
  PriceLookup prices_;

  std::map<int64_t, Alert> alerts_;
  std::unordered_map<std::string, std::vector<Alert*>> by_symbol_;  // into alerts_ (stable nodes)
  std::vector<AlertLog> logs_;
  int64_t next_alert_ = 1, next_log_ = 1;
  std::set<int64_t> dirty_, removed_;
  std::vector<AlertLog> new_logs_;
};

}  // namespace ts::trading
