// Reading request values (decimals as JSON text or number), rounding and the
// date-time texts of the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "types.hpp"

namespace ts::trading {

// A decimal field: number, numeric text, null or missing. Throws a 422
// EngineError naming `field` when the value is present but not a number.
std::optional<double> read_decimal(const json& obj, const char* field);
// Protective prices: 0, null, "" and missing all mean "none".
std::optional<double> read_protective(const json& obj, const char* field);
std::optional<int64_t> read_int(const json& obj, const char* field);
std::optional<double> parse_number_text(const std::string& s);

double round_to(double v, int digits);
inline double money(double v) { return round_to(v, 2); }
// Shortest text of a decimal after rounding to `digits` ("1.1", "0.00012").
std::string decimal_text(double v, int digits = 10);

std::string iso_ms(int64_t epoch_ms);  // 2025-03-07T10:15:00.000Z
// ISO 8601 date-time with optional fraction and zone; nothing on bad input.
std::optional<int64_t> parse_iso(const std::string& s);
// "YYYY-MM-DD" -> epoch ms of that UTC day's start.
std::optional<int64_t> parse_day(const std::string& s);

std::string lower(std::string s);
std::string upper(std::string s);

}  // namespace ts::trading
