// Requests built to crash the server or slip past its readers: each answers
// a clear 4xx (or an empty page) and the server stays up.
#include <gtest/gtest.h>

#include <string>

#include "base/time.hpp"
#include "test_app.hpp"

using ts::json;
using ts::net::Method;

namespace {

// Gives balanced brackets around an empty array: nested(2) is [[]]. The depth must be at least 1
// to be valid JSON, and a negative one would convert to a huge length.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each TEST_F gets a fresh fixture, so orders or logouts in one test do not reach another. A fatal
// failure in SetUp makes gtest skip the test body, so the tests can rely on the token and the
// position.
struct Hostile : ::testing::Test {
  TestApp t;
  std::string tok;
  // Id of the position opened in SetUp, used to build paths that point at a real record.
  int64_t position = 0;
  void SetUp() override {
    tok = t.login("10001");
    ASSERT_FALSE(tok.empty());
    const json one = {{"symbol", "EURUSD"}, {"side", "buy"}, {"qty", "1"}, {"open_price", "1.1"},
                      {"close_price", "1.2"}, {"opened_at", "2025-03-07T08:00:00Z"}, {"closed_at", "2025-03-07T09:00:00Z"}};
    // Three closed trades give the history more than one page at page_size=1, and a known end for
    // huge page numbers to lie beyond.
    ASSERT_EQ(t.post("/test-control/closed-positions", {{"account_id", 1}, {"positions", {one, one, one}}}).status, 200);
    auto placed = t.post("/app/orders", {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}}, tok);
    ASSERT_EQ(placed.status, 200) << placed.body.dump();
    position = placed.data()["position_id"];
  }
};

}  // namespace

