// Trades through the real trading-server binary over HTTP and WebSocket, the
// way the terminal does: order, pushes in order, live P&L, close, history,
// report; and a restart on the same database.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server_client.hpp"
#include "server_process.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using ts::json;
using testsupport::call;
using testsupport::login;
using Ws = testsupport::WsClient;
using namespace std::chrono_literals;

// Set once by main from the command line before the tests run; the fixture and the restart tests
// each start their servers from it.
static std::string g_binary;

namespace {

// Recognises a P&L snapshot for whichever account. The rfind with position 0 is a prefix test, so
// "positions:pnl:1" and "positions:pnl:2" both match, and the check on "positions" skips frames on
// that topic that carry no list. The frame must have "topic" and "data", because operator[] on a
// const json does not create missing keys.
bool is_snapshot(const json& f) {
  return f["topic"].get<std::string>().rfind("positions:pnl:", 0) == 0 && f["data"].contains("positions");
}

// Gives each test its own server process, since GoogleTest builds a new fixture object per test.
// Balances, positions and ids left by one test are therefore not seen by the next. A failed start
// is fatal in SetUp, so the test body is then skipped.
class EngineE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control())); }
  testsupport::ServerProcess srv;
};

}  // namespace

// Follows one position through its whole life and compares the views of it: the pushes, the open
// list, the history, the report and the balance must agree on the same id and the same realized
// profit.
TEST_F(EngineE2E, MarketOrderPushesLivePnlCloseHistoryAndReport) {
  const std::string token = login(srv.port(), "10001");  // account 1
  Ws ws, second;
  ASSERT_TRUE(ws.open(srv.port(), token));
  ASSERT_TRUE(second.open(srv.port(), token));  // subscribes nothing: still gets the P&L stream
  // The acknowledgement is read before the order is sent. Without that wait the order could fill
  // before the subscriptions exist, and the ordered list of topics checked below would lack its
  // first frames.
  ws.send({{"op", "sub"}, {"topics", {"order:1", "position:1", "trade:1", "account:metrics:1", "alert:1"}}});
  json ack = ws.next_reply(3000ms);
  ASSERT_EQ(ack.value("op", ""), "ack") << ack.dump();

  // Posts a quote of 1.10000 / 1.10010 so that the market order has a price to fill at.
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.10000}, {"ask", 1.10010}}).status, 200);
  // Side 0 buys: the position gains when the bid rises below. Quantity goes as text, and both a
  // null stop_loss and a zero take_profit are accepted; neither closes the position before the
  // manual close.
  auto placed = call(srv.port(), http::verb::post, "/app/orders",
                     {{"account_id", 1}, {"symbol_id", 1}, {"side", 0}, {"type", 0}, {"tif", 0}, {"qty", "0.10"},
                      {"stop_loss", nullptr}, {"take_profit", 0}, {"client_order_id", "order-1-abc"}},
                     token);
  ASSERT_EQ(placed.status, 200) << placed.body.dump();
  const int64_t position_id = placed.data()["position_id"];
  // Later prices are set relative to the reported fill, not to the posted ask, so the size of the
  // move does not depend on what the account's spread added.
  const double fill = placed.data()["fill_price"];

  // Gathers the frames up to and including the first snapshot, so the snapshot is the last element
  // and the fixed indexes below can be used once the topic list has matched.
  auto frames = ws.pushes_until(is_snapshot);
  std::vector<std::string> topics;
  for (auto& f : frames) topics.push_back(f["topic"]);
  // Compares the whole list, so a missing, additional or reordered push fails the test. alert:1
  // was subscribed too but must stay silent, as no alert exists. This is fatal because frames[0]
  // to frames[4] are read next.
  ASSERT_EQ(topics, (std::vector<std::string>{"order:1", "position:1", "trade:1", "account:metrics:1", "positions:pnl:1"}));
  EXPECT_EQ(frames[0]["data"]["status"], "filled");
  EXPECT_EQ(frames[1]["data"]["event_type"], "position.opened");
  EXPECT_EQ(frames[1]["data"]["id"], position_id);
  EXPECT_EQ(frames[3]["data"]["type"], "account_metrics");
  EXPECT_EQ(frames[4]["data"]["positions"][0]["id"], position_id);

  // The unsubscribed connection gets the snapshots too.
  auto other = second.pushes_until(is_snapshot);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other.back()["topic"], "positions:pnl:1");

  // A 50-pip move shows in the next snapshots.
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", fill + 0.0050}, {"ask", fill + 0.0051}}).status, 200);
  // Written by the predicate below and checked after it, so that a timeout shows the last profit
  // seen and not just a missing frame.
  double pnl = 0;
  // Snapshots sent before the new tick may still be queued with the old profit. The predicate
  // reads past them and stops at the first one where this position is above 40.
  ws.pushes_until([&](const json& f) {
    if (!is_snapshot(f)) return false;
    for (auto& p : f["data"]["positions"])
      if (p["id"] == position_id) pnl = p["unrealized_pnl"];
    return pnl > 40;
  });
  EXPECT_GT(pnl, 40);  // 0.1 lot x 50 pips = 50, less the account spread on the bid

  // Refused requests change nothing.
  EXPECT_EQ(call(srv.port(), http::verb::post, "/app/orders", {{"account_id", 2}, {"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", "0.1"}}, token).status, 403);
  // A zero quantity is a validation error, 422, and comes with a message for the user; the order
  // on account 2 above is a matter of rights, 403.
  auto bad = call(srv.port(), http::verb::post, "/app/orders", {{"account_id", 1}, {"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", "0"}}, token);
  EXPECT_EQ(bad.status, 422);
  EXPECT_FALSE(bad.body["message"].get<std::string>().empty());
  // One open position after both refusals shows that neither of them left a trade behind.
  auto open = call(srv.port(), http::verb::get, "/app/positions?account_id=1&open_only=true&id=1", nullptr, token);
  ASSERT_EQ(open.data()["positions"].size(), 1u);

  auto closed = call(srv.port(), http::verb::post, "/app/positions/" + std::to_string(position_id) + "/close", json::object(), token);
  ASSERT_EQ(closed.status, 200) << closed.body.dump();
  // The push for the opening was consumed by the first read, so the next frame on position:1 is
  // expected to be the one for this close. Snapshots in between are collected and ignored.
  auto after = ws.pushes_until([](const json& f) { return f["topic"] == "position:1"; });
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.back()["data"]["event_type"], "position.closed");
  EXPECT_EQ(after.back()["data"]["close_reason"], "manual");
  // The figure from the close answer is the reference for the history, the report and the balance
  // below.
  const double realized = closed.data()["realized_pnl"];
  EXPECT_GT(realized, 40);

  // Uses paging, sorting and the text search together, as one request; the single closed trade
  // must pass through all of these filters.
  auto history = call(srv.port(), http::verb::get,
                      "/app/positions/history?account_id=1&id=1&page=1&page_size=50&sort_by=closed_at&sort_order=desc&q=EURUSD",
                      nullptr, token);
  ASSERT_EQ(history.status, 200) << history.body.dump();
  ASSERT_EQ(history.data()["positions"].size(), 1u);
  EXPECT_EQ(history.data()["positions"][0]["id"], position_id);
  // EXPECT_DOUBLE_EQ allows only a few units in the last place, so the history must give the same
  // amount as the close did, not one rounded in another way.
  EXPECT_DOUBLE_EQ(history.data()["positions"][0]["realized_pnl"].get<double>(), realized);

  auto report = call(srv.port(), http::verb::get, "/app/positions/report", nullptr, token);
  ASSERT_EQ(report.status, 200);
  // The server is new for this test, so the report holds exactly the one trade closed above and
  // its net result equals that trade's.
  EXPECT_EQ(report.data()["metrics"]["total_trades"], 1);
  EXPECT_DOUBLE_EQ(report.data()["metrics"]["net_pnl"].get<double>(), realized);
  auto trades = call(srv.port(), http::verb::get, "/app/positions/report/trades?symbol_id=1", nullptr, token);
  ASSERT_EQ(trades.data().size(), 1u);
  EXPECT_EQ(trades.data()[0]["id"], position_id);

  auto status = call(srv.port(), http::verb::get, "/app/accounts/status", nullptr, token);
  // The account starts at 10000, and the close must move the balance by exactly the realized
  // profit. A cost taken separately from the balance would break this equality.
  EXPECT_DOUBLE_EQ(status.data()["balance"].get<double>(), 10000 + realized);
}

