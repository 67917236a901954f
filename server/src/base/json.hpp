// The JSON type every layer of the server speaks.
#pragma once
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace ts {
using json = nlohmann::json;

// An object built one member at a time: a braced list first makes each member
// a two-element array, which costs more than the record it describes.
class Members {
 public:
  Members() : j_(json::value_t::object) {}
  template <class V>
  Members& operator()(const char* key, V&& v) {
    j_.get_ref<json::object_t&>().emplace(key, std::forward<V>(v));
    return *this;
  }
  json take() { return std::move(j_); }

 private:
  json j_;
};

// Deeper documents are refused before parsing: copying or freeing one
// recurses once per level.
constexpr int kMaxJsonDepth = 64;

// Whether the text opens more than max_depth objects or arrays inside each other.
bool nests_deeper(std::string_view text, int max_depth = kMaxJsonDepth);

// The parsed document, or a discarded value when the text is malformed or
// nests deeper than max_depth.
json parse_json(std::string_view text, int max_depth = kMaxJsonDepth);
}  // namespace ts
