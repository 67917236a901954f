// Reading the trading requests: JSON bodies and query parameters into typed
// requests. Form errors (a field of the wrong type, missing or out of range
// on its own) are refused here with a 422 naming the field; whatever needs
// the market (symbol, volume limits, price side, margin) the engine checks.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/fields.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

// The 422 refusal of one field: {message, errors: [{field, message: detail}]};
// the detail is the message itself unless given.
[[noreturn]] void field_error(std::string_view field, const std::string& message, std::string_view detail = {});

// The symbol of an id, or a 422 on symbol_id.
SymbolInfo require_symbol(const MarketView& market, int64_t symbol_id);

// Refuses (403) a body or query naming another account than the caller's.
void check_own_account(int64_t account, const json& body);
void check_own_account(int64_t account, const Query& q);

// ---- fields

// The trading routes' rules: a refusal is a 422 naming the field, a blank text
// is no number, and whole numbers stay within what a double holds exactly.
const FieldRules& form_rules();
inline Fields fields(const json& obj) { return Fields(obj, form_rules()); }
inline Fields fields(const Query& q) { return Fields(q, form_rules()); }

// Protective prices: 0, null, "" and missing all mean "none".
std::optional<double> read_protective(const Fields& f, const char* field);

// Runs `read` over a part of a body, naming its fields "<prefix>.<field>" in a refusal.
template <class F>
auto within(std::string_view prefix, F&& read) -> decltype(read()) {
  try {
    return read();
  } catch (EngineError& e) {
    for (auto& err : e.errors)
      if (err.is_object() && err.contains("field") && err["field"].is_string())
        err["field"] = std::string(prefix) + "." + err["field"].get<std::string>();
    throw;
  }
}

// A field of a partial update: absent, or present with a value or "none".
template <class T>
using Change = std::optional<std::optional<T>>;

// ---- orders

struct PlaceOrderRequest {
  int64_t symbol_id = 0;
  int side = kBuy;
  int type = kMarket;
  double qty = 0;
  std::optional<double> stop_loss, take_profit;
  std::optional<std::string> comment, client_order_id;
  std::optional<double> limit_price, stop_price;  // read for the types that use them
};
PlaceOrderRequest read_place_order(const json& body);

struct ModifyOrderRequest {
  Change<double> limit_price, stop_price, stop_loss, take_profit;
  std::optional<double> qty;
};
ModifyOrderRequest read_modify_order(const json& body);

struct OrderFilter {
  std::set<std::string> statuses;  // lower case
  std::set<int> types;             // LIMIT or STOP bring stop-limits along
  std::optional<int64_t> symbol_id;
};
OrderFilter read_order_filter(const Query& q);

// ---- positions

struct PositionFilter {
  bool open_only = false;
  std::optional<int64_t> symbol_id;
  int64_t per_page = 1000;
};
PositionFilter read_position_filter(const Query& q);

// The volume to close; nothing closes the whole position.
std::optional<double> read_close_qty(const json& body);

// "" closes all; "positive" or "negative" only winners or losers.
std::string read_close_all_filter(const Query& q);

struct ProtectionChange {
  Change<double> stop_loss, take_profit;
};
ProtectionChange read_protection(const json& body);

struct TrailingRequest {
  bool enabled = true;
  std::string distance_type = "pips";  // pips or price
  double distance = 0;                 // read when enabled
};
TrailingRequest read_trailing(const json& body);

// ---- history and report

struct PeriodFilter {
  std::optional<int64_t> symbol_id;
  std::optional<std::string> from_date, to_date;  // YYYY-MM-DD as given
  std::optional<int64_t> from_ms, until_ms;       // until is exclusive: the day after to_date
};
PeriodFilter parse_period(const Query& q);  // 422 on unreadable dates or ids

struct HistoryQuery {
  PeriodFilter period;
  int64_t page = 1;
  int64_t page_size = 50;
  std::string sort_by = "closed_at";
  std::string sort_order = "desc";
  std::string search;
};
HistoryQuery parse_history_query(const Query& q);

// ---- test control

// A closed position as a history hands it over: the symbol by its code, and
// the text that history names it by.
struct RecordedPosition {
  std::string symbol;
  std::optional<std::string> symbol_code;
  int side = kBuy;
  double qty = 0, open_price = 0, close_price = 0;
  int64_t opened_ms = 0, closed_ms = 0;
  std::string close_reason = "manual";
  std::optional<double> stop_loss, take_profit;
};
// {positions: [...]}, at most 5000; all are read before any is kept.
std::vector<RecordedPosition> read_recorded_positions(const json& body);

// ---- alerts

// Every field an alert request may carry; creation needs symbol_id and target.
struct AlertRequest {
  std::optional<int64_t> symbol_id;
  std::optional<int> condition, trigger_mode, status;
  std::optional<double> target;
  std::optional<std::string> name, message;
  std::optional<bool> notify_app, notify_push, notify_email;
  bool has_expiry = false;
  std::optional<int64_t> expires_ms;
};
AlertRequest read_alert(const json& body);

struct AlertFilter {
  std::set<int> statuses;
  std::optional<int64_t> symbol_id;
};
AlertFilter read_alert_filter(const Query& q);

struct AlertLogFilter {
  std::set<int> events;
  int64_t limit = 500;
};
AlertLogFilter read_alert_log_filter(const Query& q);

}  // namespace ts::trading
