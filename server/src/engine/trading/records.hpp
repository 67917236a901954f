// The engine's own records and their JSON forms (wire and storage share them).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/trading/types.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {

struct Order {
  int64_t id = 0;
  int64_t account_id = 0;
  int64_t symbol_id = 0;
  std::string symbol_code;
  int digits = 5;
  int side = kBuy;
  int type = kMarket;
  int placed_type = kMarket;  // a stop-limit keeps it after turning into a limit
  double qty = 0;
  std::optional<double> limit_price, stop_price, stop_loss, take_profit;
  std::string status;         // accepted, filled, cancelled, rejected
  std::string reject_reason;
  std::string comment, client_order_id;
  int64_t created_ms = 0, updated_ms = 0;
  std::optional<int64_t> filled_ms, triggered_ms;
  std::optional<double> fill_price;
  std::optional<int64_t> position_id;
  bool closing = false;       // the order that closed (part of) a position
  int version = 1;
};

struct Position {
  int64_t id = 0;
  int64_t account_id = 0;
  int64_t symbol_id = 0;
  // What a P&L snapshot reads at each mark comes first and together: a
  // snapshot walks many positions and fetches each in few cache lines.
  int digits = 5;
  int side = kBuy;
  double qty = 0;
  double contract_size = 100000;
  double avg_price = 0;
  double mark_price = 0;
  double unrealized = 0;  // account currency
  // Account currency per unit of the quote currency, as of the last mark.
  double conversion_rate = 1;
  std::optional<double> stop_loss, take_profit;
  bool ts_enabled = false;
  std::optional<double> ts_price, best_price;
  std::string symbol_code;
  double initial_qty = 0;
  double exit_value = 0;  // sum of closed qty x exit price, for exit_avg
  double realized = 0;    // account currency; takes commission and swap as charged
  double commission = 0;  // charged so far (account currency)
  double swap = 0;        // charged (negative) so far
  std::optional<double> ts_distance, ts_distance_pips;
  std::string ts_type;        // pips or price
  int64_t opened_ms = 0;
  std::optional<int64_t> closed_ms;
  std::string close_reason;
  int64_t order_id = 0;
  std::string comment;
  bool open() const { return !closed_ms.has_value(); }
  double closed_qty() const { return initial_qty - qty; }
  std::optional<double> exit_avg() const;
  double margin(double leverage) const;  // account currency
};

json to_json(const Order& o);
json to_json(const Position& p);
// The same records as JSON text, for what is only sent or stored.
std::string order_text(const Order& o);
std::string position_text(const Position& p);
// The figures a P&L snapshot carries for an open position.
std::string pnl_item_text(const Position& p);
// The same item in parts, so that a snapshot writes anew only the parts that
// moved: the position and its size, the mark price, its figures at that
// price, the conversion rate they were valued at, and its protective levels
// (the trailing stop's moving too). Marks and rates are alike for many
// positions.
void append_pnl_head(std::string& out, const Position& p);
// The middle parts are written at out, which has room for the part's
// kPnl...Max characters; each returns the end.
constexpr std::size_t kPnlMarkMax = 14 + kRoundedMax;
constexpr std::size_t kPnlFiguresMax = 42 + 3 * kRoundedMax;
constexpr std::size_t kPnlRateMax = 19 + kJsonNumberMax;
char* write_pnl_mark(char* out, const Position& p);
char* write_pnl_figures(char* out, const Position& p);
char* write_pnl_rate(char* out, const Position& p);
void append_pnl_tail(std::string& out, const Position& p);
std::string status_name(const std::string& status);

}  // namespace ts::trading
