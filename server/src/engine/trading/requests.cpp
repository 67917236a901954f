#include "engine/trading/requests.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/alerts/alert.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {

void field_error(std::string_view field, const std::string& message, std::string_view detail) {
  const std::string said = detail.empty() ? message : std::string(detail);
  throw EngineError(422, message, json::array({{{"field", std::string(field)}, {"message", said}}}));
}

SymbolInfo require_symbol(const MarketView& market, int64_t symbol_id) {
  auto s = market.symbol_by_id(symbol_id);
  if (!s) field_error("symbol_id", "Unknown symbol", "unknown symbol");
  return *s;
}

void check_own_account(int64_t account, const json& body) {
  if (!body.is_object()) return;
  for (const char* key : {"account_id", "accountId"}) {
    auto it = body.find(key);
    if (it == body.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty())) continue;
    std::optional<int64_t> v;
    try {
      v = read_int(body, key);
    } catch (const EngineError&) {
      throw EngineError(422, std::string(key) + " must be an account id");
    }
    if (v && *v != account) throw EngineError(403, "This account_id does not belong to the signed-in account");
  }
}

void check_own_account(int64_t account, const Query& q) {
  for (const char* key : {"account_id", "accountId"}) {
    for (const auto& v : query_values(q, key)) {
      auto n = parse_number_text(v);
      if (!n) throw EngineError(422, std::string(key) + " must be an account id");
      if (static_cast<int64_t>(*n) != account)
        throw EngineError(403, "This account_id does not belong to the signed-in account");
    }
  }
}

// ---------------------------------------------------------------- fields

std::optional<double> read_decimal(const json& obj, const char* field) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(field);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v)) return v;
  } else if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    if (auto v = parse_number_text(s)) return v;
  }
  field_error(field, std::string("Invalid number in ") + field, "must be a number");
}

std::optional<double> read_protective(const json& obj, const char* field) {
  auto v = read_decimal(obj, field);
  if (v && *v == 0) return std::nullopt;
  if (v && *v < 0) field_error(field, std::string(field) + " must not be negative", "must not be negative");
  return v;
}

std::optional<int64_t> read_int(const json& obj, const char* field) {
  auto v = read_decimal(obj, field);
  if (!v) return std::nullopt;
  if (std::floor(*v) != *v) field_error(field, std::string("Invalid integer in ") + field, "must be an integer");
  return static_cast<int64_t>(*v);
}

std::optional<std::string> query_value(const Query& q, const std::string& key) {
  for (const auto& [k, v] : q)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> query_values(const Query& q, const std::string& key) {
  std::vector<std::string> out;
  for (const auto& [k, v] : q) {
    if (k != key) continue;
    size_t start = 0;
    while (start <= v.size()) {
      size_t comma = v.find(',', start);
      std::string part = v.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (!part.empty()) out.push_back(part);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

namespace {
constexpr double kMaxExactInt = 9007199254740992.0;  // 2^53
}  // namespace

std::optional<int64_t> query_int(const Query& q, const std::string& key) {
  auto v = query_value(q, key);
  if (!v || v->empty()) return std::nullopt;
  auto n = parse_number_text(*v);
  if (!n || std::floor(*n) != *n) field_error(key, key + " must be an integer", "must be an integer");
  // Beyond 2^53 a double no longer holds every integer, and casting one past int64 is undefined.
  if (!(std::fabs(*n) <= kMaxExactInt)) field_error(key, key + " is out of range", "is out of range");
  return static_cast<int64_t>(*n);
}

namespace {

void required(const char* field) { field_error(field, std::string(field) + " is required", "is required"); }

}  // namespace

int read_code(const json& body, const char* field, std::initializer_list<const char*> names, bool is_required,
              int fallback) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) {
    if (is_required) required(field);
    return fallback;
  }
  if (it->is_string()) {
    const std::string s = lower(it->get<std::string>());
    int i = 0;
    for (const char* n : names) {
      if (s == n) return i;
      ++i;
    }
  }
  std::string list;
  for (const char* n : names) list += std::string(list.empty() ? "" : ", ") + n;
  auto bad = [&]() { field_error(field, std::string(field) + " must be one of " + list, "must be one of " + list); };
  if (it->is_string() && !parse_number_text(it->get<std::string>())) bad();
  auto v = read_int(body, field);
  if (v && *v >= 0 && *v < static_cast<int64_t>(names.size())) return static_cast<int>(*v);
  bad();
  std::abort();  // not reached: bad() throws
}

bool read_flag(const json& body, const char* field, bool fallback) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) {
    const std::string s = lower(it->get<std::string>());
    if (s == "true" || s == "1") return true;
    if (s == "false" || s == "0") return false;
  }
  field_error(field, std::string(field) + " must be true or false", "must be true or false");
}

