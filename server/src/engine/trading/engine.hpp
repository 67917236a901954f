// The trading engine: orders, hedged positions, protective and trailing stops,
// margin and stop-out, the account pushes and the P&L stream, and price alerts
// (the alert book). One lock guards all state, so a margin check and the fill
// it allows are one step even when two connections of an account order at once.
// Requests are read in requests.cpp, records kept in persistence.cpp.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/alerts/alert_book.hpp"
#include "engine/trading/pricing.hpp"
#include "engine/trading/group_commit.hpp"
#include "engine/trading/records.hpp"
#include "engine/trading/requests.hpp"
#include "engine/trading/store.hpp"
#include "engine/trading/trigger_book.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

// The rules an engine trades by. The live server keeps the defaults; a
// simulator session sets them from its own settings.
struct EngineSettings {
  double stop_out_level = 50;         // percent margin level
  // New exposure is refused while the margin level is below this (percent); 0: free margin alone decides.
  double margin_call_level = 0;
  // One position per account and symbol, which an order adds to, reduces or
  // turns around; otherwise every fill opens a position of its own (hedging).
  bool netting = false;
  // Charged at every fill of an order, in the account's currency: per lot, and
  // as a percentage of the traded value.
  double commission_per_lot = 0;
  double commission_percent = 0;
  // Charged at each UTC midnight an open position lives through, as a share of its value.
  double swap_per_night = 0;
  // Market orders and manual closes fill this many points (pips) against the trader.
  double slippage_points = 0;
  int64_t metrics_interval_ms = 1000; // account:metrics at most this often
  int64_t pnl_interval_ms = 300;      // P&L snapshots while prices move
  int pnl_full_every = 10;            // of those, one in this many carries every figure
  int64_t ping_interval_ms = 2000;    // P&L stream heartbeat
};

class Engine {
 public:
  Engine(const MarketView& market, EventSink& sink, const Clock& clock, Store* store = nullptr,
         EngineSettings settings = {});

  // Price feed: every tick of every symbol.
  void on_tick(const Tick& t);
  // Periodic work (call every 50-100 ms): throttled metrics, P&L snapshots and
  // pings, alert expiry, persisting what ticks changed. The write goes on
  // behind the caller.
  void pump();
  // Returns once everything changed so far is saved (at shutdown).
  void drain();
  ~Engine();

  json account_metrics(int64_t account);
  // The figures of account_metrics as numbers: balance, equity, margin, free margin, margin level.
  struct Figures {
    double balance, equity, margin, free_margin, margin_level, pnl;
  };
  Figures figures_of(int64_t account);
  std::optional<EffectivePrices> prices(int64_t account, const std::string& code);

  // Order and position changes answer with JSON text: the records in it are
  // the texts already written for their pushes and the store.
  std::string place_order(int64_t account, const json& body);
  // Every check place_order makes, at the current price, without placing it.
  void check_order(int64_t account, const json& body);
  json list_orders(int64_t account, const Query& q);
  json get_order(int64_t account, int64_t id);
  std::string modify_order(int64_t account, int64_t id, const json& body);
  std::string cancel_order(int64_t account, int64_t id);

  json list_positions(int64_t account, const Query& q);
  json get_position(int64_t account, int64_t id);
  std::string close_position(int64_t account, int64_t id, const json& body);
  std::string close_all(int64_t account, const Query& q);
  std::string update_sltp(int64_t account, int64_t id, const json& body);
  std::string update_trailing(int64_t account, int64_t id, const json& body);
  json history(int64_t account, const Query& q);
  json report(int64_t account, const Query& q);
  json report_trades(int64_t account, const Query& q);
  // Test control: closed positions written straight into the history
  // {positions: [{symbol, symbol_code?, side, qty, open_price, close_price,
  // opened_at, closed_at, close_reason?, stop_loss?, take_profit?}]}; all or none.
  json record_closed(int64_t account, const json& body);
  // The current P&L snapshot of an account, written anew (what its stream's
  // snapshots carry).
  json pnl_snapshot(int64_t account);

  json list_alerts(int64_t account, const Query& q);
  json get_alert(int64_t account, int64_t id);
  json create_alert(int64_t account, const json& body);
  json update_alert(int64_t account, int64_t id, const json& body);
  json delete_alert(int64_t account, int64_t id);
  json alert_logs(int64_t account, std::optional<int64_t> alert_id, const Query& q);

  // The levels an account's pending orders and open positions in a symbol wait
  // for, each with the price side that reaches it (0 bid, 1 ask).
  std::vector<std::pair<int, double>> armed_levels(int64_t account, const std::string& code);

  // Forgets every record (the server's test-control reset wipes the database).
  void reset();

