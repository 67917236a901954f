/*
 * Turns JSON bodies and query parameters into typed request structs, throwing EngineError at the
 * first value that can't be accepted, so a caller gets a whole request or none. Typed values are
 * pulled through fields(), which applies form_rules(), and small helpers settle what zero, null
 * and missing mean for prices, partial changes, counts and days. Nothing but constant tables
 * outlives a call, so the readers can run in any order.
 */
#include "engine/trading/requests.hpp"

#include <algorithm>
#include <cmath>

#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/alerts/alert.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {

// Leaves only by throwing, so callers may dereference an optional right after a failed test that
// ends here.
void field_error(std::string_view field, const std::string& message, std::string_view detail) {
  const std::string said = detail.empty() ? message : std::string(detail);
  throw EngineError(422, message, json::array({{{"field", std::string(field)}, {"message", said}}}));
}

SymbolInfo require_symbol(const MarketView& market, int64_t symbol_id) {
  auto s = market.symbol_by_id(symbol_id);
  if (!s) field_error("symbol_id", "Unknown symbol", "unknown symbol");
  return *s;
}

// Built on first use and then shared. A fault "must be a number" on qty gives the message "qty
// must be a number", while its entry in errors says just "must be a number". The whole number
// limit is 9007199254740992.
const FieldRules& form_rules() {
  static const FieldRules rules{.refuse = [](std::string_view field, std::string_view fault) {
                                  field_error(field, std::string(field) + " " + std::string(fault), fault);
                                },
                                .blank_is_absent = true,
                                .whole_limit = int64_t{1} << 53};
  return rules;
}

// A body that is no object, or that names no account, passes: the check only refuses a
// contradiction. Both spellings are tested, so one can't hide a different id in the other.
void check_own_account(int64_t account, const json& body) {
  if (!body.is_object()) return;
  const Fields f = fields(body);
  for (const char* key : {"account_id", "accountId"}) {
    std::optional<int64_t> v;
    try {
      v = f.integer(key);
    } catch (const EngineError&) {
      // Replaces the field refusal of the reader with one message that names the spelling used.
      throw EngineError(422, std::string(key) + " must be an account id");
    }
    if (v && *v != account) throw EngineError(403, "This account_id does not belong to the signed-in account");
  }
}

void check_own_account(int64_t account, const Query& q) {
  for (const char* key : {"account_id", "accountId"}) {
    // A key may be repeated, and each value has to match: for account 7, account_id=7 followed by
    // account_id=8 is refused with 403.
    for (const auto& v : q.list(key)) {
      auto n = parse_number(v);
      if (!n) throw EngineError(422, std::string(key) + " must be an account id");
      if (static_cast<int64_t>(*n) != account)
        throw EngineError(403, "This account_id does not belong to the signed-in account");
    }
  }
}

// ---------------------------------------------------------------- fields

std::optional<double> read_protective(const Fields& f, const char* field) {
  auto v = f.number(field);
  // Zero becomes "none" here, so callers never see a stored price of 0 and need to test only for
  // presence.
  if (v && *v == 0) return std::nullopt;
  if (v && *v < 0) field_error(field, std::string(field) + " must not be negative", "must not be negative");
  return v;
}