std::optional<std::string> read_text(const json& body, const char* field, size_t max_len) {
  auto it = body.find(field);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) field_error(field, std::string(field) + " must be a text", "must be a text");
  std::string s = it->get<std::string>();
  if (s.size() > max_len) field_error(field, std::string(field) + " is too long", "is too long");
  return s;
}

namespace {

// An entry price: present and above 0.
double read_entry(const json& body, const char* field) {
  auto v = read_decimal(body, field);
  if (!v || *v <= 0) field_error(field, std::string(field) + " must be a price above 0", "must be a price above 0");
  return *v;
}

template <class T, class Read>
Change<T> change_of(const json& body, const char* field, Read read) {
  if (!body.contains(field)) return std::nullopt;
  return read(body, field);
}

std::optional<int64_t> query_number(const Query& q, const char* key) {
  auto s = query_value(q, key);
  if (!s || s->empty()) return std::nullopt;
  auto n = parse_number_text(*s);
  if (!n) throw EngineError(422, std::string(key) + " must be a number");
  if (!(std::fabs(*n) <= kMaxExactInt)) throw EngineError(422, std::string(key) + " is out of range");
  return static_cast<int64_t>(*n);
}

// A count at least 1, or the fallback for anything else.
int64_t query_count(const Query& q, const char* key, int64_t fallback) {
  if (auto s = query_value(q, key))
    if (auto n = parse_number_text(*s); n && *n >= 1) return static_cast<int64_t>(std::min(*n, kMaxExactInt));
  return fallback;
}


std::optional<int64_t> query_day(const Query& q, const std::string& key, std::optional<std::string>& text) {
  auto v = query_value(q, key);
  if (!v || v->empty()) return std::nullopt;
  // A full date-time is accepted too; only its calendar day counts.
  auto day = parse_day(v->substr(0, 10));
  if (!day || (v->size() > 10 && !parse_iso8601(*v)))
    field_error(key, key + " must be a date (YYYY-MM-DD)", "must be a date (YYYY-MM-DD)");
  text = v->substr(0, 10);
  return day;
}

}  // namespace

// ---------------------------------------------------------------- orders

PlaceOrderRequest read_place_order(const json& body) {
  PlaceOrderRequest r;
  auto sid = read_int(body, "symbol_id");
  if (!sid) required("symbol_id");
  r.symbol_id = *sid;
  r.side = read_code(body, "side", {"buy", "sell"}, true, 0);
  r.type = read_code(body, "type", {"market", "limit", "stop", "stop_limit"}, false, kMarket);
  auto qty = read_decimal(body, "qty");
  if (!qty) required("qty");
  r.qty = *qty;
  r.stop_loss = read_protective(body, "stop_loss");
  r.take_profit = read_protective(body, "take_profit");
  r.comment = read_text(body, "comment", 200);
  r.client_order_id = read_text(body, "client_order_id", 100);
  if (r.type == kLimit || r.type == kStopLimit) r.limit_price = read_entry(body, "limit_price");
  if (r.type == kStop || r.type == kStopLimit) r.stop_price = read_entry(body, "stop_price");
  return r;
}

ModifyOrderRequest read_modify_order(const json& body) {
  ModifyOrderRequest r;
  r.limit_price = change_of<double>(body, "limit_price", read_decimal);
  r.stop_price = change_of<double>(body, "stop_price", read_decimal);
  r.stop_loss = change_of<double>(body, "stop_loss", read_protective);
  r.take_profit = change_of<double>(body, "take_profit", read_protective);
  if (body.contains("qty")) {
    r.qty = read_decimal(body, "qty");
    if (!r.qty) throw EngineError(422, "qty must be a number");
  }
  if (!r.limit_price && !r.stop_price && !r.stop_loss && !r.take_profit && !r.qty)
    throw EngineError(422, "Nothing to change: give limit_price, stop_price, stop_loss, take_profit or qty");
  return r;
}