// Tells a cut-off number from a refused one. Page 4294967297 is 2^32 + 1: cut to 32 bits it would
// be page 1 and show an item, so an empty list proves the full value was used. Page
// 922337203685477580 times 10 still fits an int64, while 9223372036854775807 times 10 does not.
TEST_F(Hostile, PageNumbersOfAnySizeGiveAPageOrA422) {
  struct Case {
    std::string target;
    int status;
    std::size_t items;  // on a 200
  } cases[] = {
      {"/app/positions/history?page=4294967296", 200, 0},
      {"/app/positions/history?page=4294967297&page_size=1", 200, 0},
      {"/app/positions/history?page=2&page_size=1", 200, 1},
      {"/app/positions/history?page=-4294967295&page_size=1", 200, 1},  // below 1 is the first page
      {"/app/positions/history?page=9223372036854775807", 422, 0},
      {"/app/positions/history?page=1e300", 422, 0},
      {"/app/positions/history?page_size=-9223372036854775807", 422, 0},
      {"/app/md/symbols?page=9223372036854775807&per_page=10", 200, 0},
      {"/app/md/symbols?page=922337203685477580&per_page=10", 200, 0},
      {"/app/md/symbols?page=-1", 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto a = t.get(c.target, tok);
    ASSERT_EQ(a.status, c.status) << a.body.dump();
    // An error answer has no list to count.
    if (c.status != 200) continue;
    const json data = a.data();
    // The history names its list positions and the symbol listing names it items. The reference
    // stays valid because data is a named copy.
    const json& list = data.contains("positions") ? data["positions"] : data["items"];
    EXPECT_EQ(list.size(), c.items);
    // Rows that carry an account must belong to account 1, so an odd page number cannot bring in
    // somebody else's trades. Symbols have no such field and are passed over.
    for (const auto& p : list)
      if (p.contains("account_id")) EXPECT_EQ(p["account_id"], 1);
  }
}

TEST_F(Hostile, DeeplyNestedBodiesAreRefusedOnEveryRoute) {
  // The body is about 200,000 characters of brackets. A reader that recursed once per level could
  // run out of stack before it reported anything.
  const std::string deep = "{\"qty\":" + nested(100000) + "}";
  const std::string pos = std::to_string(position);
  const std::pair<Method, const char*> routes[] = {
      {Method::Post, "/app/positions/{p}/close"}, {Method::Post, "/app/positions/close-all"},
      {Method::Post, "/app/orders"},              {Method::Patch, "/app/positions/{p}/sltp"},
      {Method::Post, "/app/auth/login"},          {Method::Put, "/app/positions/{p}/trailing-stop"}};
  for (const auto& [method, target] : routes) {
    std::string path = target;
    if (auto at = path.find("{p}"); at != std::string::npos) path.replace(at, 3, pos);
    SCOPED_TRACE(path);
    auto a = t.call(method, path, deep, tok, {{"x-app-variant", "trader"}});
    // The same 400 is expected on each route, whatever fields it wants. It also means the close
    // calls did not act, so the position is still open for the close that follows.
    EXPECT_EQ(a.status, 400) << a.body.dump();
  }
  // As deep as allowed still reads; one more level does not.
  EXPECT_EQ(t.call(Method::Post, "/app/positions/" + pos + "/close", "{\"x\":" + nested(63) + "}", tok).status, 200);
  // The enclosing object counts as a level: with nested(63) the depth is 64, which is accepted,
  // and with nested(64) it is 65, which is not.
  EXPECT_EQ(t.call(Method::Post, "/app/orders", "{\"x\":" + nested(64) + "}", tok).status, 400);
  // Brackets inside a text are not nesting.
  EXPECT_FALSE(ts::nests_deeper("{\"a\":\"" + nested(200) + "\\\"[[[\"}"));
  EXPECT_TRUE(ts::nests_deeper(nested(65)));
}

// If escapes were decoded before the path was split, /app%2Falerts would turn into /app/alerts and
// answer 200. The 404 shows that splitting comes first.
TEST_F(Hostile, AnEncodedSlashStaysInsideItsPathSegment) {
  ASSERT_EQ(t.post("/app/alerts", {{"symbol_id", 1}, {"target_price", "1.5"}}, tok).status, 200);
  for (const char* target : {"/app/alerts/%2f", "/app/alerts/%2F", "/app/alerts%2F", "/app%2Falerts"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(t.get(target, tok).status, 404);
  }
  EXPECT_EQ(t.get("/app/%61lerts", tok).status, 200);  // other escapes still decode
  // The letters zz are not hex digits, so the path itself is malformed: 400 and not 404.
  EXPECT_EQ(t.get("/app/alerts/%zz", tok).status, 400);
}

TEST_F(Hostile, LogoutEverywhereCountsTheSessionsItRevoked) {
  // A second session for the same user. With the one from SetUp that makes the two expected below.
  std::string other = t.login("10001");
  auto a = t.post("/app/auth/logout-all", nullptr, tok);
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.data()["revoked"], 2);
  // Checks the token that did not make the call, which shows that the logout reached the user's
  // other session.
  EXPECT_EQ(t.get("/app/auth/me", other).status, 401);
}

TEST_F(Hostile, OtherOriginsAndHostNamesChangeNothing) {
  // One valid order is used for every case, so only the headers can explain a different status.
  const std::string order = json{{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}}.dump();
  auto open_positions = [&] { return t.get("/app/positions?open_only=true", tok).data()["positions"].size(); };
  const auto before = open_positions();
  // The statuses tell the reasons apart: 403 for an origin, 415 for a content type and 421 for a
  // host name. The accepted cases show that loopback names and a charset parameter do not trip the
  // same checks.
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    int status;
  } cases[] = {
      {"another origin", {{"origin", "http://evil.example"}}, 403},
      {"a page of a file", {{"origin", "null"}}, 403},
      {"a simple text/plain request", {{"content-type", "text/plain"}}, 415},
      {"a form", {{"content-type", "application/x-www-form-urlencoded"}}, 415},
      {"a rebound host name", {{"host", "evil.example:8080"}}, 421},
      {"a loopback look-alike", {{"host", "127.0.0.1.evil.example"}}, 421},
      {"the app", {{"origin", "trader://localhost"}, {"host", "127.0.0.1:4010"}}, 200},
      {"a loopback page", {{"origin", "http://localhost:4173"}, {"host", "localhost:4010"}}, 200},
      {"IPv6 loopback, JSON with a charset", {{"host", "[::1]:4010"}, {"content-type", "application/json; charset=utf-8"}}, 200},
  };
  std::size_t placed = 0;
  for (const auto& c : cases) {
    auto a = t.call(Method::Post, "/app/orders", order, tok, c.headers);
    EXPECT_EQ(a.status, c.status) << c.name << " " << a.body.dump();
    // Counts the orders that were answered with 200, not those expected to be, so the comparison
    // below stays right even if a status differs.
    if (a.status == 200) ++placed;
  }
  // A refused order must leave no position behind. Looking at the status alone would miss an order
  // carried out before it was refused.
  EXPECT_EQ(open_positions(), before + placed);
  // The host is checked on reads too, unlike the origin in the next call.
  EXPECT_EQ(t.call(Method::Get, "/app/auth/me", {}, tok, {{"host", "evil.example"}}).status, 421);
  EXPECT_EQ(t.call(Method::Get, "/app/auth/me", {}, tok, {{"origin", "http://evil.example"}}).status, 200);  // reads stay CORS's job
  EXPECT_EQ(t.call(Method::Post, "/test-control/reset", "{}", {}, {{"origin", "http://evil.example"}}).status, 403);
  // Counted again after the refused reset, to show that the stored positions were left as they
  // were.
  EXPECT_EQ(open_positions(), before + placed);
}

