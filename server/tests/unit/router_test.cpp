/*
 * Tests the router without a network: requests are built by hand and given straight to dispatch.
 * The fixture registers a few routes and an authenticator that knows one token, and the tests
 * check which handler answers, which status a refusal gets and what its body holds. Routes added
 * through api() answer under /app, those through control() under /test-control, and the latter
 * only once control is enabled.
 */
#include <gtest/gtest.h>

#include "net/router.hpp"

using namespace ts::net;

namespace {
// Sends back what the router filled in, the path parameters and the account, so tests can see both
// from outside.
Response echo(Request& r) {
  ts::json p = ts::json::object();
  for (auto& [k, v] : r.params) p[k] = v;
  return Response::data({{"params", p}, {"account", r.account}});
}

// gtest builds a new fixture for each test, so enabling control in one does not carry over to
// another.
struct RouterFixture : ::testing::Test {
  Router router;
  void SetUp() override {
    // Gets the token without the "Bearer " that call() puts before it; nullopt means not signed
    // in.
    router.set_authenticator([](const std::string& t) -> std::optional<std::int64_t> {
      if (t == "good") return 1;
      return std::nullopt;
    });
    auto app = router.api();
    // Registered ahead of the literal /search, which it would also match. The literal can then win
    // only by the router's preference, not by coming first.
    app.get("/md/symbols/{id}", echo);
    app.get("/md/symbols/search", [](Request&) { return Response::data("search"); });
    app.get("/open", echo, RouteOptions{.auth = false});
    app.post("/boom", [](Request&) -> Response { throw std::runtime_error("kaput"); });
    app.post("/json", [](Request& r) { return Response::data(r.body()); });
    router.control().post("/reset", echo, RouteOptions{.auth = false, .control = true});
  }
  // An empty token or body leaves out its header altogether, which is how the cases ask for an
  // anonymous request.
  Response call(Method m, const std::string& path, const std::string& token = {}, bool loopback = true,
                const std::string& body = {}) {
    Request r;
    r.method = m;
    r.path = path;
    r.remote_loopback = loopback;
    r.body_text = body;
    if (!body.empty()) r.headers["content-type"] = "application/json";  // as every client of ours sends it
    if (!token.empty()) r.headers["authorization"] = "Bearer " + token;
    return router.dispatch(r);
  }
  static ts::json body(const Response& r) { return ts::json::parse(r.body); }
};
}  // namespace

TEST_F(RouterFixture, MatchesParamsAndPrefersLiterals) {
  auto r = call(Method::Get, "/app/md/symbols/42", "good");
  ASSERT_EQ(r.status, 200);
  // Parameters reach the handler as text: "42", not 42.
  EXPECT_EQ(body(r)["data"]["params"]["id"], "42");
  EXPECT_EQ(body(r)["data"]["account"], 1);
  EXPECT_EQ(body(call(Method::Get, "/app/md/symbols/search", "good"))["data"], "search");
  EXPECT_EQ(call(Method::Get, "/app/md/symbols/42/", "good").status, 200);  // trailing slash
}

TEST_F(RouterFixture, StatusesForUnknownForbiddenAndFailing) {
  struct Case {
    Method m;
    const char* path;
    const char* token;
    bool loopback;
    int status;
  };
  // A known path with another method is 405, an unknown path 404. While control is off its routes
  // answer 404, from the same machine or not, just as a path that does not exist would.
  const Case cases[] = {
      {Method::Get, "/app/nothing", "good", true, 404},
      {Method::Delete, "/app/md/symbols/1", "good", true, 405},
      {Method::Get, "/app/md/symbols/1", "", true, 401},
      {Method::Get, "/app/md/symbols/1", "forged", true, 401},
      {Method::Get, "/app/open", "", true, 200},
      {Method::Post, "/app/boom", "good", true, 500},
      {Method::Post, "/test-control/reset", "", false, 404},
      {Method::Post, "/test-control/reset", "", true, 404},  // control routes are off
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = call(c.m, c.path, c.token, c.loopback);
    EXPECT_EQ(r.status, c.status);
    // Errors carry the message twice, at the top and under "error", and repeat the status in the
    // body.
    if (r.status >= 400) {
      auto b = body(r);
      EXPECT_TRUE(b["message"].is_string());
      EXPECT_TRUE(b["error"]["message"].is_string());
      EXPECT_EQ(b["statusCode"], c.status);
    }
  }
  // Once enabled, the route exists, and a caller from elsewhere gets 403 instead of 404.
  router.enable_control(true);
  EXPECT_EQ(call(Method::Post, "/test-control/reset", "", true).status, 200);
  EXPECT_EQ(call(Method::Post, "/test-control/reset", "", false).status, 403);
}

TEST_F(RouterFixture, JsonBodies) {
  // Text that is valid JSON but not an object, such as [1,2], is refused like broken text.
  for (const char* bad : {"", "{", "[1,2]", "\"text\"", "{\"a\":}", "nul"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(call(Method::Post, "/app/json", "good", true, bad).status, 400);
  }
  auto ok = call(Method::Post, "/app/json", "good", true, R"({"a":[1,{"b":null}]})");
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(body(ok)["data"]["a"][1]["b"], nullptr);
}
