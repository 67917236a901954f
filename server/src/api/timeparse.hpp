#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ts::api {

// Epoch milliseconds from "1712345678901" or an ISO 8601 date-time
// ("2024-04-05T19:34:38.901Z", "+02:00" offsets, a date alone means midnight UTC).
std::optional<std::int64_t> parse_time_ms(std::string_view text);
std::string iso_time(std::int64_t ms);

}  // namespace ts::api
