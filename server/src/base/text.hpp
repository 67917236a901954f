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

}  // namespace ts
