// Closed-position history (paging, sort, filters, search) and the trading
// report built from the same closed positions.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/trading/records.hpp"
#include "engine/trading/requests.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

// Whether a closed position falls in the period and symbol of the filter.
bool in_period(const PeriodFilter& f, const Position& p);

// {positions: [...], meta: {total, page, per_page, last_page}}
json history_page(std::vector<Position> closed, const HistoryQuery& q);
json build_report(std::vector<Position> closed, const PeriodFilter& f, int64_t now_ms);
json report_trades(std::vector<Position> closed, const PeriodFilter& f);

}  // namespace ts::trading