// A fill while the account's sockets are gone is not lost: the next connection's snapshot has it.
TEST_F(EngineE2E, AFillWhileDisconnectedReachesTheNextConnection) {
  const std::string token = login(srv.port(), "10001");
  {
    // The inner scope ends the client's side as well, so no connection of this test is left when
    // the order below is placed.
    Ws ws;
    ASSERT_TRUE(ws.open(srv.port(), token));
    ws.send({{"op", "sub"}, {"topics", {"order:1", "position:1"}}});
    ASSERT_EQ(ws.next_reply(3000ms).value("op", ""), "ack");
    // Closes the sockets from the server's side, after the acknowledgement has shown that the
    // subscriptions were in place.
    ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/drop-sockets", json::object()).status, 200);
  }
  // Placed over HTTP only. Its order and position pushes have no socket to go to, so the position
  // can reach the client just through a later snapshot.
  auto placed = call(srv.port(), http::verb::post, "/app/orders",
                     {{"account_id", 1}, {"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", "0.10"}}, token);
  ASSERT_EQ(placed.status, 200) << placed.body.dump();
  const int64_t position_id = placed.data()["position_id"];

  // Subscribes to nothing: the snapshot has to arrive on the strength of the login alone.
  Ws again;
  ASSERT_TRUE(again.open(srv.port(), token));
  bool listed = false;
  again.pushes_until([&](const json& f) {
    if (!is_snapshot(f)) return false;
    // The flag latches, so the position counts as found wherever it stands in the list. A snapshot
    // without it does not end the read; the next one is tried.
    for (auto& p : f["data"]["positions"]) listed = listed || p["id"] == position_id;
    return listed;
  });
  EXPECT_TRUE(listed) << "the position is missing from the next snapshot";
  // Checks the server's own list as well: the lost sockets led to neither a missing nor a doubled
  // position.
  auto open = call(srv.port(), http::verb::get, "/app/positions?account_id=1&open_only=true&id=1", nullptr, token);
  ASSERT_EQ(open.data()["positions"].size(), 1u);
}

