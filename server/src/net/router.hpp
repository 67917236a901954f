#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/http.hpp"

namespace ts::net {

using Handler = std::function<Response(Request&)>;

struct RouteOptions {
  bool auth = true;      // a valid bearer token is required (401 otherwise)
  bool control = false;  // a test-control route: exists only with --test-control, loopback callers only
};

// Method + path pattern ("/app/accounts/{id}/permissions") -> handler. Literal
// segments win over {params} when two patterns match the same path.
class Router {
 public:
  class Scope {
   public:
    Scope(Router& r, std::string prefix) : r_(r), prefix_(std::move(prefix)) {}
    void add(Method m, const std::string& p, Handler h, RouteOptions o = {}) { r_.add(m, prefix_ + p, std::move(h), o); }
    void get(const std::string& p, Handler h, RouteOptions o = {}) { add(Method::Get, p, std::move(h), o); }
    void post(const std::string& p, Handler h, RouteOptions o = {}) { add(Method::Post, p, std::move(h), o); }
    void put(const std::string& p, Handler h, RouteOptions o = {}) { add(Method::Put, p, std::move(h), o); }
    void patch(const std::string& p, Handler h, RouteOptions o = {}) { add(Method::Patch, p, std::move(h), o); }
    void del(const std::string& p, Handler h, RouteOptions o = {}) { add(Method::Delete, p, std::move(h), o); }

   private:
    Router& r_;
    std::string prefix_;
  };

  // Resolves a bearer token to an account id (nothing when unknown or revoked).
  using Authenticator = std::function<std::optional<std::int64_t>(const std::string& token)>;

  void add(Method m, const std::string& pattern, Handler h, RouteOptions o = {});
  Scope scope(std::string prefix) { return Scope(*this, std::move(prefix)); }
  Scope api() { return scope("/app"); }       // trading-server REST
  Scope control() { return scope("/test-control"); }  // test-control routes (pass RouteOptions{.control=true})

  void set_authenticator(Authenticator a) { auth_ = std::move(a); }
  void enable_control(bool on) { control_enabled_ = on; }
  bool control_enabled() const { return control_enabled_; }
  // When set, test-control routes also need it in "X-Test-Control-Secret".
  void set_control_secret(std::string s) { control_secret_ = std::move(s); }
  // Host names besides loopback the server answers to.
  void set_allowed_hosts(std::vector<std::string> h) { allowed_hosts_ = std::move(h); }
  // The answer to a handler's exception other than ApiError; nothing (or no
  // map) makes it a 500.
  using ErrorMap = std::function<std::optional<ApiError>(const std::exception&)>;
  void set_error_map(ErrorMap m) { error_map_ = std::move(m); }

  // Matches, authenticates and runs the handler. Never throws: handler errors
  // become error answers (ApiError as given, others as the error map says, else a 500).
  Response dispatch(Request& req) const;

  // For tests and the listing at start.
  std::size_t size() const { return routes_.size(); }

 private:
  struct Route {
    Method method;
    std::vector<std::string> segments;  // "{name}" marks a parameter
    int literals = 0;
    Handler handler;
    RouteOptions options;
  };
  static bool match(const Route& r, const std::vector<std::string>& segs, std::map<std::string, std::string>& out);

  std::vector<Route> routes_;
  Authenticator auth_;
  bool control_enabled_ = false;
  std::string control_secret_;
  std::vector<std::string> allowed_hosts_;
  ErrorMap error_map_;
};

std::vector<std::string> split_path(const std::string& path);

}  // namespace ts::net
