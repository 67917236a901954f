// The push socket's frame protocol without sockets: frames go straight to the
// hook, answers land in recording clients.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/ws_protocol.hpp"
#include "test_app.hpp"

using ts::json;

namespace {

// Keeps frames as parsed JSON in arrival order; json::parse throws on malformed text, so only
// valid JSON is ever recorded.
struct Recorder : ts::net::PushClient {
  std::vector<json> frames;
  void deliver(std::shared_ptr<const std::string> frame, int) override {
    frames.push_back(json::parse(*frame));
  }
  void close(bool) override {}
};

// The account is set before attach, so the hub never sees the client without its owner.
std::shared_ptr<Recorder> connect(TestApp& t, std::int64_t account) {
  auto c = std::make_shared<Recorder>();
  c->account_id = account;
  t.ctx().hub.attach(c);
  return c;
}

}  // namespace

// Subscribes through the same handle_frame path, then drops whatever was answered so later counts
// start from zero. The topic is pasted in unescaped, so it must hold no quote or backslash.
void subscribe(TestApp& t, const std::shared_ptr<Recorder>& c, const char* topic) {
  ts::api::handle_frame(t.ctx(), c, std::string(R"({"op":"sub","topics":[")") + topic + "\"]}", true);
  c->frames.clear();
}

TEST(WsProtocol, ChartSyncReachesTheTradersOtherSubscribedConnectionsMarkedSynced) {
  TestApp t;
  // Accounts 1 and 2 stand for two traders. The sender subscribes to the wildcard too, so its
  // empty list at the end shows that it gets no echo, not that it lacked a subscription.
  auto from = connect(t, 1), wild = connect(t, 1), exact = connect(t, 1), other_symbol = connect(t, 1),
       unsubscribed = connect(t, 1), other_trader = connect(t, 2);
  for (const auto& c : {from, wild, other_trader}) subscribe(t, c, "chart:sync:*");
  subscribe(t, exact, "chart:sync:EURUSD");
  subscribe(t, other_symbol, "chart:sync:GBPUSD");
  // The sender's own "synced" is overwritten by the server.
  ts::api::handle_frame(t.ctx(), from,
                        R"({"op":"chart_sync","data":{"action":"indicator_add","symbol":"EURUSD","payload":{"type":"rsi"},"synced":false}})",
                        true);
  const json pushed = {{"op", "push"},
                       {"topic", "chart:sync:EURUSD"},
                       {"data", {{"action", "indicator_add"}, {"symbol", "EURUSD"}, {"payload", {{"type", "rsi"}}}, {"synced", true}}}};
  for (const auto& c : {wild, exact}) {
    ASSERT_EQ(c->frames.size(), 1u);
    EXPECT_EQ(c->frames[0], pushed);
  }
  for (const auto& c : {from, other_symbol, unsubscribed, other_trader}) EXPECT_TRUE(c->frames.empty());
}

TEST(WsProtocol, ChartSyncFramesThatAreNotSyncActionsAreRefusedAndRelayNothing) {
  TestApp t;
  auto from = connect(t, 1), other = connect(t, 1);
  subscribe(t, other, "chart:sync:*");
  // In order: an action that is not accepted, an unknown symbol, a payload that is a string, and
  // data that is not an object.
  for (const char* frame : {
           R"({"op":"chart_sync","data":{"action":"crosshair","symbol":"EURUSD","payload":{}}})",
           R"({"op":"chart_sync","data":{"action":"indicator_add","symbol":"NOPE","payload":{"type":"rsi"}}})",
           R"({"op":"chart_sync","data":{"action":"indicator_add","symbol":"EURUSD","payload":"rsi"}})",
           R"({"op":"chart_sync","data":"x"})",
       }) {
    from->frames.clear();
    ts::api::handle_frame(t.ctx(), from, frame, true);
    ASSERT_EQ(from->frames.size(), 1u) << frame;
    EXPECT_EQ(from->frames[0]["op"], "error") << frame;
  }
  // Checked once after the loop, as this recorder is not cleared there: a relay from any of the
  // four frames would still show.
  EXPECT_TRUE(other->frames.empty());
}

TEST(WsProtocol, PingsAreAnsweredUntilTestControlStopsThem) {
  TestApp t;
  auto c = connect(t, 1);
  ts::api::handle_frame(t.ctx(), c, R"({"op":"ping","id":"p-1"})", true);
  ASSERT_EQ(c->frames.size(), 1u);
  EXPECT_EQ(c->frames[0]["op"], "pong");
  EXPECT_EQ(c->frames[0]["id"], "p-1");
  t.ctx().answer_pings = false;
  ts::api::handle_frame(t.ctx(), c, R"({"op":"ping","id":"p-2"})", true);
  // Still 1, the p-1 pong: the second ping added neither a pong nor an error.
  EXPECT_EQ(c->frames.size(), 1u);
}

TEST(WsProtocol, BinaryFramesAreRefused) {
  TestApp t;
  auto c = connect(t, 1);
  // The text is a valid ping, so only the last argument, false for binary, can cause the refusal.
  ts::api::handle_frame(t.ctx(), c, R"({"op":"ping","id":"p-1"})", false);
  ASSERT_EQ(c->frames.size(), 1u);
  EXPECT_EQ(c->frames[0], json({{"op", "error"}, {"message", "Frames must be JSON text"}}));
}