// Takes a resting order through place, list, modify and cancel, then an alert through create,
// fire, log and edit, with checks on who may read or trade at the end.
TEST_F(EngineE2E, PendingOrdersAndAlertsOverHttp) {
  const std::string token = login(srv.port(), "10002");  // account 2, no account spreads
  Ws ws;
  ASSERT_TRUE(ws.open(srv.port(), token));
  ws.send({{"op", "sub"}, {"topics", {"order:2", "alert:2", "notification:2"}}});
  ASSERT_EQ(ws.next_reply(3000ms).value("op", ""), "ack");
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.10000}, {"ask", 1.10010}}).status, 200);

  // A sell stop-limit whose stop, 1.09000, lies below the bid of 1.10000, so it rests instead of
  // filling. The quantity is a JSON number here and the prices are text; both forms are accepted.
  auto stop_limit = call(srv.port(), http::verb::post, "/app/orders",
                         {{"account_id", 2}, {"symbol_id", 1}, {"side", 1}, {"type", 3}, {"qty", 0.2},
                          {"stop_price", "1.09000"}, {"limit_price", "1.08900"}}, token);
  ASSERT_EQ(stop_limit.status, 200) << stop_limit.body.dump();
  // The type filter is repeated in the query and the values are combined. A stop-limit order, type
  // 3, must be found by this pair.
  auto list = call(srv.port(), http::verb::get, "/app/orders?status=ACCEPTED&type=LIMIT&type=STOP&account_id=2", nullptr, token);
  ASSERT_TRUE(list.data().is_array());
  ASSERT_EQ(list.data().size(), 1u);
  EXPECT_EQ(list.data()[0]["type"], 3);
  const std::string id = std::to_string(list.data()[0]["id"].get<int64_t>());
  auto modified = call(srv.port(), http::verb::put, "/app/orders/" + id, {{"take_profit", "1.08000"}}, token);
  ASSERT_EQ(modified.status, 200) << modified.body.dump();
  // Uses value() with a default because other frames may have no event_type; indexing with a plain
  // get would throw on them.
  auto pushed = ws.pushes_until([](const json& f) { return f["data"].value("event_type", "") == "order.modified"; });
  ASSERT_FALSE(pushed.empty());
  // The first change after placing gives version 2, so a client can tell a newer state of the
  // order from an older one.
  EXPECT_EQ(pushed.back()["data"]["version"], 2);
  EXPECT_EQ(call(srv.port(), http::verb::delete_, "/app/orders/" + id, nullptr, token).status, 200);
  // The same query that found the order must now return nothing, which shows that the cancelled
  // order has left the ACCEPTED state.
  EXPECT_TRUE(call(srv.port(), http::verb::get, "/app/orders?status=ACCEPTED&type=LIMIT&type=STOP&account_id=2", nullptr, token).data().empty());

  // The target of 1.10500 lies above the current quote of 1.10000 / 1.10010, so the alert cannot
  // fire on creation and waits for the tick below.
  auto alert = call(srv.port(), http::verb::post, "/app/alerts",
                    {{"symbol_id", 1}, {"condition", 1}, {"target_price", "1.10500"}, {"trigger_mode", 0},
                     {"notify_app", true}, {"notify_push", false}, {"notify_email", false}, {"message", "EURUSD arriba"}},
                    token);
  ASSERT_EQ(alert.status, 200) << alert.body.dump();
  const std::string aid = std::to_string(alert.data()["id"].get<int64_t>());
  // Moves both bid and ask past the target, 1.10600 and 1.10610 against 1.10500, so the alert
  // fires whichever side it watches.
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.10600}, {"ask", 1.10610}}).status, 200);
  auto fired = ws.pushes_until([](const json& f) { return f["topic"] == "notification:2"; });
  // The alert event must come directly before its notification. The size check is fatal because
  // size() - 2 would wrap around on a shorter list.
  ASSERT_GE(fired.size(), 2u);
  EXPECT_EQ(fired[fired.size() - 2]["data"]["event_type"], "alert.triggered");
  EXPECT_EQ(fired.back()["data"]["body"], "EURUSD arriba");
  auto listed = call(srv.port(), http::verb::get, "/app/alerts", nullptr, token);
  ASSERT_EQ(listed.data()["data"].size(), 1u);
  // Status was changed by the firing and is read back over HTTP, so the trigger is stored and not
  // only pushed.
  EXPECT_EQ(listed.data()["data"][0]["status"], 1);
  auto logs = call(srv.port(), http::verb::get, "/app/alerts/" + aid + "/logs", nullptr, token);
  ASSERT_GE(logs.data().size(), 3u);
  // A fired alert can still be edited, and the price comes back as the same text, "1.2".
  EXPECT_EQ(call(srv.port(), http::verb::put, "/app/alerts/" + aid, {{"target_price", "1.2"}}, token).data()["target_price"], "1.2");
  // Another account gets 404 and not 403, so the answer does not reveal that the alert exists.
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/alerts/" + aid, nullptr, login(srv.port(), "10001")).status, 404);

  // A read-only account sees its positions but may not trade.
  const std::string viewer = login(srv.port(), "10003");
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/positions?account_id=3&open_only=true", nullptr, viewer).status, 200);
  EXPECT_EQ(call(srv.port(), http::verb::post, "/app/orders", {{"account_id", 3}, {"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", "0.1"}}, viewer).status, 403);
}

