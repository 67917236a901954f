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

struct Recorder : ts::net::PushClient {
  std::vector<json> frames;
  void deliver(std::shared_ptr<const std::string> frame, const std::string&) override {
    frames.push_back(json::parse(*frame));
  }
  void close(bool) override {}
};

std::shared_ptr<Recorder> connect(TestApp& t, std::int64_t account) {
  auto c = std::make_shared<Recorder>();
  c->account_id = account;
  t.ctx().hub.attach(c);
  return c;
}

}  // namespace

TEST(WsProtocol, ChartSyncReachesTheTradersOtherConnectionsOnly) {
  TestApp t;
  auto from = connect(t, 1), other_window = connect(t, 1), other_trader = connect(t, 2);
  ts::api::handle_frame(t.ctx(), from, R"({"op":"chart_sync","data":{"action":"crosshair","symbol":"EURUSD"}})", true);
  ts::api::handle_frame(t.ctx(), from, R"({"op":"chart_sync","data":{"action":"range"}})", true);
  EXPECT_TRUE(from->frames.empty());
  EXPECT_TRUE(other_trader->frames.empty());
  ASSERT_EQ(other_window->frames.size(), 2u);
  EXPECT_EQ(other_window->frames[0],
            json({{"op", "chart_sync"}, {"topic", "chart:sync:EURUSD"}, {"data", {{"action", "crosshair"}, {"symbol", "EURUSD"}}}}));
  EXPECT_EQ(other_window->frames[1]["topic"], "chart:sync:all");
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
  EXPECT_EQ(c->frames.size(), 1u);
}

TEST(WsProtocol, BinaryFramesAreRefused) {
  TestApp t;
  auto c = connect(t, 1);
  ts::api::handle_frame(t.ctx(), c, R"({"op":"ping","id":"p-1"})", false);
  ASSERT_EQ(c->frames.size(), 1u);
  EXPECT_EQ(c->frames[0], json({{"op", "error"}, {"message", "Frames must be JSON text"}}));
}