namespace {

// An entry price: present and above 0.
double read_entry(const Fields& f, const char* field) {
  auto v = f.number(field);
  if (!v || *v <= 0) field_error(field, std::string(field) + " must be a price above 0", "must be a price above 0");
  return *v;
}

// The outer optional says whether the key was sent, the inner one whether it holds a value. An
// empty result of `read` is still wrapped, so {"stop_loss": null} means "remove it" and {} means
// "leave it alone".
template <class T, class Read>
Change<T> change_of(const Fields& f, const json& body, const char* field, Read read) {
  if (!body.contains(field)) return std::nullopt;
  return read(f, field);
}

// Has the signature change_of expects, and adds no range test of its own, unlike read_protective.
std::optional<double> read_number(const Fields& f, const char* field) { return f.number(field); }

// A count at least 1, or the fallback for anything else.
int64_t query_count(const Query& q, const char* key, int64_t fallback) {
  // Capped before the cast, since converting a double beyond the int64 range is undefined. A value
  // of 2.9 counts as 2, while 0 or unreadable text gives the fallback.
  if (auto s = q.get(key))
    if (auto n = parse_number(*s); n && *n >= 1) return static_cast<int64_t>(std::min(*n, 9007199254740992.0));
  return fallback;
}

// Gives the start of the day in milliseconds and leaves the ten characters of the date in `text`.
// A missing or empty parameter leaves `text` untouched.
std::optional<int64_t> query_day(const Query& q, const std::string& key, std::optional<std::string>& text) {
  auto v = q.get(key);
  if (!v || v->empty()) return std::nullopt;
  // A full date-time is accepted too; only its calendar day counts.
  auto day = parse_day(v->substr(0, 10));
  // Text beyond the date must make a readable date-time as a whole, so a valid day followed by
  // junk is refused although its first ten characters parse.
  if (!day || (v->size() > 10 && !parse_iso8601(*v)))
    field_error(key, key + " must be a date (YYYY-MM-DD)", "must be a date (YYYY-MM-DD)");
  text = v->substr(0, 10);
  return day;
}

}  // namespace

// ---------------------------------------------------------------- orders

PlaceOrderRequest read_place_order(const json& body) {
  const Fields f = fields(body);
  PlaceOrderRequest r;
  r.symbol_id = f.need("symbol_id", f.integer("symbol_id"));
  r.side = f.need("side", f.code("side", {"buy", "sell"}));
  // An order without a type is a market order.
  r.type = f.code("type", {"market", "limit", "stop", "stop_limit"}).value_or(kMarket);
  r.qty = f.need("qty", f.number("qty"));
  r.stop_loss = read_protective(f, "stop_loss");
  r.take_profit = read_protective(f, "take_profit");
  r.comment = f.text("comment", 200);
  r.client_order_id = f.text("client_order_id", 100);
  // Prices are read by type: a stop_limit needs both, a market order neither, and a price the type
  // doesn't use is ignored without being checked.
  if (r.type == kLimit || r.type == kStopLimit) r.limit_price = read_entry(f, "limit_price");
  if (r.type == kStop || r.type == kStopLimit) r.stop_price = read_entry(f, "stop_price");
  return r;
}

ModifyOrderRequest read_modify_order(const json& body) {
  const Fields f = fields(body);
  ModifyOrderRequest r;
  r.limit_price = change_of<double>(f, body, "limit_price", read_number);
  r.stop_price = change_of<double>(f, body, "stop_price", read_number);
  r.stop_loss = change_of<double>(f, body, "stop_loss", read_protective);
  r.take_profit = change_of<double>(f, body, "take_profit", read_protective);
  // qty has no "none" state, so a null is refused here instead of being taken as a removal.
  if (body.contains("qty")) {
    r.qty = f.number("qty");
    if (!r.qty) throw EngineError(422, "qty must be a number");
  }
  // Tests the outer optionals: {"take_profit": null} is a change and passes, while a body with
  // none of the five keys is refused.
  if (!r.limit_price && !r.stop_price && !r.stop_loss && !r.take_profit && !r.qty)
    throw EngineError(422, "Nothing to change: give limit_price, stop_price, stop_loss, take_profit or qty");
  return r;
}

OrderFilter read_order_filter(const Query& q) {
  OrderFilter f;
  for (const auto& s : q.list("status")) f.statuses.insert(lower(s));
  // The place of a name in this list is its type number, so the order must agree with kLimit and
  // its fellows. Both "stop" and "2" give 2.
  static const char* names[] = {"market", "limit", "stop", "stop_limit"};
  for (const auto& t : q.list("type")) {
    const std::string l = lower(t);
    int code = -1;
    for (int i = 0; i < 4; ++i)
      if (l == names[i] || l == std::to_string(i) || (i == 3 && (l == "stoplimit" || l == "stop-limit"))) code = i;
    if (code < 0) throw EngineError(422, "Unknown order type " + t);
    f.types.insert(code);
  }
  // The pending list asks for LIMIT and STOP; stop-limits are pending orders too.
  if (f.types.count(kLimit) || f.types.count(kStop)) f.types.insert(kStopLimit);
  f.symbol_id = fields(q).integer("symbol_id");
  return f;
}