TEST(HostileControl, TestControlWithASecretNeedsIt) {
  // The settings are changed before TestApp is built, since they are handed to its constructor.
  ts::api::Config cfg = TestApp::defaults();
  cfg.control_secret = "a-long-secret";
  // Written with capitals here and requested below in lower case with a port, so the match has to
  // ignore both case and port.
  cfg.allowed_hosts = {"Trader.Internal"};
  TestApp t(cfg);
  const std::string tick = json{{"symbol", "EURUSD"}, {"bid", 1.1}, {"ask", 1.1001}}.dump();
  EXPECT_EQ(t.call(Method::Post, "/test-control/tick", tick).status, 403);
  // Only the case of the last letter differs, so the secret must match exactly, unlike a host
  // name.
  EXPECT_EQ(t.call(Method::Post, "/test-control/tick", tick, {}, {{"x-test-control-secret", "a-long-secreT"}}).status, 403);
  EXPECT_EQ(t.call(Method::Post, "/test-control/tick", tick, {}, {{"x-test-control-secret", "a-long-secret"}}).status, 200);
  const std::string tok = t.login("10001");
  EXPECT_EQ(t.call(Method::Get, "/app/auth/me", {}, tok, {{"host", "trader.internal:8080"}}).status, 200);
  EXPECT_EQ(t.call(Method::Get, "/app/auth/me", {}, tok, {{"host", "other.internal"}}).status, 421);
}

