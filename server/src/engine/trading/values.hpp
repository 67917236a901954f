// Rounding and the shortest decimal text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/trading/types.hpp"

namespace ts::trading {

double round_to(double v, int digits);
inline double money(double v) { return round_to(v, 2); }
// Shortest text of a decimal after rounding to `digits` ("1.1", "0.00012").
std::string decimal_text(double v, int digits = 10);

}  // namespace ts::trading