 private:
  struct PriceGroup;
  // Text of a bounded length kept in place, rewritten many times a second at
  // no allocation. It is copied whole, N bytes whatever its size: a fixed
  // copy is a few moves where one of a varying length is a call.
  template <std::size_t N>
  struct InlineText {
    static_assert(N <= 255);
    char data[N] = {};
    uint8_t size = 0;
    bool empty() const { return size == 0; }
    // At out, which has room for N.
    char* put(char* out) const { return static_cast<char*>(std::memcpy(out, data, N)) + size; }
  };
  // A text of a value shared by the P&L items, written anew when the value moves.
  struct SharedText {
    double value = 0;
    int digits = 0;
    InlineText<64> text;  // empty: not written yet
  };
  // An open position's item in the P&L snapshots: its head and tail texts
  // and the values each part was last written for, so that a snapshot writes
  // anew only the parts whose values moved.
  struct PnlItem {
    int64_t id = 0;
    Position* position = nullptr;  // positions_ keeps its nodes; a reset forgets both
    PriceGroup* group = nullptr;   // where its price and conversion rate come from
    std::size_t way = 0;           // its account currency's in the group's rates
    // The mark and the rate are the group's; the figures are written at
    // each mark (from the values kept below when they did not move).
    std::string head, tail;
    bool written = false;
    double qty = 0, avg = 0;
    double mark = 0, upnl = 0, rate = 0;
    std::optional<double> sl, tp, ts_price, best;
    bool ts_enabled = false;
  };
  struct Account {
    AccountSetup setup;
    double balance = 0;
    std::set<int64_t> open;  // open position ids (add_open, remove_open)
    // Running totals of the open positions: the margin check, the metrics and
    // the stop-out watch cost nothing per position.
    double margin_used = 0, upnl = 0;
    int64_t last_metrics_ms = INT64_MIN / 2;
    bool metrics_dirty = false;
    int64_t last_snapshot_ms = INT64_MIN / 2;
    bool pnl_dirty = false;
    int64_t last_ping_ms = INT64_MIN / 2;
    std::vector<PnlItem> items;  // of the open positions, by id (pnl_items)
    std::size_t snapshot_size = 0;  // of the last snapshot's text
    int partial_snapshots = 0;      // since the last full one
    // Counts the changes of `open`, so the items know when to follow.
    uint64_t open_changes = 0, items_at = 0;
    void add_open(int64_t id) {
      open.insert(id);
      ++open_changes;
    }
    void remove_open(int64_t id) {
      open.erase(id);
      ++open_changes;
    }
  };
  // One account's open volume of a symbol on one side: its P&L at a price is
  // one product, however many positions make it up.
  struct Exposure {
    double volume = 0;  // qty x contract size
    double cost = 0;    // qty x contract size x open price
    double upnl = 0;    // in the account's currency, like margin
    double margin = 0;
    double rate = 1;    // account currency per unit of quote currency, as last known
    int count = 0;
    Account* account = nullptr;  // accounts_ keeps its nodes; a reset forgets both
    std::size_t way = 0;         // its currency's in the group's rates
  };
  // How quote_rate reads a group's symbol in one account currency: the last
  // ticks of the pairs it may take, found once each of them has one, so a
  // tick reads the rate without looking anything up.
  struct RateWay {
    std::string currency;
    bool ready = false;
    const std::string* from = nullptr;   // the symbol's quote currency; null: no rate ever
    const Tick* pairs[kRatePairs] = {};  // in last_tick_; null: no such traded pair
    uint64_t pass = 0;                   // the process_group pass that read `value`
    std::optional<double> value;
    SharedText text;                     // of the rate, for the P&L items
  };
  // The accounts that see a symbol at the same prices (the same spread), with
  // the levels their orders and positions wait for. Books are indexed
  // [0 bid, 1 ask][0 fires at or below, 1 at or above].
  struct PriceGroup {
    std::string code;
    std::optional<SpreadSetting> spread;
    std::optional<EffectivePrices> px;
    TriggerBook entries[2][2] = {{TriggerBook(Fires::AtOrBelow), TriggerBook(Fires::AtOrAbove)},
                                 {TriggerBook(Fires::AtOrBelow), TriggerBook(Fires::AtOrAbove)}};
    TriggerBook exits[2][2] = {{TriggerBook(Fires::AtOrBelow), TriggerBook(Fires::AtOrAbove)},
                               {TriggerBook(Fires::AtOrBelow), TriggerBook(Fires::AtOrAbove)}};
    // Trailing stops by their best price: a BUY's moves when the bid rises past it, a SELL's when the ask falls.
    TriggerBook best[2] = {TriggerBook(Fires::AtOrAbove), TriggerBook(Fires::AtOrBelow)};
    // By (account, side), sorted: every tick walks them all, few are added.
    std::vector<std::pair<std::pair<int64_t, int>, Exposure>> exposure;
    std::vector<RateWay> rates;  // of the exposures' currencies
    SharedText marks[2];         // the mark price for a BUY and a SELL, for the P&L items
    Exposure& exposure_of(int64_t account, int side);
  };

