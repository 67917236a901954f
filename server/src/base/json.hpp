// The JSON type every layer of the server speaks.
#pragma once
#include <string_view>

#include <nlohmann/json.hpp>

namespace ts {
using json = nlohmann::json;

// Deeper documents are refused before parsing: copying or freeing one
// recurses once per level.
constexpr int kMaxJsonDepth = 64;

// Whether the text opens more than max_depth objects or arrays inside each other.
bool nests_deeper(std::string_view text, int max_depth = kMaxJsonDepth);

// The parsed document, or a discarded value when the text is malformed or
// nests deeper than max_depth.
json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);
}  // namespace ts
