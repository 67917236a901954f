// Query strings: the percent escapes of a URL and the parameters they carry.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ts {

// Percent-decodes one query component ('+' is a space). Returns nothing for a
// malformed escape or a decoded NUL.
std::optional<std::string> url_decode(std::string_view in, bool plus_is_space = true);
std::string url_encode(std::string_view in);

// The parameters of a query in arrival order. Keys may repeat
// (type=LIMIT&type=STOP) and a value may be a comma-joined list
// (symbols=EURUSD,GBPUSD); `list` folds both. Typed values are read through
// `Fields` (base/fields.hpp).
class Query {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  Query() = default;
  Query(std::initializer_list<std::pair<std::string, std::string>> pairs) : pairs_(pairs) {}
  explicit Query(Pairs pairs) : pairs_(std::move(pairs)) {}

  // Nothing on a malformed escape.
  static std::optional<Query> parse(std::string_view qs);

  bool has(std::string_view key) const;
  // First value of the key, if any (empty text counts as a value).
  std::optional<std::string> get(std::string_view key) const;
  // Every value of every occurrence, split on commas, empty items dropped.
  std::vector<std::string> list(std::string_view key) const;
  // Every raw value of a repeated key, unsplit.
  std::vector<std::string> all(std::string_view key) const;

  const Pairs& pairs() const { return pairs_; }

 private:
  Pairs pairs_;
};

}  // namespace ts
