/*
 * Turns a set of closed positions into three JSON answers: a searched and sorted page, a summary
 * report and a plain trade list. The functions take the vector by value, so they erase and sort in
 * place without disturbing the caller's copy. All three filter through in_period first, so they
 * agree on what a period holds. build_report and report_trades also sort alike, by close time and
 * then id, so for the same input the nth trade belongs to the nth curve point.
 */
#include "engine/trading/history.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/text.hpp"
#include "base/time.hpp"
#include "engine/trading/values.hpp"

namespace ts::trading {

namespace {

// Sorting by profit and the win or loss test use this figure, the same one report_trades shows.
double pnl(const Position& p) { return money(p.realized); }

}  // namespace

// The range is half open, so back-to-back periods share no position: with from 1000 and until
// 2000, a close at 1000 is in and one at 2000 is out. A position without a close time counts as
// closed at 0.
bool in_period(const PeriodFilter& f, const Position& p) {
  if (f.symbol_id && p.symbol_id != *f.symbol_id) return false;
  const int64_t closed = p.closed_ms.value_or(0);
  if (f.from_ms && closed < *f.from_ms) return false;
  if (f.until_ms && closed >= *f.until_ms) return false;
  return true;
}

json history_page(std::vector<Position> closed, const HistoryQuery& q) {
  const std::string needle = lower(q.search);
  std::string ticket = needle;
  // One leading # is dropped, and just for the id match: "#12" finds ids 12, 112 and 120, while
  // symbols are still searched for "#12". A lone # leaves the ticket empty, which by_ticket below
  // takes as no match rather than a match with every id.
  if (!ticket.empty() && ticket.front() == '#') ticket.erase(ticket.begin());
  std::erase_if(closed, [&](const Position& p) {
    if (!in_period(q.period, p)) return true;
    if (needle.empty()) return false;
    const bool by_ticket = !ticket.empty() && std::to_string(p.id).find(ticket) != std::string::npos;
    const bool by_symbol = lower(p.symbol_code).find(needle) != std::string::npos;
    return !(by_ticket || by_symbol);
  });
  // Gives -1, 0 or 1, so that the sort can tell a tie and settle it by id. A sort_by that matches
  // none of the names falls back to close time.
  auto key_less = [&](const Position& a, const Position& b) -> int {
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    if (q.sort_by == "opened_at") return cmp(a.opened_ms, b.opened_ms);
    if (q.sort_by == "symbol") return cmp(a.symbol_code, b.symbol_code);
    if (q.sort_by == "ticket") return cmp(a.id, b.id);
    if (q.sort_by == "volume") return cmp(round_to(a.initial_qty, 2), round_to(b.initial_qty, 2));
    if (q.sort_by == "profit") return cmp(pnl(a), pnl(b));
    return cmp(a.closed_ms.value_or(0), b.closed_ms.value_or(0));
  };
  const bool desc = q.sort_order == "desc";
  std::sort(closed.begin(), closed.end(), [&](const Position& a, const Position& b) {
    int c = key_less(a, b);
    if (c == 0) c = a.id < b.id ? -1 : (a.id > b.id ? 1 : 0);  // stable pages for equal keys
    return desc ? c > 0 : c < 0;
  });
  const int64_t total = static_cast<int64_t>(closed.size());
  // Rounds up: 41 positions at 20 a page give (41 + 19) / 20 = 3 pages, and no positions still
  // give 1. page_size is the divisor, so it must be above zero.
  const int64_t last_page = std::max<int64_t>(1, (total + q.page_size - 1) / q.page_size);
  json items = json::array();
  // A page past the last is empty; compared by division so no product overflows.
  if (q.page - 1 < (total + q.page_size - 1) / q.page_size) {
    const int64_t start = (q.page - 1) * q.page_size;
    for (int64_t i = start; i < total && i < start + q.page_size; ++i) items.push_back(to_json(closed[i]));
  }
  return {{"positions", items},
          {"meta", {{"total", total}, {"page", q.page}, {"per_page", q.page_size}, {"last_page", last_page}}}};
}

json build_report(std::vector<Position> closed, const PeriodFilter& f, int64_t now_ms) {
  std::erase_if(closed, [&](const Position& p) { return !in_period(f, p); });
  // The curve is a running sum, so the positions must be in close order before the loop.
  std::sort(closed.begin(), closed.end(), [](const Position& a, const Position& b) {
    return a.closed_ms != b.closed_ms ? a.closed_ms < b.closed_ms : a.id < b.id;
  });
  int wins = 0, losses = 0, even = 0;
  double gross_profit = 0, gross_loss = 0, biggest_win = 0, biggest_loss = 0, volume = 0, cumulative = 0;
  json curve = json::array();
  struct Row {
    int64_t symbol_id;
    std::string code;
    int trades = 0;
    double net = 0, volume = 0;
  };
  std::map<std::string, Row> by_symbol;
  for (const auto& p : closed) {
    const double v = pnl(p);
    if (v > 0) {
      ++wins;
      gross_profit += v;
      biggest_win = std::max(biggest_win, v);
    } else if (v < 0) {
      ++losses;
      gross_loss += v;
      biggest_loss = std::min(biggest_loss, v);
    } else {
      ++even;
    }
    volume += p.initial_qty;
    cumulative += v;
    curve.push_back({{"time", p.closed_ms.value_or(0) / 1000}, {"value", decimal_text(cumulative, 2)}});
    // A code's first position makes the row and gives its symbol_id; later ones just add to it.
    // The map puts the rows in code order.
    auto& row = by_symbol.try_emplace(p.symbol_code, Row{p.symbol_id, p.symbol_code}).first->second;
    ++row.trades;
    row.net += v;
    row.volume += p.initial_qty;
  }
  const int total = static_cast<int>(closed.size());
  json symbols = json::array();
  for (const auto& [code, r] : by_symbol)
    symbols.push_back({{"symbol_id", r.symbol_id},
                       {"symbol_code", r.code},
                       {"trades", r.trades},
                       {"net_pnl", money(r.net)},
                       {"volume", round_to(r.volume, 2)}});
  // 150 won against 50 lost gives 3.0, trades without a loss give null, and no trades at all give
  // 0.
  json profit_factor = nullptr;  // no losses: the factor has no finite value
  if (gross_loss < 0) profit_factor = round_to(gross_profit / -gross_loss, 2);
  else if (total == 0) profit_factor = 0.0;
  // Break-even trades count in the total and so lower the win rate: 2 wins in 3 trades give 66.67.
  // The zero checks keep an empty report from dividing by zero.
  json metrics = {
      {"total_trades", total},
      {"winning_trades", wins},
      {"losing_trades", losses},
      {"breakeven_trades", even},
      {"win_rate", total ? round_to(100.0 * wins / total, 2) : 0.0},
      {"net_pnl", money(gross_profit + gross_loss)},
      {"profit_factor", profit_factor},
      {"avg_win", wins ? money(gross_profit / wins) : 0.0},
      {"avg_loss", losses ? money(gross_loss / losses) : 0.0},
      {"biggest_win", money(biggest_win)},
      {"biggest_loss", money(biggest_loss)},
      {"total_volume", round_to(volume, 2)},
      {"gross_profit", money(gross_profit)},
      {"gross_loss", money(gross_loss)},
  };
  return {{"generated_at", iso_ms(now_ms)},
          {"period_from", f.from_date ? json(*f.from_date) : json(nullptr)},
          {"period_to", f.to_date ? json(*f.to_date) : json(nullptr)},
          {"symbol_id", f.symbol_id ? json(*f.symbol_id) : json(nullptr)},
          {"metrics", metrics},
          {"equity_curve", curve},
          {"by_symbol", symbols}};
}

json report_trades(std::vector<Position> closed, const PeriodFilter& f) {
  std::erase_if(closed, [&](const Position& p) { return !in_period(f, p); });
  std::sort(closed.begin(), closed.end(), [](const Position& a, const Position& b) {
    return a.closed_ms != b.closed_ms ? a.closed_ms < b.closed_ms : a.id < b.id;
  });
  json out = json::array();
  for (const auto& p : closed) {
    auto exit = p.exit_avg();
    out.push_back({{"id", p.id},
                   {"symbol_id", p.symbol_id},
                   {"symbol_code", p.symbol_code},
                   {"side", p.side == kBuy ? "buy" : "sell"},
                   {"qty", round_to(p.initial_qty, 2)},
                   {"open_price", round_to(p.avg_price, p.digits)},
                   {"close_price", exit ? json(round_to(*exit, p.digits)) : json(nullptr)},
                   {"realized_pnl", money(p.realized)},
                   {"commission", 0.0},
                   {"swap", 0.0},
                   {"close_reason", p.close_reason},
                   {"opened_at", iso_ms(p.opened_ms)},
                   {"closed_at", p.closed_ms ? json(iso_ms(*p.closed_ms)) : json(nullptr)}});
  }
  return out;
}

}  // namespace ts::trading
