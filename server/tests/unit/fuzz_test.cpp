// Bounded random runs over the query and JSON readers and the whole router:
// malformed input answers 4xx and changes nothing.
#include <gtest/gtest.h>

#include <random>

#include "net/query.hpp"
#include "test_app.hpp"

using ts::json;
using ts::net::ApiError;
using ts::net::Method;
using ts::net::Query;

namespace {
std::string random_text(std::mt19937& rng, std::size_t max_len, std::string_view alphabet) {
  std::uniform_int_distribution<std::size_t> len(0, max_len), pick(0, alphabet.size() - 1);
  std::string s(len(rng), ' ');
  for (auto& c : s) c = alphabet[pick(rng)];
  return s;
}

json random_json(std::mt19937& rng, int depth = 0) {
  std::uniform_int_distribution<int> kind(0, depth > 2 ? 4 : 6);
  switch (kind(rng)) {
    case 0: return nullptr;
    case 1: return std::uniform_int_distribution<int>(0, 1)(rng) == 1;
    case 2: return std::uniform_int_distribution<std::int64_t>(-1'000'000'000'000, 1'000'000'000'000)(rng);
    case 3: return std::uniform_real_distribution<double>(-1e6, 1e6)(rng);
    case 4: return random_text(rng, 12, "abcXYZ019 -_.@%:\"\\");
    case 5: {
      json a = json::array();
      for (int i = std::uniform_int_distribution<int>(0, 3)(rng); i > 0; --i) a.push_back(random_json(rng, depth + 1));
      return a;
    }
    default: {
      static const char* keys[] = {"login",    "password", "symbolId",        "first_name", "group_id",
                                   "balance",  "leverage", "master_password", "email",      "symbol",
                                   "bid",      "ask",      "meta",            "topics",     "answer"};
      json o = json::object();
      for (int i = std::uniform_int_distribution<int>(0, 5)(rng); i > 0; --i)
        o[keys[std::uniform_int_distribution<int>(0, 14)(rng)]] = random_json(rng, depth + 1);
      return o;
    }
  }
}
}  // namespace

TEST(Fuzz, QueryParserNeverFailsOtherThanWith400) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 20000; ++i) {
    std::string qs = random_text(rng, 40, std::string("a=&%+,:9fFzZ\x01\xff/?#", 20));
    try {
      Query q = Query::parse(qs);
      for (const auto& [k, v] : q.pairs()) {
        EXPECT_FALSE(k.empty());
        (void)q.list(k);
        try {
          (void)q.get_int(k);
        } catch (const ApiError& e) {
          EXPECT_EQ(e.status, 400);
        }
      }
    } catch (const ApiError& e) {
      ASSERT_EQ(e.status, 400) << qs;
    }
  }
}

TEST(Fuzz, QueryEncodingRoundTrips) {
  std::mt19937 rng(99);
  for (int i = 0; i < 5000; ++i) {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string qs;
    for (int n = std::uniform_int_distribution<int>(1, 5)(rng); n > 0; --n) {
      std::string k = random_text(rng, 6, "abk");
      if (k.empty()) k = "k";
      std::string v = random_text(rng, 10, "a b&=+%,:é\t/?");
      pairs.emplace_back(k, v);
      qs += (qs.empty() ? "" : "&") + ts::net::url_encode(k) + "=" + ts::net::url_encode(v);
    }
    Query q = Query::parse(qs);
    ASSERT_EQ(q.pairs(), pairs) << qs;
  }
}

TEST(Fuzz, RouterAnswersGarbageWith4xxAndKeepsState) {
  TestApp t;
  std::string tok = t.login("10001");
  auto state = [&] {
    auto& db = *t.ctx().db;
    return std::vector<std::int64_t>{db.one("SELECT COUNT(*) FROM accounts")->i(0),
                                     db.one("SELECT COUNT(*) FROM favorites")->i(0),
                                     db.one("SELECT COUNT(*) FROM sessions")->i(0),
                                     static_cast<std::int64_t>(db.one("SELECT SUM(balance) FROM accounts")->d(0))};
  };
  auto before = state();
  static const char* paths[] = {
      "/app/auth/login",        "/app/accounts?demo=true", "/app/md/symbols/accounts/1/favorites/toggle",
      "/app/md/candles/snapshot?symbol_id=1&timeframe=", "/app/md/symbols/search?q=", "/app/accounts/1/permissions",
      "/app/md/symbols/",       "/broker/search?limit=",   "/api/version/check?app_key=slzhzdc-xkxxku-nzvi&version=",
      "/app/accounts/status",   "/app/nothing/",           "/test-control/pings",
  };
  const Method methods[] = {Method::Get, Method::Post, Method::Put, Method::Delete};
  std::mt19937 rng(77);
  for (int i = 0; i < 4000; ++i) {
    std::string target = paths[std::uniform_int_distribution<int>(0, 11)(rng)];
    target += random_text(rng, 6, "0123456789x-%&=,");
    std::string body;
    switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
      case 0: body = random_json(rng).dump(); break;
      case 1: body = random_text(rng, 30, "{}[]\":,0123456789truefalsnul \\"); break;
      default: break;
    }
    Method m = methods[std::uniform_int_distribution<int>(0, 3)(rng)];
    auto a = t.call(m, target, body, i % 3 ? tok : std::string{}, {{"x-app-variant", "trader"}});
    ASSERT_GE(a.status, 200) << target << " " << body;
    ASSERT_LT(a.status, 500) << target << " " << body;
    if (a.status >= 400) ASSERT_TRUE(a.body.is_object() && a.body["message"].is_string()) << target;
  }
  EXPECT_EQ(before, state());
}