OrderFilter read_order_filter(const Query& q) {
  OrderFilter f;
  for (const auto& s : query_values(q, "status")) f.statuses.insert(lower(s));
  static const char* names[] = {"market", "limit", "stop", "stop_limit"};
  for (const auto& t : query_values(q, "type")) {
    const std::string l = lower(t);
    int code = -1;
    for (int i = 0; i < 4; ++i)
      if (l == names[i] || l == std::to_string(i) || (i == 3 && (l == "stoplimit" || l == "stop-limit"))) code = i;
    if (code < 0) throw EngineError(422, "Unknown order type " + t);
    f.types.insert(code);
  }
  // The pending list asks for LIMIT and STOP; stop-limits are pending orders too.
  if (f.types.count(kLimit) || f.types.count(kStop)) f.types.insert(kStopLimit);
  f.symbol_id = query_number(q, "symbol_id");
  return f;
}

// ---------------------------------------------------------------- positions

PositionFilter read_position_filter(const Query& q) {
  PositionFilter f;
  auto flag = query_value(q, "open_only");
  f.open_only = flag && (lower(*flag) == "true" || *flag == "1");
  f.symbol_id = query_number(q, "symbol_id");
  f.per_page = query_count(q, "per_page", 1000);
  return f;
}

std::optional<double> read_close_qty(const json& body) {
  if (!body.is_object() || !body.contains("qty")) return std::nullopt;
  return read_decimal(body, "qty");
}

std::string read_close_all_filter(const Query& q) {
  auto f = query_value(q, "pnl");
  if (!f || f->empty()) return {};
  std::string filter = lower(*f);
  if (filter != "positive" && filter != "negative") throw EngineError(422, "pnl must be positive or negative");
  return filter;
}

ProtectionChange read_protection(const json& body) {
  return {change_of<double>(body, "stop_loss", read_protective), change_of<double>(body, "take_profit", read_protective)};
}

TrailingRequest read_trailing(const json& body) {
  TrailingRequest r;
  r.enabled = read_flag(body, "enabled", true);
  if (!r.enabled) return r;
  if (auto t = read_text(body, "distance_type", 20)) r.distance_type = lower(*t);
  if (r.distance_type != "pips" && r.distance_type != "price")
    throw EngineError(422, "distance_type must be pips or price");
  auto d = read_decimal(body, "distance");
  if (!d || !(*d > 0)) field_error("distance", "distance must be greater than 0", "must be greater than 0");
  r.distance = *d;
  return r;
}

// ---------------------------------------------------------------- history

PeriodFilter parse_period(const Query& q) {
  PeriodFilter f;
  f.symbol_id = query_int(q, "symbol_id");
  f.from_ms = query_day(q, "from_date", f.from_date);
  if (auto to = query_day(q, "to_date", f.to_date)) f.until_ms = *to + 86400000LL;
  return f;
}

HistoryQuery parse_history_query(const Query& q) {
  HistoryQuery h;
  h.period = parse_period(q);
  if (auto p = query_int(q, "page")) h.page = std::max<int64_t>(1, *p);
  auto size = query_int(q, "page_size");
  if (!size) size = query_int(q, "per_page");
  if (size) h.page_size = std::clamp<int64_t>(*size, 1, 1000);
  if (auto s = query_value(q, "sort_by"); s && !s->empty()) {
    static const char* keys[] = {"opened_at", "closed_at", "symbol", "ticket", "volume", "profit"};
    if (std::find(std::begin(keys), std::end(keys), *s) == std::end(keys))
      throw EngineError(422, "sort_by must be one of opened_at, closed_at, symbol, ticket, volume, profit");
    h.sort_by = *s;
  }
  if (auto s = query_value(q, "sort_order"); s && !s->empty()) {
    std::string o = lower(*s);
    if (o != "asc" && o != "desc") throw EngineError(422, "sort_order must be asc or desc");
    h.sort_order = o;
  }
  if (auto s = query_value(q, "q")) h.search = *s;
  else if (auto s2 = query_value(q, "search")) h.search = *s2;
  while (!h.search.empty() && h.search.front() == ' ') h.search.erase(h.search.begin());
  while (!h.search.empty() && h.search.back() == ' ') h.search.pop_back();
  return h;
}

// ---------------------------------------------------------------- test control

