#include "net/router.hpp"

#include <iostream>

namespace ts::net {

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
  for (auto& s : r.segments)
    if (!(s.size() > 2 && s.front() == '{' && s.back() == '}')) ++r.literals;
  routes_.push_back(std::move(r));
}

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

Response Router::dispatch(Request& req) const {
  try {
    auto segs = split_path(req.path);
    const Route* best = nullptr;
    bool path_known = false;
    std::map<std::string, std::string> best_params;
    for (const auto& r : routes_) {
      std::map<std::string, std::string> params;
      if (!match(r, segs, params)) continue;
      if (r.options.control && !control_enabled_) continue;
      path_known = true;
      bool same = r.method == req.method || (req.method == Method::Head && r.method == Method::Get);
      if (!same) continue;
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
    req.params = std::move(best_params);
    std::string token = req.bearer();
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
    std::cerr << "trading-server: handler failed on " << req.path << ": " << e.what() << "\n";
    return Response::error(500, "SERVER_ERROR", "Internal server error");
  }
}

}  // namespace ts::net
