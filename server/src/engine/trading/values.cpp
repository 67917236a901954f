#include "engine/trading/values.hpp"

#include <cctype>
#include <charconv>
#include <string>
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
  std::string s = res.ec == std::errc() ? std::string(buf, res.ptr) : std::to_string(r);
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

}  // namespace ts::trading