// A yen-quoted symbol on a dollar account: margin and profit come in dollars.
TEST_F(EngineE2E, AUsdJpyOrderIsValuedInTheAccountCurrency) {
  const std::string token = login(srv.port(), "10001");  // 10000 USD at 1:100
  // With the feed paused only the ticks posted here move the price. Otherwise the quote could
  // change between two requests and the amounts compared below would not match.
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/feed", {{"paused", true}}).status, 200);
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "USDJPY"}, {"bid", 150.000}, {"ask", 150.010}}).status, 200);
  // 0.2 lot is 20000 USD: 200 USD of margin, not 20000 x 149 / 100 yen taken for dollars.
  auto limit = call(srv.port(), http::verb::post, "/app/orders",
                    {{"symbol_id", 3}, {"side", 0}, {"type", 1}, {"qty", "0.20"}, {"limit_price", "149.000"}}, token);
  // Acceptance is the check: 20000 x 149 / 100 is 29800, far more than the account's 10000, so an
  // order valued in unconverted yen could not be covered.
  ASSERT_EQ(limit.status, 200) << limit.body.dump();
  auto placed = call(srv.port(), http::verb::post, "/app/orders", {{"symbol_id", 3}, {"side", 0}, {"type", 0}, {"qty", "0.20"}}, token);
  ASSERT_EQ(placed.status, 200) << placed.body.dump();
  const int64_t id = placed.data()["position_id"];
  // Raises the price by one yen, which gives the position a profit large enough to tell converted
  // from unconverted amounts.
  ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "USDJPY"}, {"bid", 151.000}, {"ask", 151.010}}).status, 200);

  const json p = call(srv.port(), http::verb::get, "/app/positions/" + std::to_string(id), nullptr, token).data();
  // Conversion uses the middle of the last quote, (151.000 + 151.010) / 2. Entry and mark are
  // taken from the answer, so the account's spread needs no assumption here.
  const double mid = 151.005, avg = p["avg_price"], mark = p["mark_price"];
  // With an entry of 150.010 and a mark of 151.000, for example, the profit is 0.990 x 20000 =
  // 19800 yen, or about 131.12 dollars at 151.005.
  EXPECT_NEAR(p["unrealized_pnl"].get<double>(), (mark - avg) * 20000 / mid, 0.01) << p.dump();
  EXPECT_GT(p["unrealized_pnl"].get<double>(), 100);
  const json status = call(srv.port(), http::verb::get, "/app/accounts/status", nullptr, token).data();
  // Only the open position counts: the resting limit order adds nothing to the expected margin.
  // With an entry of 150.010 it comes to about 198.68 dollars.
  EXPECT_NEAR(status["margin"].get<double>(), 20000 * avg / 100 / mid, 0.01) << status.dump();
  // Equity less balance is the open profit. The tolerance is a little over one cent, to let
  // amounts that were rounded separately differ by a cent.
  EXPECT_NEAR(status["equity"].get<double>() - status["balance"].get<double>(), p["unrealized_pnl"].get<double>(), 0.011);

  auto closed = call(srv.port(), http::verb::post, "/app/positions/" + std::to_string(id) + "/close", json::object(), token);
  ASSERT_EQ(closed.status, 200) << closed.body.dump();
  // The feed is still paused, so closing must realize what was shown as unrealized a moment
  // before.
  EXPECT_NEAR(closed.data()["realized_pnl"].get<double>(), p["unrealized_pnl"].get<double>(), 0.011);
}