// Simulator routes fed what their readers must refuse: each a 4xx, and the
// server serves on.
TEST(HostileSimulator, EveryFieldOfTheWrongShapeIsRefused) {
  TestApp t;
  const std::string tok = t.login("10001");
  ASSERT_FALSE(tok.empty());
  const int64_t now = ts::now_ms();
  // A complete valid request. Each creation case spoils one part of it, so the refusal can be put
  // down to that part and not to a missing field.
  const json ok{{"mode", "replay"}, {"symbol_id", 1}, {"timeframe", "M5"},
                {"from_time", ts::iso_ms(now - 86'400'000LL)}, {"to_time", ts::iso_ms(now)},
                {"settings", {{"fill_config", {{"latency_ms", 0}}}}}};
  auto made = t.post("/app/simulator/sessions", ok, tok);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string s = "/app/simulator/sessions/" + made.data()["id"].get<std::string>();
  // The session is started first so that the order and speed cases meet a running one.
  ASSERT_EQ(t.post(s + "/run", nullptr, tok).status, 200);

  struct Case {
    const char* name;
    Method method;
    std::string target;
    json patch;  // over `ok` for a creation, else the body itself
    int status;
  };
  // Sixty levels plus the enclosing object make 61, within the 64 allowed. The body therefore gets
  // past the depth check and is refused with 422 for its shape, not 400 for its nesting.
  const std::string deep = nested(60);
  // The expected status depends on what is wrong: 422 for a bad value, 400 for a body that is not
  // an object or a broken path, 404 for an id that matches nothing. For example, 9.3e18 is just
  // above the int64 limit of about 9.22e18.
  const Case cases[] = {
      {"an empty symbol", Method::Post, "/app/simulator/sessions", {{"symbol_id", ""}}, 422},
      {"a symbol past every integer", Method::Post, "/app/simulator/sessions", {{"symbol_id", 9.3e18}}, 422},
      {"a symbol as a text number out of range", Method::Post, "/app/simulator/sessions", {{"symbol_id", "1e999"}}, 422},
      {"a symbol as true", Method::Post, "/app/simulator/sessions", {{"symbol_id", true}}, 422},
      {"a timeframe as a list", Method::Post, "/app/simulator/sessions", {{"timeframe", json::array({"M5"})}}, 422},
      {"an impossible date", Method::Post, "/app/simulator/sessions", {{"from_time", "2026-13-45T00:00:00Z"}}, 422},
      {"settings nested deep", Method::Post, "/app/simulator/sessions", {{"settings", json::parse(deep)}}, 422},
      {"a leverage of NaN", Method::Post, "/app/simulator/sessions", {{"settings", {{"leverage", "NaN"}}}}, 422},
      {"a latency past any clock", Method::Post, "/app/simulator/sessions", {{"settings", {{"fill_config", {{"latency_ms", 1e300}}}}}}, 422},
      {"a commission of -0.5", Method::Post, "/app/simulator/sessions", {{"settings", {{"commission_config", {{"value", -0.5}}}}}}, 422},
      {"an order of 1e308 lots", Method::Post, s + "/orders", {{"side", "buy"}, {"volume", "1e308"}}, 422},
      {"an order of NaN lots", Method::Post, s + "/orders", {{"side", "buy"}, {"volume", "NaN"}}, 422},
      {"a limit at minus zero", Method::Post, s + "/orders", {{"type", "limit"}, {"side", "buy"}, {"volume", "0.1"}, {"price", "-0"}}, 422},
      {"a stop at infinity", Method::Post, s + "/orders", {{"type", "stop"}, {"side", "buy"}, {"volume", "0.1"}, {"price", 1e308}}, 422},
      {"an order as a list", Method::Post, s + "/orders", json::array({1, 2}), 400},
      {"a speed of Infinity", Method::Put, s + "/speed", {{"speed", "Infinity"}}, 422},
      {"a position id past every integer", Method::Delete, s + "/positions/99999999999999999999", nullptr, 404},
      {"a position id with a NUL", Method::Put, s + "/positions/1%00", {{"sl", 1}}, 400},
      {"a stop loss as an object", Method::Put, s + "/positions/1", {{"sl", {{"x", 1}}}}, 422},
      {"a page limit of a text", Method::Get, "/app/simulator/sessions?limit=lots", nullptr, 422},
      {"an offset past every integer", Method::Get, "/app/simulator/sessions?offset=1e999", nullptr, 422},
      {"an unknown session", Method::Post, "/app/simulator/sessions/not-a-session/run", nullptr, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json body = c.patch;
    if (c.target == "/app/simulator/sessions" && c.method == Method::Post) {
      body = ok;
      // A merge patch goes into nested objects: adding leverage under settings keeps fill_config.
      // A list or a text replaces the old value whole.
      body.merge_patch(c.patch);
    }
    // A null body is sent as no body at all, since dump() would turn it into the text null.
    auto a = t.call(c.method, c.target, body.is_null() ? std::string{} : body.dump(), tok);
    EXPECT_EQ(a.status, c.status) << a.body.dump();
  }
  // The session started above must still be readable after every refused request.
  EXPECT_EQ(t.get(s, tok).status, 200);
}

// Chart templates, the assistant and its bots: bodies too deep, not UTF-8,
// or with a NUL are refused or kept as sent, and nothing answers 5xx.
TEST_F(Hostile, TemplateAssistantAndBotRoutesRefuseHostileBodies) {
  const json chart = {{"version", 1}, {"indicators", json::array()}};
  // The template must exist so that the PUT below is judged on its body and does not answer 404
  // for its id.
  auto created = t.post("/app/charts/templates", {{"name", "T"}, {"symbol", "EURUSD"}, {"timeframe", "1h"}, {"template_data", chart}}, tok);
  ASSERT_EQ(created.status, 201);
  const std::string id = std::to_string(created.data()["id"].get<std::int64_t>());
  // Every route of theirs that reads a body.
  const std::pair<Method, std::string> routes[] = {
      {Method::Post, "/app/charts/templates"},  {Method::Put, "/app/charts/templates/" + id},
      {Method::Post, "/app/ai/chat/stream"},    {Method::Post, "/app/ai/analyze/stream"},
      {Method::Post, "/app/ai/risk"},           {Method::Post, "/app/ai/build-bot"},
  };
  struct Body {
    const char* what;
    std::string text;
    int status;
  } bodies[] = {
      {"nested too deep in a field", "{\"message\":\"hola\",\"template_data\":{\"version\":1,\"settings\":" + nested(5000) + "}}", 400},
      {"a text that is not UTF-8", "{\"message\":\"hola \xff\xfe\",\"name\":\"\xc3\"}", 400},
      {"a lone surrogate", "{\"message\":\"hola \\ud800\"}", 400},
  };
  for (const auto& [method, path] : routes) {
    for (const auto& b : bodies) {
      SCOPED_TRACE(path + ": " + b.what);
      auto a = t.call(method, path, b.text, tok);
      EXPECT_EQ(a.status, b.status) << a.body.dump();
      EXPECT_TRUE(a.body["message"].is_string());
    }
  }
  // A NUL inside a text is a character like any other.
  const std::string with_nul = "{\"message\":\"hola\\u0000EURUSD\"}";
  auto chat = t.call(Method::Post, "/app/ai/chat/stream", with_nul, tok);
  ASSERT_EQ(chat.status, 200);
  auto list = t.get("/app/ai/conversations", tok).data()["conversations"];
  // Exactly one conversation: the refused bodies sent to the same chat route before this must not
  // have started any.
  ASSERT_EQ(list.size(), 1u);
  auto read = t.get("/app/ai/conversations/" + std::to_string(list[0]["id"].get<std::int64_t>()), tok);
  ASSERT_EQ(read.status, 200);
  // The length is given because a plain C string would end at the NUL: 4 letters, the NUL and 6
  // letters make 11.
  EXPECT_EQ(read.data()["messages"][0]["content"], std::string("hola\0EURUSD", 11));
  EXPECT_EQ(t.call(Method::Post, "/app/ai/build-bot", with_nul, tok).status, 200);
  // Still only the template created at the top, so none of the refused posts stored another.
  EXPECT_EQ(t.get("/app/charts/templates", tok).data().size(), 1u);
}
