#include "engine/trading/values.hpp"

#include <charconv>
#include <string>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <cstring>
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

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// v's last `width` digits, zero-padded, ending at `end`.
inline void put_digits(char* end, uint64_t v, int width) {
  while (width >= 2) {
    std::memcpy(end -= 2, kPairs + 2 * (v % 100), 2);
    v /= 100;
    width -= 2;
  }
  if (width) *--end = static_cast<char>('0' + v % 10);
}

inline int digit_count(uint64_t v) {
  int n = 1;
  for (uint64_t t = 10; n < 20 && v >= t; t *= 10) ++n;
  return n;
}

// Whole and fraction of u / 10^D, the divisor known when compiled.
template <int D>
inline void split(uint64_t u, uint64_t& whole, uint64_t& frac) {
  constexpr uint64_t unit = [] {
    uint64_t x = 1;
    for (int i = 0; i < D; ++i) x *= 10;
    return x;
  }();
  whole = u / unit;
  frac = u % unit;
}

inline void split(uint64_t u, int digits, uint64_t& whole, uint64_t& frac) {
  switch (digits) {
    case 0: return split<0>(u, whole, frac);
    case 1: return split<1>(u, whole, frac);
    case 2: return split<2>(u, whole, frac);
    case 3: return split<3>(u, whole, frac);
    case 4: return split<4>(u, whole, frac);
    case 5: return split<5>(u, whole, frac);
    case 6: return split<6>(u, whole, frac);
    case 7: return split<7>(u, whole, frac);
    case 8: return split<8>(u, whole, frac);
    case 9: return split<9>(u, whole, frac);
    case 10: return split<10>(u, whole, frac);
    case 11: return split<11>(u, whole, frac);
    default: return split<12>(u, whole, frac);
  }
}

}  // namespace

char* write_rounded(char* p, double v, int digits) {
  // round_to's value is k / 10^digits for k the product rounded, as long as
  // k is far inside a double's exact integers; its text is k's digits laid
  // out as the JSON printer lays out its shortest ones.
  const double scaled = digits >= 0 && digits <= kPowMax ? v * kPow[digits] : NAN;
  if (!(std::fabs(scaled) < 1e15)) return write_json_number(p, round_to(v, digits));
  // llround's value: the product truncated, then half away from zero
  // (exact: both are far inside a double's integers).
  int64_t k = static_cast<int64_t>(scaled);
  const double rest = scaled - static_cast<double>(k);
  if (rest >= 0.5) ++k;
  else if (rest <= -0.5) --k;
  if (k == 0) return static_cast<char*>(std::memcpy(p, "0.0", 3)) + 3;
  if (k < 0) *p++ = '-', k = -k;
  uint64_t whole, frac;
  split(static_cast<uint64_t>(k), digits, whole, frac);
  if (whole > 0) {
    // At most 15 digits before the point: always the fixed layout.
    const int n = digit_count(whole);
    put_digits(p += n, whole, n);
    *p++ = '.';
    if (frac == 0) {
      *p++ = '0';
      return p;
    }
    put_digits(p += digits, frac, digits);
    while (p[-1] == '0') --p;
    return p;
  }
  // Below one: the fraction's digits after its leading zeros.
  const int sig = digit_count(frac);
  const int zeros = digits - sig;
  if (zeros < 4) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(zeros));
    put_digits(p += zeros + sig, frac, sig);
    while (p[-1] == '0') --p;
    return p;
  }
  // 0.0000d... is written d.ddde-05 as the printer writes it.
  char* const first = p;
  put_digits(p + 1 + sig, frac, sig);  // one place on, the point goes in front of the second digit
  first[0] = first[1];
  p = first + 1 + sig;
  while (p[-1] == '0') --p;
  if (p - first > 2) first[1] = '.';
  else p = first + 1;
  const int e = zeros + 1;  // at most 12
  *p++ = 'e';
  *p++ = '-';
  std::memcpy(p, kPairs + 2 * e, 2);
  return p + 2;
}

void append_rounded(std::string& out, double v, int digits) {
  char buf[kRoundedMax];
  out.append(buf, write_rounded(buf, v, digits));
}

}  // namespace ts::trading
