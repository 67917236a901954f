// Closed-position history (paging, sort, filters, search) and the trading
// report built from the same closed positions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records.hpp"
#include "types.hpp"

namespace ts::trading {

std::optional<std::string> query_value(const Query& q, const std::string& key);
// Every value of a repeated key, comma lists split.
std::vector<std::string> query_values(const Query& q, const std::string& key);

struct PeriodFilter {
  std::optional<int64_t> symbol_id;
  std::optional<std::string> from_date, to_date;  // YYYY-MM-DD as given
  std::optional<int64_t> from_ms, until_ms;       // until is exclusive: the day after to_date
  bool matches(const Position& p) const;
};
PeriodFilter parse_period(const Query& q);  // 422 on unreadable dates or ids

struct HistoryQuery {
  PeriodFilter period;
  int page = 1;
  int page_size = 50;
  std::string sort_by = "closed_at";
  std::string sort_order = "desc";
  std::string search;
};
HistoryQuery parse_history_query(const Query& q);

// {positions: [...], meta: {total, page, per_page, last_page}}
json history_page(std::vector<Position> closed, const HistoryQuery& q);
json build_report(std::vector<Position> closed, const PeriodFilter& f, int64_t now_ms);
json report_trades(std::vector<Position> closed, const PeriodFilter& f);

}  // namespace ts::trading
