// A save that fails changes nothing: the trader is told so, memory goes back
// to what is saved, and a restart finds what the answers said.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_app.hpp"

using ts::json;

namespace {

// The directory name carries the process id, so test processes running side by side keep apart.
// Two servers built from one config() share one database file, which is how a restart is played.
// Declare it before the TestApp: locals are destroyed in reverse, so the directory goes last.
struct SavedServer {
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ts-durable-" + std::to_string(::getpid()));
  SavedServer() { std::filesystem::create_directories(dir); }
  ~SavedServer() { std::filesystem::remove_all(dir); }
  ts::api::Config config() const {
    ts::api::Config c = TestApp::defaults();
    c.db_path = (dir / "server.db").string();
    return c;
  }
};

}  // namespace

TEST(Durability, AFailedSaveAnswers503AndLeavesNoTrade) {
  SavedServer saved;
  const json order = {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}};
  int64_t kept = 0;
  double balance = 0;
  {
    // The inner block ends this server before the second one opens the same file, so what the
    // restart sees can only have come from disk.
    TestApp t(saved.config());
    const std::string tok = t.login("10001");
    auto first = t.post("/app/orders", order, tok);
    ASSERT_EQ(first.status, 200) << first.body.dump();
    kept = first.data()["position_id"];
    // Asks the running server, not the file: this is what catches a refused change that stayed in
    // memory.
    auto open_ids = [&] {
      std::vector<int64_t> ids;
      const json data = t.get("/app/positions?open_only=true", tok).data();
      for (auto& p : data["positions"]) ids.push_back(p["id"]);
      return ids;
    };
    balance = t.get("/app/accounts/status", tok).data()["balance"];

    // Every write of this connection now fails, as on a full disk.
    t.ctx().db->exec("PRAGMA query_only = 1");
    // query_only refuses writes and still allows reads, so the GETs in the loop keep answering.
    // The lambdas hold t, order, tok and kept by reference and must be called inside this block.
    struct Case {
      const char* name;
      std::function<Answer()> call;
    } cases[] = {
        {"a new order", [&] { return t.post("/app/orders", order, tok); }},
        {"a pending order", [&] { return t.post("/app/orders", {{"symbol_id", 1}, {"side", 0}, {"type", 1}, {"qty", 0.1}, {"limit_price", 0.9}}, tok); }},
        {"closing the position", [&] { return t.post("/app/positions/" + std::to_string(kept) + "/close", nullptr, tok); }},
        {"closing them all", [&] { return t.post("/app/positions/close-all", nullptr, tok); }},
        {"a take profit", [&] { return t.call(ts::net::Method::Patch, "/app/positions/" + std::to_string(kept) + "/sltp", json{{"take_profit", 2}}.dump(), tok); }},
    };
    // The list is read after each refusal: an order that slipped through would add an id, a close
    // would take kept away.
    for (const auto& c : cases) {
      auto a = c.call();
      EXPECT_EQ(a.status, 503) << c.name << " " << a.body.dump();
      EXPECT_NE(a.body["message"].get<std::string>().find("could not be saved"), std::string::npos) << c.name;
      EXPECT_EQ(open_ids(), std::vector<int64_t>{kept}) << c.name;
    }
    EXPECT_TRUE(t.get("/app/orders?status=accepted", tok).data().empty());
    auto still = t.get("/app/positions/" + std::to_string(kept), tok).data();
    // The first order set no take profit, so null means the refused value 2 was taken back.
    EXPECT_TRUE(still["take_profit"].is_null());
    EXPECT_EQ(t.get("/app/accounts/status", tok).data()["balance"], balance);

    t.ctx().db->exec("PRAGMA query_only = 0");
    EXPECT_EQ(t.post("/app/orders", order, tok).status, 200);  // the next save works again
  }
  TestApp restarted(saved.config());
  const std::string tok = restarted.login("10001");
  const json open = restarted.get("/app/positions?open_only=true", tok).data()["positions"];
  // Two positions: kept, and the one opened after writes came back. A refused order that had been
  // stored would make a third.
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["id"].get<int64_t>() == kept || open[1]["id"].get<int64_t>() == kept, true);
  EXPECT_EQ(restarted.get("/app/accounts/status", tok).data()["balance"], balance);
}

