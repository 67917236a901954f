// Rounding and the shortest decimal text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/trading/types.hpp"

namespace ts::trading {

double round_to(double v, int digits);
inline double money(double v) { return round_to(v, 2); }
// Shortest text of a decimal after rounding to `digits` ("1.1", "0.00012").
std::string decimal_text(double v, int digits = 10);
// What append_json_number writes for round_to(v, digits), written from the
// rounded value's integer digits rather than by searching for the shortest
// ones: a value of 15 digits or fewer is that decimal exactly.
void append_rounded(std::string& out, double v, int digits);
// The same text written at p, which has room for kRoundedMax characters; the end.
constexpr std::size_t kRoundedMax = kJsonNumberMax;
char* write_rounded(char* p, double v, int digits);

}  // namespace ts::trading