  Account& account_ref(int64_t id);
  // The account's order or position; 404 otherwise, 422 when it must still be
  // pending or open and is not.
  Order& order_ref(int64_t account, int64_t id, bool pending);
  Position& position_ref(int64_t account, int64_t id, bool open);
  EffectivePrices prices_or_throw(int64_t account, const std::string& code);
  std::optional<EffectivePrices> prices_locked(int64_t account, const std::string& code);
  // The latest quote of a symbol (its last tick, else the feed's); none before any.
  const Tick* raw_tick(const std::string& code);
  // Account currency per unit of the symbol's quote currency, at the current
  // mids (see conversion_rate); none when no traded pair leads there.
  std::optional<double> quote_rate(const std::string& code, const std::string& currency);
  // The group's way for the currency, made when new.
  std::size_t rate_way(PriceGroup& g, const std::string& currency);
  // quote_rate(g.code, w.currency), off the way once it is found.
  std::optional<double> group_rate(const PriceGroup& g, RateWay& w);
  Figures figures(const Account& a) const;
  json metrics_json(const Account& a) const;
  template <class Out>
  Out& metrics_members(const Account& a, Out& m) const;
  void mark(Position& p, const EffectivePrices& px);
  // The same with the conversion rate known (none: the last one stays).
  static void mark(Position& p, const EffectivePrices& px, std::optional<double> rate);
  // The position with its P&L at the current price, as it is shown or saved.
  Position& fresh(Position& p);

  PriceGroup& group(int64_t account, const std::string& code);
  void arm(const Position& p);
  void disarm(const Position& p);
  void arm(const Order& o);
  void disarm(const Order& o);
  // qty (negative: closed) joins the account's exposure; count opens or closes a position.
  void expose(Account& a, const Position& p, double qty, int count);
  // `rate` (quote_rate) replaces the exposure's conversion rate when known.
  void revalue(Account& a, const PriceGroup& g, int side, Exposure& e, std::optional<double> rate);
  void process_group(PriceGroup& g, const Tick& t);

  void check_entry_side(const Order& o, const EffectivePrices& px) const;
  void check_protective(int side, std::optional<double> sl, std::optional<double> tp, double ref,
                        const char* what) const;
  void check_margin(const Account& a, const std::string& code, double qty, double contract, double price);

  // The checks of a new order at the current price; `price` is where it would fill or enter.
  Order prepare_order(int64_t account, const json& body, double& price);
  // What of an order opens new exposure: with netting, only what exceeds an opposite position.
  double new_exposure(const Account& a, const Order& o);
  // The account's position in a symbol under netting; null when there is none.
  Position* netted(const Account& a, const std::string& code);
  // A market fill: the side's price moved by the slippage against the trader.
  double market_price(int side, const EffectivePrices& px, const std::string& code) const;
  // Fills an order: opens a position, or with netting adds to, reduces or turns the symbol's one.
  Position& fill(Account& a, Order& o, double price);
  Position& open_position(Account& a, Order& o, double price, double qty);
  void add_to(Account& a, Position& p, Order& o, double price);
  void filled(Order& o, double price, int64_t position_id);
  void charge_commission(Account& a, Position& p, double qty, double price);
  void charge_swap(int64_t now);
  void close_part(Account& a, Position& p, double qty, double price, const std::string& reason);
  void try_fill_pending(Order& o, const EffectivePrices& px);
  void stop_out(Account& a);

  void push_order(const Order& o, const char* event_type = nullptr);
  void push_position(Position& p, const char* event_type);
  void push_trade(int64_t account, std::string trade);
  void push_metrics(Account& a, bool force = false);
  void push_snapshot(Account& a, const std::vector<int64_t>* only = nullptr);
  // The account's items in step with its open positions.
  std::vector<PnlItem>& pnl_items(Account& a);
  // Marks the item's position as fresh() would and appends its item, written
  // anew where its values moved. `pass` (one per snapshot) reads each
  // conversion rate once.
  // `full`: every part, else only the parts that moved since the last item
  // (false when nothing did, and nothing is appended).
  struct SnapshotText;
  bool append_item(PnlItem& it, uint64_t pass, bool full, SnapshotText& out);
  template <class Write>
  static const InlineText<64>& shared_text(SharedText& t, double value, int digits, Write&& write);
  void after_fill(Account& a, int64_t position_id);
  std::string trade_text(const Order& o, const Position& p, double qty, double price, double realized,
                         const char* kind);

