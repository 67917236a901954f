// Wall-clock time and the date-time texts of the wire (ISO 8601, UTC).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ts {

// Milliseconds since the epoch, from the system clock.
std::int64_t now_ms();

// "YYYY-MM-DD" -> epoch ms of that UTC day's start; impossible dates are refused.
std::optional<std::int64_t> parse_day(std::string_view s);
// An ISO 8601 date-time: a date alone (midnight UTC), or the date with "T", "t"
// or " ", HH:MM[:SS][.fraction] and an optional zone ("Z", "z", "+HH", "+HHMM",
// "+HH:MM"; none means UTC). The fraction counts to the millisecond.
std::optional<std::int64_t> parse_iso8601(std::string_view s);
// Epoch milliseconds as digits ("1712345678901") or an ISO 8601 date-time.
std::optional<std::int64_t> parse_time_ms(std::string_view s);

// 2025-03-07T10:15:00.000Z
std::string iso_ms(std::int64_t epoch_ms);
// The same text written to `out` (room for kIsoMsMax + 1 chars); its length.
constexpr std::size_t kIsoMsMax = 63;
std::size_t iso_ms_to(char* out, std::int64_t epoch_ms);

}  // namespace ts
