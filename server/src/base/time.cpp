/*
 * Converts between epoch milliseconds and UTC date texts using integer calendar arithmetic,
 * without the system's time zone tables. Reading goes from parse_time_ms to parse_iso8601 to
 * parse_day, each step refusing what it cannot read in full. Writing goes through iso_ms_to, which
 * iso_ms wraps with a local buffer.
 */
#include "base/time.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.hpp"

namespace ts {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so the leap day falls at the end of a year. For 1970-01-01 the
  // year becomes 1969, era 4, year 369 of the era, day 306: 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The month indexes the table, so it must be 1 to 12; parse_day tests that before calling.
unsigned days_in_month(int y, int m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  // The bounds test lets callers pass a position past the end of a short text and simply get
  // false.
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::int64_t> parse_day(std::string_view s) {
  int y, m, d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4, y) || !digits(s, 5, 2, m) ||
      !digits(s, 8, 2, d))
    return std::nullopt;
  // The tests run left to right: the month is checked before it indexes the table, and the day
  // before it is cast to unsigned.
  if (m < 1 || m > 12 || d < 1 || static_cast<unsigned>(d) > days_in_month(y, m)) return std::nullopt;
  return days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * kDayMs;
}

std::optional<std::int64_t> parse_iso8601(std::string_view s) {
  if (s.size() < 10) return std::nullopt;
  auto day = parse_day(s.substr(0, 10));
  if (!day) return std::nullopt;
  if (s.size() == 10) return day;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  int h, mi, sec = 0;
  if (!digits(s, 11, 2, h) || s.size() < 16 || s[13] != ':' || !digits(s, 14, 2, mi)) return std::nullopt;
  std::size_t p = 16;
  if (p < s.size() && s[p] == ':') {
    if (!digits(s, p + 1, 2, sec)) return std::nullopt;
    p += 3;
  }
  // Second 60 is accepted for leap seconds and runs into the next minute, so 23:59:60 equals the
  // start of the next day.
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
  std::int64_t ms = *day + (h * 3600LL + mi * 60LL + sec) * 1000;
  if (p < s.size() && s[p] == '.') {
    ++p;
    int frac = 0, n = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
      // Digits after the third are consumed but dropped: ".1239" counts as 123 ms. Shorter
      // fractions are padded below, so ".5" becomes 500.
      if (n < 3) frac = frac * 10 + (s[p] - '0');
      ++n;
      ++p;
    }
    if (n == 0) return std::nullopt;
    for (int k = n; k < 3; ++k) frac *= 10;
    ms += frac;
  }
  if (p == s.size()) return ms;
  if (s[p] == 'Z' || s[p] == 'z') return p + 1 == s.size() ? std::optional<std::int64_t>(ms) : std::nullopt;
  if (s[p] != '+' && s[p] != '-') return std::nullopt;
  int oh, om = 0;
  if (!digits(s, p + 1, 2, oh)) return std::nullopt;
  std::size_t q = p + 3;
  if (q < s.size()) {
    if (s[q] == ':') ++q;
    if (!digits(s, q, 2, om)) return std::nullopt;
    q += 2;
  }
  if (q != s.size() || oh > 23 || om > 59) return std::nullopt;
  const std::int64_t offset = (oh * 60LL + om) * 60'000;
  // A local time ahead of UTC is reduced to reach UTC: 12:00+02:00 is 10:00Z.
  return s[p] == '+' ? ms - offset : ms + offset;
}

std::optional<std::int64_t> parse_time_ms(std::string_view s) {
  if (s.empty() || s.size() > 40) return std::nullopt;
  // Integers win over dates, so a bare "2025" means 2025 ms after the epoch, not a year.
  if (auto n = parse_int(s)) return *n;
  if (s.size() >= 10 && s[4] == '-') return parse_iso8601(s);
  if (auto d = parse_decimal(s); d && std::floor(*d) == *d) return static_cast<std::int64_t>(*d);
  return std::nullopt;
}

std::size_t iso_ms_to(char* out, std::int64_t ms) {
  // Rounds down for times before 1970, so that rem stays within one day: -1 ms gives day -1 and
  // rem 86,399,999, printed as 1969-12-31T23:59:59.999Z.
  std::int64_t days = ms >= 0 ? ms / kDayMs : -((-ms + kDayMs - 1) / kDayMs);
  std::int64_t rem = ms - days * kDayMs;
  // civil_from_days
  std::int64_t z = days + 719468;
  // Undoes days_from_civil, again with years starting in March: day 0 gives era 4, doe 135080, yoe
  // 369, doy 306 and mp 10, which is January 1; the year then moves from 1969 to 1970.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
  if (y >= 0 && y <= 9999) {
    // Every record carries several of these: two digits at a time, no printf.
    static constexpr auto kPairs = [] {
      std::array<char, 200> p{};
      for (int i = 0; i < 100; ++i) {
        p[2 * i] = static_cast<char>('0' + i / 10);
        p[2 * i + 1] = static_cast<char>('0' + i % 10);
      }
      return p;
    }();
    // The template supplies the separators and no terminator is written, so callers must use the
    // returned length.
    std::memcpy(out, "0000-00-00T00:00:00.000Z", 24);
    auto put2 = [out](size_t at, int64_t v) { std::memcpy(out + at, &kPairs[2 * v], 2); };
    const int64_t msec = rem % 1000;
    put2(0, y / 100);
    put2(2, y % 100);
    put2(5, m);
    put2(8, d);
    put2(11, rem / 3'600'000);
    put2(14, rem / 60'000 % 60);
    put2(17, rem / 1000 % 60);
    out[20] = static_cast<char>('0' + msec / 100);
    put2(21, msec % 100);
    return 24;
  }
  // Years outside 0 to 9999 do not fit the fixed template. snprintf also writes a terminator,
  // which is why the buffer needs kIsoMsMax + 1 characters.
  const int n = std::snprintf(out, kIsoMsMax + 1, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(y), m,
                              d, static_cast<long long>(rem / 3'600'000), static_cast<long long>(rem / 60'000 % 60),
                              static_cast<long long>(rem / 1000 % 60), static_cast<long long>(rem % 1000));
  return n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kIsoMsMax);
}

std::string iso_ms(std::int64_t ms) {
  char buf[kIsoMsMax + 1];
  return std::string(buf, iso_ms_to(buf, ms));
}

}  // namespace ts
