#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace ts::net {

// The app origin and loopback http:// origins (any port) may call from a page.
bool origin_allowed(std::string_view origin);

// A Host header naming loopback (localhost, 127.x.y.z, [::1]; any port) or
// one of `extra` (host names, any case). Anything else is a page that reached
// us through a name it does not own (DNS rebinding).
bool host_allowed(std::string_view host, const std::vector<std::string>& extra = {});

// A body a state-changing request may carry: JSON, so that a page of another
// origin cannot send it as a "simple" cross-origin request.
bool is_json_content_type(std::string_view content_type);

inline constexpr const char* kCorsAllowMethods = "GET, POST, PUT, PATCH, DELETE, OPTIONS";
inline constexpr const char* kCorsAllowHeaders = "Authorization, Content-Type, X-App-Variant";
inline constexpr const char* kCorsMaxAge = "600";

}  // namespace ts::net
