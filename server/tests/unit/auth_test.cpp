#include <gtest/gtest.h>

#include <set>

#include "test_app.hpp"

using ts::json;
using ts::net::Method;

TEST(Auth, LoginAnswersTheSessionAndTokensAreUnguessable) {
  TestApp t;
  auto a = t.post("/app/auth/login", {{"server", "localhost:8080"}, {"login", "10001"}, {"password", "demo123"},
                                      {"meta", {{"ip", "unknown"}, {"application", "trader"}}}},
                  {}, {{"x-app-variant", "trader"}});
  ASSERT_EQ(a.status, 200);
  auto d = a.data();
  EXPECT_EQ(d["account"]["id"], 1);
  EXPECT_EQ(d["account"]["number"], "10001");
  EXPECT_EQ(d["roles"], json::array({"trader"}));
  EXPECT_FALSE(d["permissions"].empty());
  EXPECT_TRUE(d["logged_with"].is_string());
  std::set<std::string> tokens;
  for (int i = 0; i < 20; ++i) {
    std::string tok = t.login("10001");
    ASSERT_GE(tok.size(), 43u);
    for (char c : tok) ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << tok;
    tokens.insert(tok);
  }
  EXPECT_EQ(tokens.size(), 20u);
  // Tokens are kept hashed, never in clear.
  std::string tok = *tokens.begin();
  EXPECT_FALSE(t.ctx().db->one("SELECT 1 FROM sessions WHERE token_hash = ?", {tok}).has_value());
}

TEST(Auth, LoginFailures) {
  TestApp t;
  struct Case {
    std::string body;
    std::map<std::string, std::string> headers;
    int status;
  };
  const std::map<std::string, std::string> variant{{"x-app-variant", "trader"}};
  const Case cases[] = {
      {R"({"login":"10001","password":"wrong-password"})", variant, 401},
      {R"({"login":"99999","password":"demo123"})", variant, 401},
      {R"({"login":"10001","password":"demo123"})", {}, 400},
      {R"({"login":"10001","password":"demo123"})", {{"x-app-variant", "admin"}}, 400},
      {R"({"login":"","password":""})", variant, 422},
      {R"({"login":10001,"password":"demo123","meta":"text"})", variant, 400},
      {R"({"login":["10001"],"password":"demo123"})", variant, 400},
      {R"({"login":"10001")", variant, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto a = t.call(Method::Post, "/app/auth/login", c.body, {}, c.headers);
    EXPECT_EQ(a.status, c.status);
    EXPECT_TRUE(a.body["message"].is_string());
  }
  EXPECT_FALSE(t.ctx().db->one("SELECT 1 FROM sessions").has_value());
  // A numeric login is the same number as text.
  EXPECT_EQ(t.call(Method::Post, "/app/auth/login", R"({"login":10001,"password":"demo123"})", {}, variant).status,
            200);
}

TEST(Auth, ATokenReadsOnlyItsOwnAccount) {
  TestApp t;
  std::string ana = t.login("10001");
  std::string bruno = t.login("10002");
  struct Case {
    std::string target;
    int own, foreign;
  };
  const Case cases[] = {
      {"/app/accounts/{id}/permissions", 200, 403},
      {"/app/accounts/{id}", 200, 403},
      {"/app/md/symbols/accounts/{id}/favorites", 200, 403},
      {"/app/md/symbols/search?q=&account_id={id}", 200, 403},
  };
  for (const auto& c : cases) {
    auto with = [&](int id) {
      std::string s = c.target;
      s.replace(s.find("{id}"), 4, std::to_string(id));
      return s;
    };
    SCOPED_TRACE(c.target);
    EXPECT_EQ(t.get(with(1), ana).status, c.own);
    EXPECT_EQ(t.get(with(2), ana).status, c.foreign);
    EXPECT_EQ(t.get(with(2), bruno).status, c.own);
    EXPECT_EQ(t.get(with(1), "").status, 401);
  }
  // Toggling another account's favourite changes nothing.
  EXPECT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 5}}, ana).status, 403);
  EXPECT_FALSE(t.ctx().db->one("SELECT 1 FROM favorites").has_value());
  // Spreads and status follow the token.
  EXPECT_FALSE(t.get("/app/admin/spreads", ana).data().empty());
  EXPECT_TRUE(t.get("/app/admin/spreads", bruno).data().empty());
  EXPECT_EQ(t.get("/app/accounts/status", bruno).data()["balance"], 25000.0);
}

TEST(Auth, LogoutRevokesOnlyThatToken) {
  TestApp t;
  std::string a1 = t.login("10001"), a2 = t.login("10001"), a3 = t.login("10001");
  EXPECT_EQ(t.post("/app/auth/logout", nullptr, a1).status, 200);
  EXPECT_EQ(t.get("/app/auth/me", a1).status, 401);
  EXPECT_EQ(t.get("/app/auth/me", a2).status, 200);
  EXPECT_EQ(t.post("/app/auth/logout-others", nullptr, a2).status, 200);
  EXPECT_EQ(t.get("/app/auth/me", a3).status, 401);
  EXPECT_EQ(t.get("/app/auth/me", a2).status, 200);
  EXPECT_EQ(t.post("/app/auth/logout", nullptr, a1).status, 401);
}

TEST(Auth, RolesGivePermissions) {
  TestApp t;
  auto trader = t.get("/app/accounts/1/permissions", t.login("10001")).data();
  auto viewer = t.get("/app/accounts/3/permissions", t.login("10003")).data();
  auto has = [](const json& perms, const char* action, const char* object) {
    for (auto& p : perms["permissions"])
      if (p["action"] == action && p["object"] == object) return true;
    return false;
  };
  EXPECT_TRUE(has(trader, "create", "orders"));
  EXPECT_TRUE(has(viewer, "read", "orders"));
  EXPECT_FALSE(has(viewer, "create", "orders"));
  EXPECT_EQ(viewer["roles"], json::array({"viewer"}));
  EXPECT_TRUE(t.ctx().accounts->can(1, "create", "orders"));
  EXPECT_FALSE(t.ctx().accounts->can(3, "create", "orders"));
}