std::vector<RecordedPosition> read_recorded_positions(const json& body) {
  const auto list = body.is_object() ? body.find("positions") : body.end();
  if (list == body.end() || !list->is_array()) field_error("positions", "positions must be a list", "must be a list");
  if (list->size() > 5000) field_error("positions", "At most 5000 positions at once", "at most 5000");
  auto time_of = [](const json& item, const char* field) {
    auto t = read_text(item, field, 64);
    auto ms = t ? parse_iso8601(*t) : std::nullopt;
    if (!ms) field_error(field, std::string(field) + " must be an ISO 8601 date-time", "must be an ISO 8601 date-time");
    return *ms;
  };
  std::vector<RecordedPosition> out;
  for (const json& item : *list) {
    if (!item.is_object()) throw EngineError(422, "Each position must be a JSON object");
    RecordedPosition r;
    auto symbol = read_text(item, "symbol", 64);
    if (!symbol) required("symbol");
    r.symbol = *symbol;
    r.symbol_code = read_text(item, "symbol_code", 200);
    r.side = read_code(item, "side", {"buy", "sell"}, true, 0);
    r.qty = read_entry(item, "qty");
    r.open_price = read_entry(item, "open_price");
    r.close_price = read_entry(item, "close_price");
    r.opened_ms = time_of(item, "opened_at");
    r.closed_ms = time_of(item, "closed_at");
    if (r.closed_ms < r.opened_ms) field_error("closed_at", "closed_at must not be before opened_at");
    if (auto reason = read_text(item, "close_reason", 64)) r.close_reason = *reason;
    r.stop_loss = read_protective(item, "stop_loss");
    r.take_profit = read_protective(item, "take_profit");
    out.push_back(std::move(r));
  }
  return out;
}

// ---------------------------------------------------------------- alerts

AlertRequest read_alert(const json& body) {
  AlertRequest f;
  f.symbol_id = read_int(body, "symbol_id");
  if (body.contains("condition") && !body["condition"].is_null())
    f.condition = read_code(body, "condition", {"cross", "cross_up", "cross_down"}, true, 0);
  if (body.contains("trigger_mode") && !body["trigger_mode"].is_null())
    f.trigger_mode = read_code(body, "trigger_mode", {"once", "every_cross"}, true, 0);
  if (body.contains("target_price")) {
    f.target = read_decimal(body, "target_price");
    if (!f.target || !(*f.target > 0))
      field_error("target_price", "target_price must be a price above 0", "must be a price above 0");
  }
  f.name = read_text(body, "name", 200);
  f.message = read_text(body, "message", 1000);
  for (auto [key, slot] : {std::pair{"notify_app", &f.notify_app}, std::pair{"notify_push", &f.notify_push},
                           std::pair{"notify_email", &f.notify_email}})
    if (body.contains(key) && !body[key].is_null()) *slot = read_flag(body, key, false);
  if (body.contains("expires_at")) {
    f.has_expiry = true;
    const json& e = body["expires_at"];
    if (e.is_string() && !e.get<std::string>().empty()) {
      f.expires_ms = parse_iso8601(e.get<std::string>());
      if (!f.expires_ms)
        field_error("expires_at", "expires_at must be an ISO 8601 date-time", "must be an ISO 8601 date-time");
    } else if (!e.is_null() && !e.is_string()) {
      throw EngineError(422, "expires_at must be an ISO 8601 date-time");
    }
  }
  if (body.contains("status") && !body["status"].is_null()) {
    auto s = read_int(body, "status");
    if (!s || (*s != kActive && *s != kDisabled))
      throw EngineError(422, "status can only be set to 0 (active) or 3 (disabled)");
    f.status = static_cast<int>(*s);
  }
  return f;
}

AlertFilter read_alert_filter(const Query& q) {
  AlertFilter f;
  for (const auto& s : query_values(q, "status")) {
    auto n = parse_number_text(s);
    if (!n) throw EngineError(422, "status must be a number");
    f.statuses.insert(static_cast<int>(*n));
  }
  f.symbol_id = query_number(q, "symbol_id");
  return f;
}

AlertLogFilter read_alert_log_filter(const Query& q) {
  AlertLogFilter f;
  for (const auto& s : query_values(q, "event_type"))
    if (auto n = parse_number_text(s)) f.events.insert(static_cast<int>(*n));
  f.limit = query_count(q, "limit", 500);
  return f;
}

}  // namespace ts::trading
