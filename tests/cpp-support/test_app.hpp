/*
 * Does the work around the router that a network layer would do: call() splits the target, parses
 * the query, fills in caller address and headers, dispatches, and turns the response into an
 * Answer. get(), post() and login() are thin fronts for it. One app serves all calls of a TestApp,
 * so they share its context.
 */
#pragma once
// A whole server without sockets: requests go straight to the router.
#include <map>
#include <string>

#include "api/app.hpp"
#include "net/http.hpp"

struct Answer {
  int status = 0;
  ts::json body;
  // contains() is false for anything but an object, so a body that is not JSON gives null here
  // too.
  ts::json data() const { return body.contains("data") ? body["data"] : ts::json(nullptr); }
};

class TestApp {
 public:
  explicit TestApp(ts::api::Config cfg = defaults()) : app_(cfg) {}

  // The same seed and test control that with_test_control() asks of a server process.
  static ts::api::Config defaults() {
    ts::api::Config c;
    c.seed = 7;
    c.test_control = true;
    return c;
  }

  ts::api::Context& ctx() { return app_.ctx(); }
  ts::api::App& app() { return app_; }

  Answer call(ts::net::Method m, const std::string& target, const std::string& body = {},
              const std::string& token = {}, std::map<std::string, std::string> headers = {},
              bool loopback = true) {
    ts::net::Request r;
    r.method = m;
    r.target = target;
    // Without a question mark q is npos and the path is the whole target; "/a?x=1" splits into
    // path "/a" and query "x=1".
    auto q = target.find('?');
    r.path = target.substr(0, q);
    r.remote_ip = loopback ? "127.0.0.1" : "192.0.2.1";
    r.remote_loopback = loopback;
    Answer a;
    try {
      // A query that cannot be parsed never reaches the router; the error becomes a normal answer,
      // so a test can check its status.
      r.query = ts::net::parse_query(q == std::string::npos ? "" : target.substr(q + 1));
    } catch (const ts::net::ApiError& e) {
      auto res = ts::net::Response::error(e);
      a.status = res.status;
      a.body = ts::json::parse(res.body);
      return a;
    }
    r.body_text = body;
    // As every client of ours sends them.
    if (!body.empty() && !headers.count("content-type")) headers["content-type"] = "application/json";
    // The names were looked up as written, so a caller that sets its own content type has to use
    // lower case. A token given as an argument replaces an authorization header passed in the map.
    r.headers = std::move(headers);
    if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
    auto res = ctx().router.dispatch(r);
    a.status = res.status;
    a.body = ts::json::parse(res.body, nullptr, false);
    return a;
  }
  Answer get(const std::string& t, const std::string& token = {}) { return call(ts::net::Method::Get, t, {}, token); }
  Answer post(const std::string& t, const ts::json& body, const std::string& token = {},
              std::map<std::string, std::string> headers = {}) {
    // A null body is sent as no body, not as the text "null", and so gets no content type either.
    return call(ts::net::Method::Post, t, body.is_null() ? std::string{} : body.dump(), token, std::move(headers));
  }

  std::string login(const std::string& number, const std::string& password = "demo123") {
    auto a = post("/app/auth/login", {{"login", number}, {"password", password}, {"meta", ts::json::object()}}, {},
                  {{"x-app-variant", "trader"}});
    // A refused login gives an empty string, which call() takes as no token.
    return a.status == 200 ? a.data()["token"].get<std::string>() : std::string{};
  }

 private:
  ts::api::App app_;
};