// A test-control reset wipes and recreates the tables the store writes to:
// its saves go on in the new ones, and a restart finds only what came after.
TEST(Durability, SavesGoOnAfterAReset) {
  SavedServer saved;
  const json order = {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", 0.1}};
  int64_t after = 0;
  {
    TestApp t(saved.config());
    ASSERT_EQ(t.post("/app/orders", order, t.login("10001")).status, 200);
    // The reset falls between two equal orders, so a single position after the restart shows both
    // that the first was wiped and that the second reached the new tables.
    ASSERT_EQ(t.post("/test-control/reset", nullptr).status, 200);
    auto placed = t.post("/app/orders", order, t.login("10001"));
    ASSERT_EQ(placed.status, 200) << placed.body.dump();
    after = placed.data()["position_id"];
  }
  TestApp restarted(saved.config());
  const json open = restarted.get("/app/positions?open_only=true", restarted.login("10001")).data()["positions"];
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]["id"], after);
}

// A sign-out the disk refuses holds at once and is written once the disk
// takes it, so a restart does not bring the tokens back.
TEST(Durability, ARefusedSignOutHoldsAndIsSavedLater) {
  SavedServer saved;
  std::vector<std::string> gone, kept;
  {
    TestApp t(saved.config());
    auto& accounts = *t.ctx().accounts;
    // Two sessions for each of three accounts, so each route works on a pair of its own. The
    // logins come before writes are refused, because the tokens that stay valid must be on disk to
    // work after the restart.
    const std::string one = t.login("10001"), other = t.login("10001"), mine = t.login("10002"),
                      theirs = t.login("10002"), all1 = t.login("10003"), all2 = t.login("10003");
    t.ctx().db->exec("PRAGMA query_only = 1");  // as on a full disk
    struct Case {
      const char* route;
      std::string token;
      const char* says;
      std::vector<std::string> revoked, left;
    } cases[] = {
        {"/app/auth/logout", one, "Signed out, but", {one}, {other}},
        {"/app/auth/logout-others", mine, "The other sessions are closed, but", {theirs}, {mine}},
        {"/app/auth/logout-all", all1, "Signed out everywhere, but", {all1, all2}, {}},
    };
    for (const auto& c : cases) {
      auto a = t.post(c.route, nullptr, c.token);
      EXPECT_EQ(a.status, 503) << c.route << " " << a.body.dump();
      EXPECT_NE(a.body["message"].get<std::string>().find(c.says), std::string::npos) << a.body.dump();
      // Checked while writes are still refused: the 503 is about the save alone, the tokens
      // themselves are already dead.
      for (const auto& tok : c.revoked) EXPECT_EQ(t.get("/app/auth/me", tok).status, 401) << c.route;
      for (const auto& tok : c.left) EXPECT_EQ(t.get("/app/auth/me", tok).status, 200) << c.route;
      gone.insert(gone.end(), c.revoked.begin(), c.revoked.end());
      kept.insert(kept.end(), c.left.begin(), c.left.end());
    }
    // The failed call must not drop the waiting revocations, since the next call has to write the
    // same ones.
    EXPECT_FALSE(accounts.save_revocations());
    t.ctx().db->exec("PRAGMA query_only = 0");
    EXPECT_TRUE(accounts.save_revocations());
  }
  TestApp restarted(saved.config());
  // Four tokens were revoked and two left. Checking those two as well catches a save that revokes
  // more than was asked.
  for (const auto& tok : gone) EXPECT_EQ(restarted.get("/app/auth/me", tok).status, 401);
  for (const auto& tok : kept) EXPECT_EQ(restarted.get("/app/auth/me", tok).status, 200);
}
