/*
 * Writes orders and positions as JSON, either as a json value or straight to text, and computes a
 * position's average exit price and margin. One member list per record type serves both forms, so
 * a key added or renamed there changes both. P&L snapshot items are written by separate functions
 * instead, in parts that form one object only when joined in order: head, mark, figures, rate,
 * tail. The head opens the brace, the later parts start with a comma, and the tail closes it.
 */
#include "engine/trading/records.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

#include "base/time.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {
namespace {

std::optional<double> opt_price(const std::optional<double>& v, int digits) {
  return v ? std::optional<double>(round_to(*v, digits)) : std::nullopt;
}
// An empty string is written as null, not as "".
std::optional<std::string> opt_text(const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); }
std::optional<std::string> opt_time(const std::optional<int64_t>& ms) {
  return ms ? std::optional<std::string>(iso_ms(*ms)) : std::nullopt;
}

}  // namespace

std::string status_name(const std::string& s) {
  if (s == "accepted") return "Pending";
  if (s == "filled") return "Filled";
  if (s == "cancelled") return "Cancelled";
  if (s == "rejected") return "Rejected";
  return s;
}

// Closed quantity is a difference of doubles, so a tiny residue counts as nothing closed and
// avoids a senseless division. Closing 0.3 at 1.10 and 0.2 at 1.20 gives 0.57 / 0.5 = 1.14.
std::optional<double> Position::exit_avg() const {
  double q = closed_qty();
  if (q <= 1e-12) return std::nullopt;
  return exit_value / q;
}

// 0.5 lots of 100000 at 1.20, rate 1 and leverage 100, need 600. Leverage of zero or less counts
// as 1, so the full value is held.
double Position::margin(double leverage) const {
  return qty * contract_size * avg_price * conversion_rate / (leverage > 0 ? leverage : 1);
}

namespace {

// Out is called with a key and a value and returns itself, which lets the calls chain. Times
// appear both as ISO text and as raw milliseconds.
template <class Out>
Out& order_members(const Order& o, Out& m) {
  const int d = o.digits;
  return m("id", o.id)
      ("order_id", o.id)
      ("account_id", o.account_id)
      ("symbol_id", o.symbol_id)
      ("symbol_code", o.symbol_code)
      ("symbol", o.symbol_code)
      ("digits", o.digits)
      ("side", o.side)
      ("type", o.type)
      ("placed_type", o.placed_type)
      ("tif", 0)
      ("qty", round_to(o.qty, 2))
      ("limit_price", opt_price(o.limit_price, d))
      ("stop_price", opt_price(o.stop_price, d))
      ("stop_loss", opt_price(o.stop_loss, d))
      ("take_profit", opt_price(o.take_profit, d))
      ("status", o.status)
      ("status_name", status_name(o.status))
      ("reject_reason", opt_text(o.reject_reason))
      ("comment", o.comment)
      ("client_order_id", opt_text(o.client_order_id))
      ("created_at", iso_ms(o.created_ms))
      ("updated_at", iso_ms(o.updated_ms))
      ("filled_at", opt_time(o.filled_ms))
      ("triggered_at", opt_time(o.triggered_ms))
      ("fill_price", opt_price(o.fill_price, d))
      ("position_id", o.position_id)
      ("closing", o.closing)
      ("version", o.version)
      ("created_ms", o.created_ms)
      ("updated_ms", o.updated_ms)
      ("filled_ms", o.filled_ms)
      ("triggered_ms", o.triggered_ms);
}

}  // namespace

namespace {

template <class Out>
Out& position_members(const Position& p, Out& m) {
  const int d = p.digits;
  const double dir = p.side == kBuy ? 1 : -1;
  // Positive means in the position's favour: a sell from 1.2000 marked at 1.1950 gives +0.0050.
  // Without a mark price yet the change is 0 rather than the whole entry price.
  const double change = p.mark_price > 0 ? (p.mark_price - p.avg_price) * dir : 0;
  auto exit = p.exit_avg();
  return m("id", p.id)
      ("position_id", p.id)
      ("account_id", p.account_id)
      ("symbol_id", p.symbol_id)
      ("symbol_code", p.symbol_code)
      ("digits", p.digits)
      ("side", p.side)
      ("qty", round_to(p.qty, 2))
      ("initial_qty", round_to(p.initial_qty, 2))
      ("contract_size", p.contract_size)
      ("avg_price", round_to(p.avg_price, d))
      ("exit_avg", opt_price(exit, d))
      ("mark_price", round_to(p.mark_price, d))
      ("change", round_to(change, d))
      ("change_pct", p.avg_price > 0 ? round_to(change / p.avg_price * 100, 4) : 0.0)
      ("stop_loss", opt_price(p.stop_loss, d))
      ("take_profit", opt_price(p.take_profit, d))
      ("ts_enabled", p.ts_enabled)
      ("ts_price", opt_price(p.ts_price, d))
      ("ts_distance", opt_price(p.ts_distance, d))
      ("ts_distance_pips", opt_price(p.ts_distance_pips, 1))
      ("ts_type", opt_text(p.ts_type))
      ("best_price", opt_price(p.best_price, d))
      ("cum_swap", money(p.swap))
      ("cum_commission", money(p.commission))
      ("unrealized_pnl", p.open() ? money(p.unrealized) : 0.0)
      ("realized_pnl", money(p.realized))
      ("conversion_rate", p.conversion_rate)
      ("opened_at", iso_ms(p.opened_ms))
      ("closed_at", opt_time(p.closed_ms))
      ("close_reason", opt_text(p.close_reason))
      ("order_id", p.order_id)
      ("comment", p.comment)
      ("exit_value", p.exit_value)
      ("opened_ms", p.opened_ms)
      ("closed_ms", p.closed_ms)
      ("status", p.open() ? "open" : "closed");
}

}  // namespace