  // A changed record is serialised once per step and the text shared by its
  // pushes and the store's batch; a change drops it, flush() clears all.
  const PushText& order_text_of(const Order& o);
  const PushText& position_text_of(Position& p);
  void forget_json() {
    order_text_.clear();
    position_text_.clear();
  }
  void dirty(const Order& o) {
    dirty_orders_.insert(o.id);
    order_text_.erase(o.id);
  }
  void dirty(const Position& p) {
    dirty_positions_.insert(p.id);
    position_text_.erase(p.id);
  }
  // Only the trailing stop's level moved.
  void dirty_level(const Position& p) {
    dirty_levels_.insert(p.id);
    position_text_.erase(p.id);
  }
  void dirty_account(int64_t id) { dirty_accounts_.insert(id); }
  // Stages what changed, with the pushes held for it, as one batch
  // (persistence.cpp); null when there is nothing to write or tell.
  std::shared_ptr<GroupCommit::Ticket> flush();
  void restore();
  std::vector<Position> closed_of(int64_t account) const;

  // With a store, pushes wait until what they tell of is saved: flush()
  // stages them with the changes, the writer sends them, a failed save drops them.
  class HeldSink final : public EventSink {
   public:
    HeldSink(EventSink& to, bool hold) : to_(to), hold_(hold) {}
    void publish_text(int64_t account, const std::string& topic, PushText data) override {
      if (hold_) held_.push_back({account, topic, std::move(data)});
      else to_.publish_text(account, topic, std::move(data));
    }
    std::vector<int64_t> online_accounts() const override { return to_.online_accounts(); }
    std::vector<GroupCommit::Push> take() {
      auto out = std::move(held_);
      held_.clear();
      return out;
    }
    void drop() { held_.clear(); }

   private:
    EventSink& to_;
    bool hold_;
    std::vector<GroupCommit::Push> held_;
  };

  // The end of a request that changed something: writes the changes with the
  // engine unlocked and returns `out` once they are saved. A failed save rolls
  // memory back to what is saved and answers 503, so nothing the caller is
  // told failed exists.
  json commit(std::unique_lock<std::mutex>& lock, json out);
  std::string commit(std::unique_lock<std::mutex>& lock, std::string out);
  void saved_or_throw(std::unique_lock<std::mutex>& lock);
  // Stages what changed and waits for it with `lock` released; false (with
  // memory back to what is saved) when it could not be saved.
  bool write_out(std::unique_lock<std::mutex>& lock, std::string& error);
  // The same without waiting: the write goes on behind the caller, and what
  // changes while it does goes with the next one.
  bool write_behind(std::unique_lock<std::mutex>& lock, std::string& error);
  // Waits with `lock` released for the last write_behind(); false as write_out.
  bool await_behind(std::unique_lock<std::mutex>& lock, std::string& error);
  // After a failed write: memory as the store holds it.
  void recover();
  void reload();
  // Forgets every account, order, position and alert held, and what was to be written of them.
  void forget_records();

  const MarketView& market_;
  HeldSink sink_;
  const Clock& clock_;
  Store* store_;
  std::unique_ptr<GroupCommit> commits_;
  std::shared_ptr<GroupCommit::Ticket> behind_;  // the last write_behind()'s
  EngineSettings settings_;
  std::mutex mu_;

  std::map<int64_t, Account> accounts_;
  std::unordered_map<int64_t, Order> orders_;
  std::unordered_map<int64_t, Position> positions_;
  std::unordered_map<std::string, std::vector<std::unique_ptr<PriceGroup>>> groups_;
  std::map<std::pair<int64_t, std::string>, PriceGroup*> group_of_;
  std::unordered_map<std::string, Tick> last_tick_;
  struct Currencies {
    std::string base, quote;
  };
  // Per symbol code, filled as codes are asked for; none for an unknown code.
  std::unordered_map<std::string, std::optional<Currencies>> currencies_;
  const std::optional<Currencies>& currencies_of(const std::string& code);
  AlertBook alerts_;
  int64_t next_order_ = 1, next_position_ = 1, next_trade_ = 1;

  std::set<int64_t> dirty_orders_, dirty_positions_, dirty_levels_, dirty_accounts_;
  std::unordered_map<int64_t, PushText> order_text_, position_text_;
  // Id counters as the store has them once what is staged is written: a batch
  // carries only those that moved.
  std::map<std::string, int64_t> staged_counters_;
  // A restart goes on from the saved trade counter: ids up to it may be used.
  static constexpr int64_t kTradeIdsAhead = 1000;
  bool in_tick_ = false;
  // Accounts with fills in the tick being handled, with the positions filled.
  std::vector<std::pair<int64_t, std::vector<int64_t>>> tick_fills_;
  // A tick's working lists, kept so that a tick allocates nothing for them.
  std::vector<int64_t> reached_;
  std::vector<Account*> touched_;
  uint64_t pass_ = 0;  // process_group calls so far
  // The UTC day swap was last charged for; not saved, as the live server charges none.
  std::optional<int64_t> swap_day_;
};

}  // namespace ts::trading
