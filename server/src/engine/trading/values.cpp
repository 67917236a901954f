#include "values.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace ts::trading {

int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<double> parse_number_text(const std::string& raw) {
  std::string s;
  for (char c : raw)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  // strtod also takes hex and "inf"; the wire only carries plain decimals.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  return v;
}

std::optional<double> read_decimal(const json& obj, const char* field) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(field);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) {
    double v = it->get<double>();
    if (std::isfinite(v)) return v;
  } else if (it->is_string()) {
    const auto& s = it->get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    if (auto v = parse_number_text(s)) return v;
  }
  throw EngineError(422, std::string("Invalid number in ") + field,
                    json::array({{{"field", field}, {"message", "must be a number"}}}));
}

std::optional<double> read_protective(const json& obj, const char* field) {
  auto v = read_decimal(obj, field);
  if (v && *v == 0) return std::nullopt;
  if (v && *v < 0)
    throw EngineError(422, std::string(field) + " must not be negative",
                      json::array({{{"field", field}, {"message", "must not be negative"}}}));
  return v;
}

std::optional<int64_t> read_int(const json& obj, const char* field) {
  auto v = read_decimal(obj, field);
  if (!v) return std::nullopt;
  if (std::floor(*v) != *v)
    throw EngineError(422, std::string("Invalid integer in ") + field,
                      json::array({{{"field", field}, {"message", "must be an integer"}}}));
  return static_cast<int64_t>(*v);
}

double round_to(double v, int digits) {
  static const double kPow[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  double f = digits >= 0 && digits <= 12 ? kPow[digits] : std::pow(10.0, digits);
  double r = std::round(v * f) / f;
  return r == 0 ? 0 : r;  // no "-0"
}

std::string decimal_text(double v, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, round_to(v, digits));
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s == "-0") s = "0";
  return s;
}

std::string iso_ms(int64_t ms) {
  time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  int frac = static_cast<int>(ms - static_cast<int64_t>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
  return buf;
}

static bool digits_at(const std::string& s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

static std::optional<int64_t> day_start(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  time_t t = timegm(&tm);
  std::tm back{};
  gmtime_r(&t, &back);
  if (back.tm_mday != d) return std::nullopt;  // 31 February and the like
  return static_cast<int64_t>(t) * 1000;
}

std::optional<int64_t> parse_day(const std::string& s) {
  int y, m, d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits_at(s, 0, 4, y) || !digits_at(s, 5, 2, m) ||
      !digits_at(s, 8, 2, d))
    return std::nullopt;
  return day_start(y, m, d);
}

std::optional<int64_t> parse_iso(const std::string& s) {
  if (s.size() < 10) return std::nullopt;
  auto day = parse_day(s.substr(0, 10));
  if (!day) return std::nullopt;
  if (s.size() == 10) return day;
  if (s[10] != 'T' && s[10] != ' ') return std::nullopt;
  int hh, mm, ss = 0;
  if (!digits_at(s, 11, 2, hh) || s.size() < 16 || s[13] != ':' || !digits_at(s, 14, 2, mm)) return std::nullopt;
  size_t p = 16;
  if (p < s.size() && s[p] == ':') {
    if (!digits_at(s, 17, 2, ss)) return std::nullopt;
    p = 19;
  }
  if (hh > 23 || mm > 59 || ss > 60) return std::nullopt;
  int64_t ms = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    int64_t scale = 100;
    size_t start = p;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
      ms += (s[p] - '0') * scale;
      scale /= 10;
      ++p;
    }
    if (p == start) return std::nullopt;
  }
  int64_t offset_min = 0;
  if (p < s.size()) {
    if (s[p] == 'Z' && p + 1 == s.size()) {
    } else if ((s[p] == '+' || s[p] == '-') && s.size() >= p + 6 && s[p + 3] == ':') {
      int oh, om;
      if (!digits_at(s, p + 1, 2, oh) || !digits_at(s, p + 4, 2, om) || s.size() != p + 6) return std::nullopt;
      offset_min = (oh * 60 + om) * (s[p] == '+' ? 1 : -1);
    } else {
      return std::nullopt;
    }
  }
  return *day + ((hh * 60 + mm) * 60 + ss) * 1000LL + ms - offset_min * 60000LL;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

}  // namespace ts::trading