json to_json(const Order& o) {
  Members m;
  return order_members(o, m).take();
}
// Orders and positions run to 600-700 bytes.
std::string order_text(const Order& o) {
  TextMembers m(1024);
  return order_members(o, m).take();
}
json to_json(const Position& p) {
  Members m;
  return position_members(p, m).take();
}
std::string position_text(const Position& p) {
  TextMembers m(1024);
  return position_members(p, m).take();
}
namespace {
// Members written as TextMembers writes them, each after a comma or the brace.
void put(std::string& out, int64_t v) {
  // The longest int64_t takes 20 characters with its sign, so to_chars cannot run out of room. It
  // writes no terminator, hence the append by range.
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}
void put(std::string& out, double v) { append_json_number(out, v); }
void put(std::string& out, bool v) { out += v ? "true" : "false"; }
void put(std::string& out, const std::optional<double>& v) {
  if (v) append_json_number(out, *v);
  else out += "null";
}
}  // namespace

void append_pnl_head(std::string& out, const Position& p) {
  // The comma operator runs += first and put after it, so the key lands before its value.
  out += "{\"id\":", put(out, p.id);
  out += ",\"position_id\":", put(out, p.id);
  out += ",\"symbol_code\":", append_json_string(out, p.symbol_code);
  // The cast picks an overload: a plain int would convert equally well to int64_t, double or bool,
  // and the call would be ambiguous.
  out += ",\"side\":", put(out, static_cast<int64_t>(p.side));
  out += ",\"qty\":", put(out, round_to(p.qty, 2));
  out += ",\"avg_price\":", put(out, round_to(p.avg_price, p.digits));
}

namespace {
// Copies without a terminator and returns the place for the next write; the caller must have left
// room.
char* put_key(char* p, std::string_view key) { return static_cast<char*>(std::memcpy(p, key.data(), key.size())) + key.size(); }
}  // namespace

// The key with its punctuation is the 14 in kPnlMarkMax. The figures' three keys add up to 10 + 14
// + 18 = 42, and the rate's is 19, so a renamed key needs its constant changed too.
char* write_pnl_mark(char* out, const Position& p) {
  return write_rounded(put_key(out, ",\"mark_price\":"), p.mark_price, p.digits);
}

char* write_pnl_figures(char* out, const Position& p) {
  const int d = p.digits;
  const double change = (p.mark_price - p.avg_price) * (p.side == kBuy ? 1 : -1);
  out = write_rounded(put_key(out, ",\"change\":"), change, d);
  out = put_key(out, ",\"change_pct\":");
  out = p.avg_price > 0 ? write_rounded(out, change / p.avg_price * 100, 4) : put_key(out, "0.0");
  return write_rounded(put_key(out, ",\"unrealized_pnl\":"), p.unrealized, 2);
}

// The rate is written without rounding to the price digits.
char* write_pnl_rate(char* out, const Position& p) {
  return write_json_number(put_key(out, ",\"conversion_rate\":"), p.conversion_rate);
}

// Must come last, as it closes the object. Levels that are not set are written as null.
void append_pnl_tail(std::string& out, const Position& p) {
  const int d = p.digits;
  out += ",\"stop_loss\":", put(out, opt_price(p.stop_loss, d));
  out += ",\"take_profit\":", put(out, opt_price(p.take_profit, d));
  out += ",\"ts_enabled\":", put(out, p.ts_enabled);
  out += ",\"ts_price\":", put(out, opt_price(p.ts_price, d));
  out += ",\"best_price\":", put(out, opt_price(p.best_price, d));
  out += '}';
}

std::string pnl_item_text(const Position& p) {
  std::string out;
  out.reserve(384);
  append_pnl_head(out, p);
  // Holds the three middle parts at their longest, each starting where the one before ended.
  char buf[kPnlMarkMax + kPnlFiguresMax + kPnlRateMax];
  char* end = write_pnl_mark(buf, p);
  end = write_pnl_figures(end, p);
  // The rate is written before append runs, since its returned end is the argument that bounds the
  // copy.
  out.append(buf, write_pnl_rate(end, p));
  append_pnl_tail(out, p);
  return out;
}

}  // namespace ts::trading
