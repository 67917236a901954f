#include "engine/trading/values.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/time.hpp"

namespace ts::trading {

int64_t SystemClock::now_ms() const { return ts::now_ms(); }

namespace {
constexpr double kPow[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
constexpr int kPowMax = 12;
}  // namespace

double round_to(double v, int digits) {
  double f = digits >= 0 && digits <= kPowMax ? kPow[digits] : std::pow(10.0, digits);
  double r = std::round(v * f) / f;
  return r == 0 ? 0 : r;  // no "-0"
}

std::string decimal_text(double v, int digits) {
  char buf[400];
  const double r = round_to(v, digits);
  // r is some k / 10^digits. While k is far inside a double's exact integers,
  // r x 10^digits rounds back to k, and k's digits are r's: no float printing.
  if (digits >= 0 && digits <= kPowMax) {
    const double scaled = r * kPow[digits];
    if (std::fabs(scaled) < 0x1p50) {
      const int64_t k = std::llround(scaled);
      const uint64_t whole = static_cast<uint64_t>(k < 0 ? -k : k), unit = static_cast<uint64_t>(kPow[digits]);
      char* p = buf;
      if (k < 0) *p++ = '-';
      p = std::to_chars(p, buf + sizeof buf, whole / unit).ptr;
      if (uint64_t frac = whole % unit) {
        *p++ = '.';
        int n = digits;
        while (frac % 10 == 0) frac /= 10, --n;  // trailing zeros go
        for (int i = n - 1; i >= 0; --i, frac /= 10) p[i] = static_cast<char>('0' + frac % 10);
        p += n;
      }
      return std::string(buf, p);
    }
  }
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

void append_rounded(std::string& out, double v, int digits) {
  // round_to's value is k / 10^digits for k the product rounded, as long as
  // k is far inside a double's exact integers.
  const double scaled = digits >= 0 && digits <= kPowMax ? v * kPow[digits] : NAN;
  if (!(std::fabs(scaled) < 1e15)) return append_json_number(out, round_to(v, digits));
  int64_t k = std::llround(scaled);
  if (k == 0) {
    out += "0.0";
    return;
  }
  char buf[48];
  char* p = buf;
  if (k < 0) *p++ = '-', k = -k;
  int exponent = -digits;
  while (k % 10 == 0) k /= 10, ++exponent;
  char* const first = p;
  const int len = static_cast<int>(std::to_chars(first, buf + sizeof buf, k).ptr - first);
  // Laid out as the JSON printer lays out its shortest digits.
  out.append(buf, nlohmann::detail::dtoa_impl::format_buffer(first, len, exponent, -4,
                                                                std::numeric_limits<double>::digits10));
}

}  // namespace ts::trading