// ---------------------------------------------------------------- positions

PositionFilter read_position_filter(const Query& q) {
  const Fields p = fields(q);
  PositionFilter f;
  f.open_only = p.flag("open_only").value_or(false);
  f.symbol_id = p.integer("symbol_id");
  // There is no page size ceiling here other than the cap in query_count.
  f.per_page = query_count(q, "per_page", 1000);
  return f;
}

// A close request may come without a JSON object at all, which asks for the whole position just as
// a missing qty does.
std::optional<double> read_close_qty(const json& body) {
  if (!body.is_object() || !body.contains("qty")) return std::nullopt;
  return fields(body).number("qty");
}

std::string read_close_all_filter(const Query& q) {
  auto f = q.get("pnl");
  if (!f || f->empty()) return {};
  // Lowered before the test and returned that way, so callers can compare with the two lower case
  // words.
  std::string filter = lower(*f);
  if (filter != "positive" && filter != "negative") throw EngineError(422, "pnl must be positive or negative");
  return filter;
}

ProtectionChange read_protection(const json& body) {
  const Fields f = fields(body);
  // Both parts may be absent; unlike read_modify_order, an empty change isn't refused here.
  return {change_of<double>(f, body, "stop_loss", read_protective),
          change_of<double>(f, body, "take_profit", read_protective)};
}

TrailingRequest read_trailing(const json& body) {
  const Fields f = fields(body);
  TrailingRequest r;
  r.enabled = f.flag("enabled").value_or(true);
  // Switching off needs no distance, so the other fields are neither read nor checked and keep
  // their defaults.
  if (!r.enabled) return r;
  if (auto t = f.text("distance_type", 20)) r.distance_type = lower(*t);
  if (r.distance_type != "pips" && r.distance_type != "price")
    throw EngineError(422, "distance_type must be pips or price");
  auto d = f.number("distance");
  // Written as a negated comparison so that a NaN is refused too.
  if (!d || !(*d > 0)) field_error("distance", "distance must be greater than 0", "must be greater than 0");
  r.distance = *d;
  return r;
}

// ---------------------------------------------------------------- history

PeriodFilter parse_period(const Query& q) {
  PeriodFilter f;
  f.symbol_id = fields(q).integer("symbol_id");
  f.from_ms = query_day(q, "from_date", f.from_date);
  // Adds one day in milliseconds, so the same date in from_date and to_date spans that full day,
  // 86400000 ms, and not an empty period.
  if (auto to = query_day(q, "to_date", f.to_date)) f.until_ms = *to + 86400000LL;
  return f;
}

HistoryQuery parse_history_query(const Query& q) {
  const Fields p = fields(q);
  HistoryQuery h;
  h.period = parse_period(q);
  if (auto page = p.integer("page")) h.page = std::max<int64_t>(1, *page);
  // page_size wins; per_page is looked at only without it. The result is held within 1 to 1000: 0
  // becomes 1 and 5000 becomes 1000.
  auto size = p.integer("page_size");
  if (!size) size = p.integer("per_page");
  if (size) h.page_size = std::clamp<int64_t>(*size, 1, 1000);
  // The name must match one of the listed keys in exact case, whereas sort_order below is lowered
  // first. An empty value keeps the default.
  if (auto s = q.get("sort_by"); s && !s->empty()) {
    static const char* keys[] = {"opened_at", "closed_at", "symbol", "ticket", "volume", "profit"};
    if (std::find(std::begin(keys), std::end(keys), *s) == std::end(keys))
      throw EngineError(422, "sort_by must be one of opened_at, closed_at, symbol, ticket, volume, profit");
    h.sort_by = *s;
  }
  if (auto s = q.get("sort_order"); s && !s->empty()) {
    std::string o = lower(*s);
    if (o != "asc" && o != "desc") throw EngineError(422, "sort_order must be asc or desc");
    h.sort_order = o;
  }
  // search is consulted only when q is not given. Spaces at both ends are then trimmed, other
  // white space stays.
  if (auto s = q.get("q")) h.search = *s;
  else if (auto s2 = q.get("search")) h.search = *s2;
  while (!h.search.empty() && h.search.front() == ' ') h.search.erase(h.search.begin());
  while (!h.search.empty() && h.search.back() == ' ') h.search.pop_back();
  return h;
}

