/*
 * Folds case and reads numbers strictly, giving nothing rather than a partial result. parse_whole
 * tries parse_int first and falls back to parse_number, which strips spaces and hands the rest to
 * parse_decimal.
 */
#include "base/text.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ts {

std::string lower(std::string s) {
  // The unsigned char parameter matters: std::tolower is undefined for negative values other than
  // EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

std::optional<std::int64_t> parse_int(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  const char* b = s.data();
  const char* e = s.data() + s.size();
  // std::from_chars does not accept a leading '+', so it is skipped here.
  if (*b == '+') ++b;
  auto r = std::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
  return v;
}

std::optional<double> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  // strtod also takes hex floats and "inf"; only plain decimals are numbers here.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  // std::strtod needs a terminated string, which a string_view does not promise.
  std::string tmp(s);
  char* end = nullptr;
  double v = std::strtod(tmp.c_str(), &end);
  // An overflowing text such as "1e999" becomes infinity and is refused here.
  if (end != tmp.c_str() + tmp.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> parse_number(std::string_view raw) {
  if (raw.size() > 64) return std::nullopt;
  std::string s;
  for (char c : raw)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  return parse_decimal(s);
}

WholeText parse_whole(std::string_view s, std::int64_t limit) {
  // Digits alone are read exactly, past what a double holds.
  if (auto n = parse_int(s)) {
    if (*n > limit || *n < -limit) return {std::nullopt, true};
    return {n, false};
  }
  auto d = parse_number(s);
  if (!d || std::floor(*d) != *d) return {};
  // Beyond 2^53 a double no longer holds every whole number.
  const double bound = std::min(static_cast<double>(limit), 9007199254740992.0);
  // With a limit of 500, "1e3" fails parse_int, reads as 1000 and comes back as too_large, while
  // "1.5" was already refused as not whole.
  if (!(std::fabs(*d) <= bound)) return {std::nullopt, true};
  return {static_cast<std::int64_t>(*d), false};
}

}  // namespace ts
