// Plain text helpers shared by every layer: case folding and strict numbers.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ts {

// ASCII case folding; other bytes stay as they are.
std::string lower(std::string s);
std::string upper(std::string s);

// A whole decimal integer ("+" allowed, nothing else around it).
std::optional<std::int64_t> parse_int(std::string_view s);
// A whole plain decimal ("-1.5", "2e3"); no hex, "inf", "nan" or spaces.
std::optional<double> parse_decimal(std::string_view s);

// A number as requests write it: a plain decimal of at most 64 characters,
// spaces in it ignored ("1 000.5").
std::optional<double> parse_number(std::string_view s);

// A whole number as requests write it ("12", "1.0", "1e3"): nothing when the
// text is not one; `too_large` when it is one beyond +-limit.
struct WholeText {
  std::optional<std::int64_t> value;
  bool too_large = false;
};
WholeText parse_whole(std::string_view s, std::int64_t limit);

}  // namespace ts