// ---------------------------------------------------------------- test control

std::vector<RecordedPosition> read_recorded_positions(const json& body) {
  // A body that is no object yields end(), so the next line refuses it together with a missing
  // key, before anything is dereferenced.
  const auto list = body.is_object() ? body.find("positions") : body.end();
  if (list == body.end() || !list->is_array()) field_error("positions", "positions must be a list", "must be a list");
  if (list->size() > 5000) field_error("positions", "At most 5000 positions at once", "at most 5000");
  std::vector<RecordedPosition> out;
  for (const json& item : *list) {
    if (!item.is_object()) throw EngineError(422, "Each position must be a JSON object");
    const Fields f = fields(item);
    RecordedPosition r;
    r.symbol = f.need("symbol", f.text("symbol", 64));
    r.symbol_code = f.text("symbol_code", 200);
    r.side = f.need("side", f.code("side", {"buy", "sell"}));
    // Borrows the price reader for its rule: qty has to be present and above 0.
    r.qty = read_entry(f, "qty");
    r.open_price = read_entry(f, "open_price");
    r.close_price = read_entry(f, "close_price");
    r.opened_ms = f.need("opened_at", f.time("opened_at"));
    r.closed_ms = f.need("closed_at", f.time("closed_at"));
    // Equal times are allowed, so a position may open and close in the same millisecond.
    if (r.closed_ms < r.opened_ms) field_error("closed_at", "closed_at must not be before opened_at");
    if (auto reason = f.text("close_reason", 64)) r.close_reason = *reason;
    r.stop_loss = read_protective(f, "stop_loss");
    r.take_profit = read_protective(f, "take_profit");
    out.push_back(std::move(r));
  }
  return out;
}

// ---------------------------------------------------------------- alerts

AlertRequest read_alert(const json& body) {
  // Serves creation and update alike, so missing fields stay empty and are not refused here.
  const Fields f = fields(body);
  AlertRequest a;
  a.symbol_id = f.integer("symbol_id");
  a.condition = f.code("condition", {"cross", "cross_up", "cross_down"});
  a.trigger_mode = f.code("trigger_mode", {"once", "every_cross"});
  // Once sent, the target must be a price above 0; a null can't clear it.
  if (body.contains("target_price")) {
    a.target = f.number("target_price");
    if (!a.target || !(*a.target > 0))
      field_error("target_price", "target_price must be a price above 0", "must be a price above 0");
  }
  a.name = f.text("name", 200);
  a.message = f.text("message", 1000);
  a.notify_app = f.flag("notify_app");
  a.notify_push = f.flag("notify_push");
  a.notify_email = f.flag("notify_email");
  if (body.contains("expires_at")) {
    // Tells a missing expires_at, which changes nothing, from one sent without a time, which
    // leaves expires_ms empty.
    a.has_expiry = true;
    a.expires_ms = f.time("expires_at");
  }
  if (f.has("status")) {
    auto s = f.integer("status");
    // A request may only switch an alert on or off; other status values are refused.
    if (!s || (*s != kActive && *s != kDisabled))
      throw EngineError(422, "status can only be set to 0 (active) or 3 (disabled)");
    a.status = static_cast<int>(*s);
  }
  return a;
}

AlertFilter read_alert_filter(const Query& q) {
  AlertFilter f;
  for (const auto& s : q.list("status")) {
    auto n = parse_number(s);
    if (!n) throw EngineError(422, "status must be a number");
    f.statuses.insert(static_cast<int>(*n));
  }
  f.symbol_id = fields(q).integer("symbol_id");
  return f;
}

AlertLogFilter read_alert_log_filter(const Query& q) {
  AlertLogFilter f;
  // Values that aren't numbers are skipped, where read_alert_filter refuses them.
  for (const auto& s : q.list("event_type"))
    if (auto n = parse_number(s)) f.events.insert(static_cast<int>(*n));
  f.limit = query_count(q, "limit", 500);
  return f;
}

}  // namespace ts::trading
