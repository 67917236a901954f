/*
 * Turns a raw query string into decoded key-value pairs and answers lookups on them. Query::parse
 * cuts at '&', then at the first '=', and passes both halves through url_decode, so a bad escape
 * anywhere refuses the whole query. The lookups scan the pairs in arrival order with exact,
 * case-sensitive key comparison.
 */
#include "base/query.hpp"

#include <cctype>

namespace ts {

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> url_decode(std::string_view in, bool plus_is_space) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: "%41" passes and gives 'A', while "%4" at the
      // end is refused.
      if (i + 2 >= in.size()) return std::nullopt;
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      char d = static_cast<char>(hi * 16 + lo);
      if (d == '\0') return std::nullopt;
      out.push_back(d);
      i += 2;
    } else if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Bytes outside the unreserved set become upper-case escapes, so a space is written "%20", which
// url_decode reads back under either plus_is_space setting.
std::string url_encode(std::string_view in) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : in) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::optional<Query> Query::parse(std::string_view qs) {
  Query q;
  std::size_t pos = 0;
  while (pos <= qs.size()) {
    std::size_t amp = qs.find('&', pos);
    if (amp == std::string_view::npos) amp = qs.size();
    std::string_view part = qs.substr(pos, amp - pos);
    if (!part.empty()) {
      // Cutting before decoding keeps an escaped '&' or '=' inside its value. "a=b=c" gives the
      // value "b=c", and a part without '=' gets an empty value.
      std::size_t eq = part.find('=');
      std::string_view k = part.substr(0, eq);
      std::string_view v = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
      auto dk = url_decode(k);
      auto dv = url_decode(v);
      if (!dk || !dv) return std::nullopt;
      if (!dk->empty()) q.pairs_.emplace_back(std::move(*dk), std::move(*dv));
    }
    pos = amp + 1;
  }
  return q;
}

bool Query::has(std::string_view key) const {
  for (auto& [k, v] : pairs_)
    if (k == key) return true;
  return false;
}

std::optional<std::string> Query::get(std::string_view key) const {
  for (auto& [k, v] : pairs_)
    if (k == key) return v;
  return std::nullopt;
}

std::vector<std::string> Query::all(std::string_view key) const {
  std::vector<std::string> out;
  for (auto& [k, v] : pairs_)
    if (k == key) out.push_back(v);
  return out;
}

std::vector<std::string> Query::list(std::string_view key) const {
  std::vector<std::string> out;
  for (auto& [k, v] : pairs_) {
    if (k != key) continue;
    std::size_t pos = 0;
    // Commas are sought in decoded text, so "%2C" separates items too.
    while (pos <= v.size()) {
      std::size_t comma = v.find(',', pos);
      if (comma == std::string::npos) comma = v.size();
      if (comma > pos) out.push_back(v.substr(pos, comma - pos));
      pos = comma + 1;
    }
  }
  return out;
}

}  // namespace ts
