#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ts::net {

// Percent-decodes one query component ('+' is a space). Returns nothing for a
// malformed escape or a decoded NUL.
std::optional<std::string> url_decode(std::string_view in, bool plus_is_space = true);
std::string url_encode(std::string_view in);

// A parsed query string. Keys may repeat (type=LIMIT&type=STOP) and a value
// may be a comma-joined list (symbols=EURUSD,GBPUSD); `list` folds both.
class Query {
 public:
  // Throws ApiError 400 on a malformed escape.
  static Query parse(std::string_view qs);

  bool has(std::string_view key) const;
  // First value of the key, if any (empty text counts as a value).
  std::optional<std::string> get(std::string_view key) const;
  // Every value of every occurrence, split on commas, empty items dropped.
  std::vector<std::string> list(std::string_view key) const;
  // Every raw value of a repeated key, unsplit.
  std::vector<std::string> all(std::string_view key) const;

  // Typed readers: nothing when absent or empty, ApiError 400 when present but
  // not of the type.
  std::optional<std::int64_t> get_int(std::string_view key) const;
  std::optional<double> get_number(std::string_view key) const;
  std::optional<bool> get_bool(std::string_view key) const;

  const std::vector<std::pair<std::string, std::string>>& pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// A number of the wire (query, path, body): a plain decimal of at most 64
// characters. Integers are read with ts::parse_int.
std::optional<double> parse_number(std::string_view s);

}  // namespace ts::net
