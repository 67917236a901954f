#pragma once
#include <string>
#include <string_view>

namespace ts::net {

// The app origin and loopback http:// origins (any port) may call from a page.
bool origin_allowed(std::string_view origin);

inline constexpr const char* kCorsAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
inline constexpr const char* kCorsAllowHeaders = "Authorization, Content-Type, X-App-Variant";
inline constexpr const char* kCorsMaxAge = "600";

}  // namespace ts::net
