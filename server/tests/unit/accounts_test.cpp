/*
 * Tests opening demo accounts through the in-process application, without a network. A valid body
 * is posted, or spoiled in one field at a time, and the result is checked through sign-in, the
 * error list and a row count in the database. The last test builds the application twice on one
 * database file to show that accounts, sessions and favourites outlive it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "test_app.hpp"

using ts::json;

namespace {
// A body that passes validation once group 1 is accepted; tests replace single fields, so a
// refusal can be traced to the changed one.
json demo_body() {
  return {{"first_name", "Dora"},       {"last_name", "Test"},       {"email", ""},
          {"phone", ""},                {"state", "active"},         {"leverage", 100},
          {"balance", 10000},           {"group_id", 1},             {"master_password", "secret1"},
          {"investor_password", "secret2"}, {"country_id", 48}};
}
}  // namespace

TEST(DemoAccounts, CreatedAccountCanSignIn) {
  TestApp t;
  auto groups = t.get("/app/trading-groups/demos");
  ASSERT_EQ(groups.status, 200);
  ASSERT_FALSE(groups.data().empty());
  auto first = groups.data()[0];
  for (const char* k : {"id", "name", "sort_order", "parent_id", "children", "children_count"})
    EXPECT_TRUE(first.contains(k)) << k;

  json body = demo_body();
  // Takes the group from the public list, so the test also shows that a listed group can be used.
  body["group_id"] = first["id"];
  auto a = t.post("/app/accounts?demo=true", body);
  ASSERT_EQ(a.status, 201);
  auto acc = a.data();
  EXPECT_EQ(acc["first_name"], "Dora");
  EXPECT_EQ(acc["balance"], 10000.0);
  EXPECT_EQ(acc["leverage"], 100);
  std::string number = acc["number"];
  EXPECT_FALSE(t.login(number, "secret1").empty());
  EXPECT_TRUE(t.login(number, "secret2").empty());  // the investor password is not the master one
  auto again = t.post("/app/accounts?demo=true", body);
  // Posting the same body twice opens a second account with its own number.
  EXPECT_NE(again.data()["number"], acc["number"]);
}

TEST(DemoAccounts, ValidationAnswers422WithEveryError) {
  TestApp t;
  struct Case {
    const char* field;
    json value;
  };
  const Case cases[] = {
      {"first_name", ""},          {"last_name", "   "},        {"email", "not-an-address"},
      {"master_password", "12345"}, {"investor_password", 7},   {"group_id", 999},
      {"group_id", nullptr},        {"group_id", 3},            {"leverage", 0},
      {"leverage", "lots"},         {"balance", -5},            {"state", "frozen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.field) + "=" + c.value.dump());
    json body = demo_body();
    body[c.field] = c.value;
    auto a = t.post("/app/accounts?demo=true", body);
    ASSERT_EQ(a.status, 422);
    bool named = false;
    // Passes if one of the errors names the field, whatever other errors come with it.
    for (auto& e : a.body["errors"]) named |= e["field"] == c.field;
    EXPECT_TRUE(named) << a.body.dump();
  }
  // The three accounts are the seeded ones, so none of the refused requests left a row.
  EXPECT_EQ(t.ctx().db->one("SELECT COUNT(*) FROM accounts")->i(0), 3);
  EXPECT_EQ(t.post("/app/accounts", demo_body()).status, 401);  // not a demo: needs an admin
}

TEST(Persistence, SameDatabaseKeepsAccountsAndFavourites) {
  auto path = std::filesystem::temp_directory_path() / ("ts-persist-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(path);
  // Both instances share this configuration, so the second opens the file written by the first.
  auto cfg = TestApp::defaults();
  cfg.db_path = path.string();
  std::string number, token;
  {
    TestApp t(cfg);
    number = t.post("/app/accounts?demo=true", demo_body()).data()["number"];
    token = t.login("10002");
    ASSERT_EQ(t.post("/app/md/symbols/accounts/2/favorites/toggle", {{"symbolId", 5}}, token).data()["isFavorite"],
              true);
  }
  {
    TestApp t(cfg);
    EXPECT_FALSE(t.login(number, "secret1").empty());
    auto favs = t.get("/app/md/symbols/accounts/2/favorites", token);  // the session survived too
    ASSERT_EQ(favs.status, 200);
    bool found = false;
    json list = favs.data()["favorites"];
    for (auto& f : list) found |= f["id"] == 5;
    EXPECT_TRUE(found);
    // Three seeded accounts plus the one created make 4; seeding again on the second start would
    // change the count.
    EXPECT_EQ(t.ctx().db->one("SELECT COUNT(*) FROM accounts")->i(0), 4);  // seeded once
  }
  std::filesystem::remove(path);
  std::filesystem::remove(path.string() + "-wal");
  std::filesystem::remove(path.string() + "-shm");
}