// Runs two server processes one after the other on one file. The first is stopped in an orderly
// way; the second must find the short position and the alert again.
TEST(EngineRestart, TheDatabaseKeepsPositionsOrdersAndAlerts) {
  // The process id in the name keeps test runs going on at the same time from sharing a database.
  auto db = std::filesystem::temp_directory_path() / ("engine-e2e-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(db);
  int64_t position_id = 0;
  {
    testsupport::ServerProcess srv;
    ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--db", db.string()})));
    const std::string token = login(srv.port(), "10001");
    auto placed = call(srv.port(), http::verb::post, "/app/orders",
                       {{"account_id", 1}, {"symbol_id", 1}, {"side", 1}, {"type", 0}, {"qty", "0.30"}}, token);
    ASSERT_EQ(placed.status, 200) << placed.body.dump();
    position_id = placed.data()["position_id"];
    // Gives just a symbol and a target price; the alert is accepted without its other settings.
    ASSERT_EQ(call(srv.port(), http::verb::post, "/app/alerts", {{"symbol_id", 2}, {"target_price", "500"}}, token).status, 200);
    srv.stop();
  }
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--db", db.string()})));
  // Signs in again on the second server, which may listen on another port; hence srv.port() is
  // asked anew.
  const std::string token = login(srv.port(), "10001");
  auto open = call(srv.port(), http::verb::get, "/app/positions?account_id=1&open_only=true", nullptr, token);
  ASSERT_EQ(open.data()["positions"].size(), 1u);
  EXPECT_EQ(open.data()["positions"][0]["id"], position_id);
  EXPECT_DOUBLE_EQ(open.data()["positions"][0]["qty"].get<double>(), 0.3);
  EXPECT_EQ(call(srv.port(), http::verb::get, "/app/alerts", nullptr, token).data()["data"].size(), 1u);
  srv.stop();
  // SQLite keeps its write-ahead log and shared memory in files beside the database, so they are
  // removed with it, after the server has stopped.
  std::filesystem::remove(db);
  std::filesystem::remove(db.string() + "-wal");
  std::filesystem::remove(db.string() + "-shm");
}

// A crash right after a tick that closes positions loses none of the closes,
// and the account's balance agrees with its trades.
TEST(EngineRestart, AKillRightAfterATickKeepsEveryCloseItMade) {
  // A file of its own, so the sequence of trades starts from a newly created database.
  auto db = std::filesystem::temp_directory_path() / ("engine-e2e-kill-" + std::to_string(::getpid()) + ".sqlite");
  std::filesystem::remove(db);
  double balance_before = 0;
  {
    testsupport::ServerProcess srv;
    ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--db", db.string()})));
    // Pausing the feed ensures that the positions are closed by the posted tick and not by an
    // earlier price of the server's own.
    ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/feed", {{"paused", true}}).status, 200);
    ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.10000}, {"ask", 1.10010}}).status, 200);
    const std::string token = login(srv.port(), "10001");
    // Taken before the first order, so the later comparison covers the whole effect of the fifty
    // trades.
    balance_before = call(srv.port(), http::verb::get, "/app/accounts/status", nullptr, token).data()["balance"];
    // Each buy has its take-profit at 1.10100, above the ask of 1.10010, so the positions stay
    // open until the next tick and then close together.
    for (int i = 0; i < 50; ++i) {
      auto placed = call(srv.port(), http::verb::post, "/app/orders",
                         {{"symbol_id", 1}, {"side", 0}, {"type", 0}, {"qty", "0.01"}, {"take_profit", "1.10100"}}, token);
      ASSERT_EQ(placed.status, 200) << placed.body.dump();
    }
    // The bid of 1.10200 is past the target of all fifty positions. The 200 must mean that the
    // closes are already stored, because the process is killed straight after it.
    ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.10200}, {"ask", 1.10210}}).status, 200);
    srv.kill_now();
  }
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--db", db.string()})));
  const std::string token = login(srv.port(), "10001");
  auto open = call(srv.port(), http::verb::get, "/app/positions?account_id=1&open_only=true", nullptr, token);
  EXPECT_EQ(open.data()["positions"].size(), 0u) << open.body.dump();
  // Asks for a page of 100 so that the fifty closes fit on one page and can be summed.
  const json history = call(srv.port(), http::verb::get, "/app/positions/history?page_size=100", nullptr, token).data();
  ASSERT_EQ(history["positions"].size(), 50u);
  double realized = 0;
  for (const auto& p : history["positions"]) {
    EXPECT_EQ(p["close_reason"], "take_profit");
    realized += p["realized_pnl"].get<double>();
  }
  const double status_balance = call(srv.port(), http::verb::get, "/app/accounts/status", nullptr, token).data()["balance"];
  const double account_balance = call(srv.port(), http::verb::get, "/app/accounts/1", nullptr, token).data()["balance"];
  // Two routes report the balance; after the crash they must still agree with each other.
  EXPECT_DOUBLE_EQ(status_balance, account_balance);
  // The stored balance must equal the old one plus the sum of the trades. The small tolerance is
  // for the rounding in adding fifty doubles.
  EXPECT_NEAR(status_balance, balance_before + realized, 1e-6);
  EXPECT_GT(realized, 0);
  srv.stop();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}

