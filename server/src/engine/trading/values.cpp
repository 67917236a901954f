#include "engine/trading/values.hpp"

#include <cctype>
#include <charconv>
#include <string>
#include <string_view>
#include <cmath>
#include <cstdio>

#include "base/text.hpp"
#include "base/time.hpp"

namespace ts::trading {

int64_t SystemClock::now_ms() const { return ts::now_ms(); }

std::optional<double> parse_number_text(const std::string& raw) {
  std::string s;
  for (char c : raw)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  return parse_decimal(s);
}

double round_to(double v, int digits) {
  static const double kPow[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  double f = digits >= 0 && digits <= 12 ? kPow[digits] : std::pow(10.0, digits);
  double r = std::round(v * f) / f;
  return r == 0 ? 0 : r;  // no "-0"
}

std::string decimal_text(double v, int digits) {
  char buf[400];
  const double r = round_to(v, digits);
  auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed, digits);
  std::string fallback;
  if (res.ec != std::errc()) fallback = std::to_string(r);
  // Trimmed where it was written: prices are made all the time.
  std::string_view s = res.ec == std::errc() ? std::string_view(buf, res.ptr - buf) : std::string_view(fallback);
  if (s.find('.') != std::string_view::npos) {
    while (!s.empty() && s.back() == '0') s.remove_suffix(1);
    if (!s.empty() && s.back() == '.') s.remove_suffix(1);
  }
  if (s == "-0") s = "0";
  return std::string(s);
}

}  // namespace ts::trading
