/*
 * Answers three yes-or-no questions about request headers by comparing text: may this origin call,
 * is this host name accepted, is the body JSON. No state is kept, and text that does not fit the
 * expected shape is refused. Both address checks cut off the port and compare the whole remaining
 * host, so a longer name that merely starts with localhost does not match it.
 */
#include "net/cors.hpp"

#include <cctype>

namespace ts::net {

namespace {
bool all_digits(std::string_view s) {
  // An empty part or port is refused, so 127..0.1 and localhost: both fail.
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool loopback_ipv4(std::string_view h) {
  // 127.x.y.z
  int parts = 0;
  std::size_t pos = 0;
  // With <= a trailing dot gets one more round with an empty part: 127.0.0.1. is refused, where <
  // would have counted four good parts.
  while (pos <= h.size()) {
    std::size_t dot = h.find('.', pos);
    if (dot == std::string_view::npos) dot = h.size();
    std::string_view p = h.substr(pos, dot - pos);
    // The length test comes before stoi, which thus gets at most three digits and cannot overflow.
    if (!all_digits(p) || p.size() > 3 || std::stoi(std::string(p)) > 255) return false;
    if (parts == 0 && p != "127") return false;
    ++parts;
    pos = dot + 1;
  }
  return parts == 4;
}
}  // namespace

bool origin_allowed(std::string_view origin) {
  if (origin == "trader://localhost") return true;
  constexpr std::string_view http = "http://";
  if (origin.substr(0, http.size()) != http) return false;
  std::string_view rest = origin.substr(http.size());
  std::string_view host = rest, port;
  if (!rest.empty() && rest.front() == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return false;
    host = rest.substr(0, close + 1);
    std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
      if (!all_digits(port)) return false;
    }
    return host == "[::1]";
  }
  std::size_t colon = rest.find(':');
  if (colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
    if (!all_digits(port) || port.size() > 5) return false;
  }
  return host == "localhost" || loopback_ipv4(host);
}

bool host_allowed(std::string_view host, const std::vector<std::string>& extra) {
  std::string_view name = host;
  if (!name.empty() && name.front() == '[') {
    std::size_t close = name.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = name.substr(close + 1);
    if (!after.empty() && (after.front() != ':' || !all_digits(after.substr(1)))) return false;
    return name.substr(0, close + 1) == "[::1]";
  }
  if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
    if (!all_digits(name.substr(colon + 1))) return false;
    name = name.substr(0, colon);
  }
  // A header of :8080 leaves no name, and an empty string in `extra` must not match it.
  if (name.empty()) return false;
  std::string low(name);
  for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (low == "localhost" || loopback_ipv4(low)) return true;
  // The port is gone from the name by now, so an entry of `extra` that holds a colon never
  // matches.
  for (const auto& e : extra) {
    std::string x = e;
    for (auto& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (x == low) return true;
  }
  return false;
}

bool is_json_content_type(std::string_view content_type) {
  // Without a semicolon find gives npos and substr keeps the whole text; application/json;
  // charset=utf-8 is cut to its media type.
  std::string_view media = content_type.substr(0, content_type.find(';'));
  while (!media.empty() && media.back() == ' ') media.remove_suffix(1);
  while (!media.empty() && media.front() == ' ') media.remove_prefix(1);
  std::string low(media);
  for (auto& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return low == "application/json";
}

}  // namespace ts::net