// Orders from several connections at once share their saves; a crash in the
// middle of them loses none the server had answered.
TEST(EngineRestart, AKillInAnOrderBurstKeepsEveryAnsweredOrder) {
  auto db = std::filesystem::temp_directory_path() / ("engine-e2e-burst-" + std::to_string(::getpid()) + ".sqlite");
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
  // Ids of orders answered with 200. The client threads share it, so access goes through mu while
  // they run.
  std::set<int64_t> answered;
  {
    testsupport::ServerProcess srv;
    ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--db", db.string()})));
    ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/feed", {{"paused", true}}).status, 200);
    ASSERT_EQ(call(srv.port(), http::verb::post, "/test-control/tick", {{"symbol", "EURUSD"}, {"bid", 1.10000}, {"ask", 1.10010}}).status, 200);
    const std::string token = login(srv.port(), "10001");
    std::mutex mu;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    // Six clients send without a pause between orders, so several requests are in progress at
    // once. i + k alternates the side, and even and odd clients begin on opposite ones.
    for (int k = 0; k < 6; ++k)
      clients.emplace_back([&, k] {
        for (int i = 0; !stop; ++i) {
          try {
            auto a = call(srv.port(), http::verb::post, "/app/orders",
                          {{"symbol_id", 1}, {"side", (i + k) % 2}, {"type", 0}, {"qty", "0.01"}}, token);
            if (a.status != 200) continue;
            // Locked only after the answer has come, so sending stays concurrent. An id enters the
            // set just when the server has confirmed it.
            std::lock_guard lk(mu);
            answered.insert(a.data()["position_id"].get<int64_t>());
          } catch (const std::exception&) {
            return;  // the server is gone
          }
        }
      });
    // Waits for 150 answers, at most 400 x 50 ms = 20 seconds. The inner block releases the lock
    // before the sleep, or the clients could not add their ids.
    for (int waited = 0; waited < 400; ++waited) {
      {
        std::lock_guard lk(mu);
        if (answered.size() >= 150) break;
      }
      std::this_thread::sleep_for(50ms);
    }
    srv.kill_now();  // with orders still on their way
    // Ends a client whose last call did not throw; the others leave through the catch when their
    // connection fails.
    stop = true;
    // The threads hold references to mu, stop and answered, so they must finish before this scope
    // ends. After the join the set is read without the lock.
    for (auto& c : clients) c.join();
  }
  // Proves that there was a real burst; with few or no answers the comparison below would pass
  // without testing much.
  ASSERT_GE(answered.size(), 150u);
  testsupport::ServerProcess srv;
  ASSERT_TRUE(srv.start(g_binary, testsupport::with_test_control({"--db", db.string()})));
  const std::string token = login(srv.port(), "10001");
  // The page has to hold the whole burst, since an id absent from it is counted as lost.
  const json open = call(srv.port(), http::verb::get, "/app/positions?open_only=true&per_page=1000", nullptr, token).data();
  std::set<int64_t> kept;
  for (const auto& p : open["positions"]) kept.insert(p["id"].get<int64_t>());
  std::vector<int64_t> lost;
  // Checked in one direction only. An order that was saved but whose answer was cut off by the
  // kill may be in kept without being in answered.
  for (int64_t id : answered)
    if (!kept.count(id)) lost.push_back(id);
  EXPECT_TRUE(lost.empty()) << lost.size() << " answered orders lost of " << answered.size();
  srv.stop();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.string() + suffix);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // InitGoogleTest has already removed its own flags from argv, so the first argument left is the
  // server binary.
  if (argc < 2) {
    std::fprintf(stderr, "usage: engine-e2e <trading-server binary>\n");
    return 2;
  }
  g_binary = argv[1];
  // Writing to a socket whose peer is gone raises SIGPIPE, which ends the process by default.
  // Tests here kill the server on purpose, so the write must fail with an error instead.
  signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
