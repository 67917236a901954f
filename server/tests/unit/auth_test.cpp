/*
 * Exercises login, tokens, permissions, password hashes and login throttling through the HTTP
 * routes of an app that each test starts for itself. A login yields a token, later requests carry
 * it, and direct database queries show what was stored or deleted. Tests about time replace the
 * accounts clock with a local number and move it by hand, so hours pass without sleeping. Failures
 * and sessions add up across calls, so the order of requests inside a test is part of what it
 * checks.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "engine/accounts.hpp"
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
    // With 64 possible characters each one holds at most 6 bits, so 43 is the shortest length that
    // can carry 256 bits: 42 would give 252.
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
  // A wrong password and an unknown login both give 401, so the status does not tell which logins
  // exist. A missing or different app variant and JSON of the wrong shape give 400, while
  // well-formed but empty fields give 422.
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
  // Checked before the successful login below, which adds a session row of its own.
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
  // Account 1 is ana's and account 2 is bruno's. A valid token on the other's account gives 403,
  // an absent token 401.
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
  // Three logins on one account let revoking be told apart per token: a1 ends by itself, a3 ends
  // through a2's logout-others, and a2 outlives both.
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
  // Asks the engine directly, so the list sent to the client and the engine's own decision must
  // agree.
  EXPECT_TRUE(t.ctx().accounts->can(1, "create", "orders"));
  EXPECT_FALSE(t.ctx().accounts->can(3, "create", "orders"));
}

namespace {
// A hash as the server wrote them before Argon2id: pbkdf2$rounds$salt$key.
std::string old_pbkdf2_hash(const std::string& password) {
  const unsigned char salt[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  unsigned char out[32];
  // The 20000 rounds here and in the returned text must stay equal, because whoever checks the
  // hash has only the text to learn the count from.
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, sizeof salt, 20000, EVP_sha256(),
                    sizeof out, out);
  auto hex = [](const unsigned char* p, std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += {d[p[i] >> 4], d[p[i] & 15]};
    return s;
  };
  return "pbkdf2$20000$" + hex(salt, sizeof salt) + "$" + hex(out, sizeof out);
}
}  // namespace

TEST(Auth, PasswordsAreArgon2idAndOldHashesAreReplacedAtTheNextLogin) {
  TestApp t;
  auto hash_of = [&] { return t.ctx().db->one("SELECT password_hash FROM accounts WHERE id = 1")->s(0); };
  EXPECT_EQ(hash_of().rfind("$argon2id$", 0), 0u) << hash_of();
  EXPECT_TRUE(ts::engine::verify_password("demo123", hash_of()));
  EXPECT_FALSE(ts::engine::verify_password("demo124", hash_of()));

  // Puts the account back to the old format. A hash cannot be converted without the password, so a
  // correct login is the moment when it can be replaced.
  t.ctx().db->run("UPDATE accounts SET password_hash = ? WHERE id = 1", {old_pbkdf2_hash("demo123")});
  EXPECT_TRUE(t.login("10001", "wrong-password").empty());
  EXPECT_EQ(hash_of().rfind("pbkdf2$", 0), 0u);  // a failed login rewrites nothing
  EXPECT_FALSE(t.login("10001").empty());
  EXPECT_EQ(hash_of().rfind("$argon2id$", 0), 0u) << hash_of();
  EXPECT_FALSE(t.login("10001").empty());
  // The round count is larger than a 32-bit integer holds, 99999999999 against 4294967295, and has
  // to end in a plain false.
  EXPECT_FALSE(ts::engine::verify_password("demo123", "pbkdf2$99999999999$00$00"));
}

TEST(Auth, TheDatabaseFileIsTheOwnersOnly) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char dir[] = "/tmp/ts-db-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/server.db";
  {
    ts::api::Config cfg = TestApp::defaults();
    cfg.db_path = path;
    TestApp t(cfg);
    EXPECT_FALSE(t.login("10001").empty());
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries; 0600 is read and write for the
  // owner and nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::filesystem::remove_all(dir);
}

TEST(Sessions, TokensExpireWhenIdleAndAfterTheirLifetime) {
  ts::api::Config cfg = TestApp::defaults();
  cfg.sessions.idle_ms = 3'600'000;
  cfg.sessions.lifetime_ms = 5 * 3'600'000;
  TestApp t(cfg);
  std::int64_t now = 1'800'000'000'000;
  t.ctx().accounts->set_clock([&] { return now; });
  std::string used = t.login("10001"), idle = t.login("10001");
  // Used every 50 minutes, a token lives its five hours; one left alone for over an hour is gone.
  for (int minutes = 50; minutes <= 300; minutes += 50) {
    // After six steps the token is exactly 300 minutes old and still accepted, so the lifetime
    // includes its last millisecond.
    now += 50 * 60'000;
    EXPECT_EQ(t.get("/app/auth/me", used).status, 200) << minutes;
    // The idle token is tried only once, since an accepted request would count as use and restart
    // its hour.
    if (minutes == 100) EXPECT_EQ(t.get("/app/auth/me", idle).status, 401);
  }
  // At 310 minutes the last use is just 10 minutes back, so only the lifetime can refuse the
  // token.
  now += 10 * 60'000;
  EXPECT_EQ(t.get("/app/auth/me", used).status, 401);
  EXPECT_FALSE(t.ctx().db->one("SELECT 1 FROM sessions").has_value());  // expired ones are deleted
}

// However short the idle time, a token in use keeps living; one left alone goes.
TEST(Sessions, UseKeepsATokenAliveUnderAnyIdleTime) {
  // Twenty steps outlast the idle time in each case: 20 times 400 ms is 8000 ms against 1000, and
  // 20 times 50 s is 1000 s against 120. So the used token survives only if its uses are recorded
  // often enough for short limits too.
  struct Case {
    std::int64_t idle_ms, every_ms;
  } cases[] = {{1'000, 400}, {10'000, 4'000}, {59'000, 30'000}, {120'000, 50'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.idle_ms);
    ts::api::Config cfg = TestApp::defaults();
    cfg.sessions.idle_ms = c.idle_ms;
    TestApp t(cfg);
    std::int64_t now = 1'800'000'000'000;
    t.ctx().accounts->set_clock([&] { return now; });
    std::string used = t.login("10001"), idle = t.login("10001");
    for (int i = 1; i <= 20; ++i) {
      now += c.every_ms;
      ASSERT_EQ(t.get("/app/auth/me", used).status, 200) << i;
    }
    EXPECT_EQ(t.get("/app/auth/me", idle).status, 401);
    now += c.idle_ms + 1;
    EXPECT_EQ(t.get("/app/auth/me", used).status, 401);
  }
}

TEST(Sessions, AnAccountKeepsItsNewestSessionsAndSmallMeta) {
  TestApp t;
  std::int64_t now = 1'800'000'000'000;
  // Each reading of the clock is one millisecond later than the one before, so no two logins share
  // a time and the newest is well defined.
  t.ctx().accounts->set_clock([&] { return now++; });
  std::vector<std::string> tokens;
  for (int i = 0; i < 102; ++i) tokens.push_back(t.login("10001"));
  // With room for 100 sessions, 102 logins push out the first two: indexes 0 and 1 are gone and 2
  // is the oldest left.
  EXPECT_EQ(t.get("/app/auth/me", tokens[0]).status, 401);
  EXPECT_EQ(t.get("/app/auth/me", tokens[1]).status, 401);
  EXPECT_EQ(t.get("/app/auth/me", tokens[2]).status, 200);
  EXPECT_EQ(t.get("/app/auth/me", tokens.back()).status, 200);
  EXPECT_EQ(t.ctx().db->one("SELECT COUNT(*) FROM sessions WHERE account_id = 1")->i(0), 100);
  EXPECT_FALSE(t.login("10002").empty());  // another account's limit is its own

  auto big = t.post("/app/auth/login",
                    {{"login", "10002"}, {"password", "demo123"}, {"meta", {{"note", std::string(900'000, 'x')}}}}, {},
                    {{"x-app-variant", "trader"}});
  EXPECT_EQ(big.status, 422);
  EXPECT_EQ(t.ctx().db->one("SELECT MAX(LENGTH(meta)) FROM sessions")->i(0) < 4096, true);
}

TEST(Sessions, RepeatedFailuresWaitLongerThenLockOut) {
  TestApp t;
  std::int64_t now = 1'800'000'000'000;
  t.ctx().accounts->set_clock([&] { return now; });
  // The loopback flag stands for the client's address: true is one place, false another, and
  // failures are counted separately for them.
  auto attempt = [&](const std::string& login, const std::string& password, bool loopback = true) {
    return t.call(Method::Post, "/app/auth/login", json{{"login", login}, {"password", password}}.dump(), {},
                  {{"x-app-variant", "trader"}}, loopback);
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(attempt("10001", "wrong-password").status, 401) << i;
  EXPECT_EQ(attempt("10001", "wrong-password").status, 401);  // the fifth starts the waits
  auto held = attempt("10001", "demo123");
  EXPECT_EQ(held.status, 429);  // even the right password waits
  EXPECT_NE(held.body["message"].get<std::string>().find("try again in 1 s"), std::string::npos) << held.body.dump();
  EXPECT_EQ(attempt("10002", "demo123").status, 200);  // another login is not held
  // Waits double with each further failure: 1 s after the fifth, 2 s after the sixth. The clock
  // advances by exactly the wait, so a try at its very end is allowed.
  now += 1000;
  EXPECT_EQ(attempt("10001", "wrong-password").status, 401);
  EXPECT_EQ(attempt("10001", "wrong-password").status, 429);
  now += 2000;
  EXPECT_EQ(attempt("10001", "demo123").status, 200);  // the wait is over; success forgets the failures
  EXPECT_EQ(attempt("10001", "wrong-password").status, 401);

  // Per address: many logins from one place, each only a few times.
  for (int i = 0; i < 20; ++i) attempt("2000" + std::to_string(i), "x-password");
  // The 20 attempts used the logins 20000 to 200019, once each, so none reached a limit of its
  // own; it is the address that holds back this correct password.
  EXPECT_EQ(attempt("10002", "demo123").status, 429);
  EXPECT_EQ(attempt("10002", "demo123", false).status, 200);  // from elsewhere
  // Ten past the free ones: locked for a quarter of an hour.
  for (int i = 0; i < 15; ++i) {
    // The fifth failure starts a 1 s wait and each further one doubles it, up to 512 s after the
    // fourteenth; the fifteenth brings the lockout instead.
    now += 9 * 60'000;  // each wait (at most 512 s here) is over by the next try
    EXPECT_EQ(attempt("10003", "wrong-password", false).status, 401) << i;
  }
  now += ts::engine::LoginThrottle::kLockoutMs - 1000;
  EXPECT_EQ(attempt("10003", "demo123", false).status, 429);
  now += 1000;
  EXPECT_EQ(attempt("10003", "demo123", false).status, 200);

  // A test-control reset forgets both kinds of failures: every test client shares one address.
  for (int i = 0; i < 5; ++i) attempt("10003", "wrong-password", false);
  for (int i = 0; i < 21; ++i) attempt("3000" + std::to_string(i), "x-password");
  // Both holds must be seen before the reset, or the logins after it would prove nothing. The
  // clock stands still meanwhile, so no wait runs out by itself.
  ASSERT_EQ(attempt("10003", "demo123", false).status, 429);
  ASSERT_EQ(attempt("10002", "demo123").status, 429);
  ASSERT_EQ(t.post("/test-control/reset", nullptr).status, 200);
  EXPECT_EQ(attempt("10003", "demo123", false).status, 200);
  EXPECT_EQ(attempt("10002", "demo123").status, 200);
}

// Failures count per address and per address and login: whoever guesses a
// login's password from one place never keeps its owner out from another.
TEST(Sessions, FailuresHoldTheFailingAddressNotTheOwner) {
  TestApp t;
  std::int64_t now = 1'800'000'000'000;
  t.ctx().accounts->set_clock([&] { return now; });
  enum From { kAttacker, kOwner };
  struct Step {
    const char* what;
    From from;
    const char* login;
    const char* password;
    int repeat, status;
    std::int64_t then_ms;  // the clock moves on after the step
  } steps[] = {
      {"guesses while they are free", kAttacker, "10001", "guess", 5, 401, 0},
      {"the guesser's next try waits", kAttacker, "10001", "guess", 1, 429, 0},
      {"the guesser with the right password waits too", kAttacker, "10001", "demo123", 1, 429, 0},
      {"the owner from elsewhere signs in", kOwner, "10001", "demo123", 1, 200, 0},
      {"the owner's sign-in does not free the guesser", kAttacker, "10001", "demo123", 1, 429, 1000},
      {"after the wait, another guess", kAttacker, "10001", "guess", 1, 401, 0},
      {"and a longer wait", kAttacker, "10001", "guess", 1, 429, 0},
      {"the owner mistypes once", kOwner, "10001", "typo", 1, 401, 0},
      {"and still signs in", kOwner, "10001", "demo123", 1, 200, 0},
      {"many logins from the guesser's address", kAttacker, "2000", "guess", 14, 401, 0},
      {"hold the whole address", kAttacker, "10002", "demo123", 1, 429, 0},
      {"but not the owners elsewhere", kOwner, "10002", "demo123", 1, 200, 0},
      {"nor a login the guesser never tried", kOwner, "10003", "demo123", 1, 200, 0},
  };
  // The guesser's counted failures are 5, then 1 after the wait, then 14 on new logins: 20 in sum,
  // which holds the whole address. Tries answered with 429 are not counted, since otherwise one of
  // the 14 would already be held. The steps share one app and clock, so their order matters.
  for (const auto& s : steps) {
    for (int i = 0; i < s.repeat; ++i) {
      std::string login = s.login;
      // 2000 is only a stem: it grows to 20000, 20001 and on to 200013, so each login fails once
      // and the limit per login stays out of play.
      if (login == "2000") login += std::to_string(i);
      auto a = t.call(Method::Post, "/app/auth/login", json{{"login", login}, {"password", s.password}}.dump(), {},
                      {{"x-app-variant", "trader"}}, s.from == kAttacker);
      ASSERT_EQ(a.status, s.status) << s.what << " (" << i << ") " << a.body.dump();
      if (a.status == 429) {
        EXPECT_NE(a.body["message"].get<std::string>().find("try again in"), std::string::npos) << a.body.dump();
      }
    }
    now += s.then_ms;
  }
}
