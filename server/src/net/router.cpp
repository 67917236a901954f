/*
 * Turns a parsed request into an answer by comparing its path, segment by segment, with the
 * registered patterns and running the handler of the best match. dispatch goes in a fixed order:
 * host and origin checks, route choice, test-control checks, token check, handler; the first
 * failure decides the answer. Routes are kept in a plain list, and since dispatch only reads the
 * router, routes and settings must be in place before requests are served from several threads.
 */
#include "net/router.hpp"

#include <iostream>

#include "net/cors.hpp"
#include "base/query.hpp"

namespace ts::net {

// Empty segments are dropped, so "/app//orders/" gives {app, orders} and matches the same routes
// as "/app/orders".
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    if (slash > pos) out.push_back(path.substr(pos, slash - pos));
    pos = slash + 1;
  }
  return out;
}

void Router::add(Method m, const std::string& pattern, Handler h, RouteOptions o) {
  Route r{m, split_path(pattern), 0, std::move(h), o};
  // Counts the fixed segments that dispatch ranks matches by: "/app/accounts/{id}/permissions" has
  // 3 and beats "/app/accounts/{id}/{what}" with 2.
  for (auto& s : r.segments)
    if (!(s.size() > 2 && s.front() == '{' && s.back() == '}')) ++r.literals;
  routes_.push_back(std::move(r));
}

// Writes out only on a full match, so a pattern that fails halfway leaves no parameters behind.
bool Router::match(const Route& r, const std::vector<std::string>& segs, std::map<std::string, std::string>& out) {
  if (r.segments.size() != segs.size()) return false;
  std::map<std::string, std::string> params;
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const auto& p = r.segments[i];
    if (p.size() > 2 && p.front() == '{' && p.back() == '}') {
      params[p.substr(1, p.size() - 2)] = segs[i];
    } else if (p != segs[i]) {
      return false;
    }
  }
  out = std::move(params);
  return true;
}

namespace {
// Split before decoding, so an encoded slash stays inside its segment.
std::vector<std::string> request_segments(const Request& req) {
  if (req.target.empty()) return split_path(req.path);
  auto segs = split_path(req.target.substr(0, req.target.find('?')));
  for (auto& s : segs) {
    // A '+' in a path is an ordinary character, not a space as in a query, hence the false.
    auto d = url_decode(s, false);
    if (!d) throw bad_request("Malformed path");
    s = std::move(*d);
  }
  return segs;
}

bool changes_state(Method m) { return m == Method::Post || m == Method::Put || m == Method::Patch || m == Method::Delete; }

// Collects the differences of all compared bytes rather than returning at the first, so the time
// taken does not tell how many leading characters were right.
bool same_secret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}
}  // namespace

Response Router::dispatch(Request& req) const {
  try {
    // A page may reach us under a name it controls (DNS rebinding) or send a
    // "simple" request across origins whose answer it cannot read but whose
    // effect stands: refuse both before any route runs.
    if (auto host = req.header("host"); !host.empty() && !host_allowed(host, allowed_hosts_))
      return Response::error(421, "MISDIRECTED_REQUEST", "This server does not answer to the host " + host);
    if (changes_state(req.method)) {
      if (auto origin = req.header("origin"); !origin.empty() && !origin_allowed(origin))
        return Response::error(403, "FORBIDDEN", "Origin not allowed");
      if (!req.body_text.empty() && !is_json_content_type(req.header("content-type")))
        return Response::error(415, "UNSUPPORTED_MEDIA_TYPE", "Request bodies must be sent as application/json");
    }
    auto segs = request_segments(req);
    const Route* best = nullptr;
    bool path_known = false;
    std::map<std::string, std::string> best_params;
    for (const auto& r : routes_) {
      std::map<std::string, std::string> params;
      if (!match(r, segs, params)) continue;
      // Skipped before path_known is set: with test control off, a path that only control routes
      // match answers 404 like an unknown one, not 405.
      if (r.options.control && !control_enabled_) continue;
      path_known = true;
      bool same = r.method == req.method || (req.method == Method::Head && r.method == Method::Get);
      if (!same) continue;
      // Strictly greater, so among equally specific routes the one added first wins.
      if (!best || r.literals > best->literals) {
        best = &r;
        best_params = std::move(params);
      }
    }
    if (!best) {
      if (path_known) return Response::error(405, "METHOD_NOT_ALLOWED", "Method not allowed on " + req.path);
      return Response::error(404, "NOT_FOUND", "No route for " + std::string(method_name(req.method)) + " " + req.path);
    }
    if (best->options.control && !req.remote_loopback)
      return Response::error(403, "FORBIDDEN", "Test control is only answered on loopback");
    if (best->options.control && !control_secret_.empty() &&
        !same_secret(req.header("x-test-control-secret"), control_secret_))
      return Response::error(403, "FORBIDDEN", "Test control needs its secret");
    req.params = std::move(best_params);
    std::string token = req.bearer();
    // The token is resolved for routes without auth too, so their handlers can know the caller; a
    // bad token there just leaves the account as it was.
    if (!token.empty() && auth_) {
      if (auto id = auth_(token)) {
        req.account = *id;
        req.token = token;
      }
    }
    if (best->options.auth && req.account <= 0) {
      return Response::error(401, "AUTH_ERROR", token.empty() ? "Authentication required" : "Invalid or expired token");
    }
    return best->handler(req);
  } catch (const ApiError& e) {
    return Response::error(e);
  } catch (const std::exception& e) {
    if (error_map_)
      if (auto mapped = error_map_(e)) return Response::error(*mapped);
    std::cerr << "trading-server: handler failed on " << req.path << ": " << e.what() << "\n";
    return Response::error(500, "SERVER_ERROR", "Internal server error");
  }
}

}  // namespace ts::net
