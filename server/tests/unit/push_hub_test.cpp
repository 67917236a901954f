#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/hub.hpp"

namespace {

struct Recorder : ts::net::PushClient {
  std::vector<std::string> frames;
  void deliver(std::shared_ptr<const std::string> frame, int) override { frames.push_back(*frame); }
  void close(bool) override {}
};

}  // namespace

// Data handed over as text reaches clients in the frame the tree would have printed.
TEST(PushHub, TextDataMakesTheTreesFrame) {
  ts::net::PushHub hub;
  hub.add_user_topic("alert:");
  auto c = std::make_shared<Recorder>();
  c->account_id = 7;
  hub.attach(c);
  ASSERT_EQ(hub.subscribe(c, {"alert:7"}).accepted.size(), 1u);

  const ts::json data = {{"id", 3}, {"name", "up \"fast\" \xe2\x86\x91"}, {"target_price", "1.1"}, {"n", nullptr}};
  const std::string text = data.dump();
  const std::string want =
      ts::json{{"op", "push"}, {"topic", "alert:7"}, {"data", data}}.dump(-1, ' ', false, ts::json::error_handler_t::replace);
  EXPECT_EQ(hub.publish_text("alert:7", text), 1u);
  EXPECT_EQ(hub.publish("alert:7", data), 1u);
  EXPECT_EQ(hub.publish_text_to_account(7, "positions:pnl:7", text), 1u);
  EXPECT_EQ(hub.publish_text_to_account(8, "positions:pnl:8", text), 0u);
  ASSERT_EQ(c->frames.size(), 3u);
  EXPECT_EQ(c->frames[0], want);
  EXPECT_EQ(c->frames[1], want);
  EXPECT_EQ(ts::json::parse(c->frames[2]),
            (ts::json{{"op", "push"}, {"topic", "positions:pnl:7"}, {"data", data}}));
  hub.detach(c.get());
}
