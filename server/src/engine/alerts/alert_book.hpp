// The alert book: every account's price alerts and their event log. Crossings
// are judged on the account's effective mid between two prices of a symbol;
// active alerts wait in price-sorted books per symbol and spread, so a price
// looks only at the targets it crossed, and expiry comes from a time-ordered
// queue. Not thread-safe: the engine calls it under its own lock.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/alerts/alert.hpp"
#include "engine/trading/pricing.hpp"
#include "engine/trading/requests.hpp"
#include "engine/trading/store.hpp"
#include "engine/trading/trigger_book.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

class AlertBook {
 public:
  // The account's effective prices of a symbol, or nothing while it has none.
  using PriceLookup = std::function<std::optional<EffectivePrices>(int64_t account, const std::string& code)>;

  // `keep_changes`: what changes is collected for a store; without one
  // nothing is kept for later.
  AlertBook(const MarketView& market, EventSink& sink, const Clock& clock, PriceLookup prices,
            bool keep_changes = true);

  // The most a log route returns, and so the newest events of each kind an
  // alert keeps: older ones can no longer be read and are let go.
  static constexpr int64_t kLogKept = 500;

  json list(int64_t account, const AlertFilter& f) const;
  json get(int64_t account, int64_t id);
  json create(int64_t account, const AlertRequest& r);
  json update(int64_t account, int64_t id, const AlertRequest& r);
  json remove(int64_t account, int64_t id);
  json logs(int64_t account, std::optional<int64_t> alert_id, const AlertLogFilter& f) const;

  // A new price of a symbol: crossings of its alerts, and every expiry due.
  void on_price(const Tick& t);
  // Every expiry due (periodic work).
  void expire();
  void clear();

  // Persistence: what changed since the last write, and the records at start.
  bool has_changes() const;
  // Moves what changed into the batch.
  void collect(Store::Batch& b);
  void changes_written();
  void restore(Store& s, const std::map<std::string, int64_t>& counters);

 private:
  // The active alerts of a symbol that see it at the same prices (one spread).
  struct Watch {
    std::optional<SpreadSetting> spread;
    int64_t account = 0;        // any account of the spread: they all see one mid
    std::optional<double> mid;  // the mid of the last price
    // Targets of the alerts that fire on a rise and on a fall (a cross: both).
    TriggerBook up{Fires::AtOrAbove}, down{Fires::AtOrBelow};
    std::set<int64_t> unprimed;  // no price seen yet: the next one only arms them
  };
  struct Placed {
    Watch* watch;
    std::optional<int64_t> expires_ms;
    Alert* alert;  // alerts_ keeps its nodes, and an alert leaves here first
  };

  Watch& watch(int64_t account, const std::string& code);
  // Files the alert where its state says (nowhere once it is no longer active).
  void place(Alert& a);
  void unplace(int64_t id);
  // The alert's last mid as a per-alert scan would hold it.
  void sync_mid(Alert& a);
  void expire_due(int64_t now);
  Alert& ref(int64_t account, int64_t id);
  void trigger(Alert& a, double mid);
  void expire_one(Alert& a, int64_t now);
  void add_log(const Alert& a, int event, std::optional<double> price, int channel = -1, bool unavailable = false);
  // Keeps a log entry and files it.
  void keep(AlertLog l);
  // Files a kept entry under its kind, letting go of the oldest past kLogKept.
  void file(const AlertLog& l);
  // The alert with the event's name (and a firing's price).
  void push(const Alert& a, const char* event_type, const std::string* triggered_price = nullptr);
  // An alert's texts that only an edit changes: a firing writes little of its own.
  struct Texts {
    std::string fixed;         // alert_fixed_text(a)
    std::string notification;  // a firing's notification up to its price
  };
  const Texts& texts(const Alert& a) const;

  const MarketView& market_;
  EventSink& sink_;
  const Clock& clock_;
  PriceLookup prices_;

  std::map<int64_t, Alert> alerts_;
  mutable std::unordered_map<int64_t, Texts> texts_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<Watch>>> watches_;
  std::unordered_map<int64_t, Placed> placed_;
  std::set<std::pair<int64_t, int64_t>> expiry_;  // (expires_ms, id) of the active alerts
  std::map<int64_t, AlertLog> logs_;  // by id, so oldest first
  // Ids of one alert's kept events of one kind, oldest first. Most alerts
  // fire a few times: a vector that lets go of its front in steps costs them
  // less than a deque's blocks.
  class KindLog {
   public:
    std::size_t size() const { return ids_.size() - head_; }
    int64_t front() const { return ids_[head_]; }
    auto begin() const { return ids_.begin() + static_cast<std::ptrdiff_t>(head_); }
    auto end() const { return ids_.end(); }
    void push_back(int64_t id) { ids_.push_back(id); }
    void pop_front() {
      if (++head_ < kLogKept) return;
      ids_.erase(ids_.begin(), ids_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }

   private:
    std::vector<int64_t> ids_;
    std::size_t head_ = 0;
  };
  // By alert, then kind (event type, 7 for any other).
  std::unordered_map<int64_t, std::array<KindLog, 8>> log_kinds_;
  int64_t next_alert_ = 1, next_log_ = 1;
  std::set<int64_t> dirty_, removed_;
  std::set<int64_t> moved_;  // only their firing state changed
  std::vector<AlertLog> new_logs_;
  std::vector<int64_t> dropped_logs_;
  bool keep_changes_;
  std::vector<int64_t> hit_;  // a price's crossed alerts, kept so a price allocates nothing for them
};

}  // namespace ts::trading
