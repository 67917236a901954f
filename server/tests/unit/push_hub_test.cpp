/*
 * Checks how the push hub turns published data into frames and whom it delivers them to. Small
 * clients record what deliver hands them, and the tests compare that with the frame expected. Data
 * can be published as a tree, as ready text, to an account, or through a channel obtained once for
 * a topic; the tests hold these ways to the same result. Clients are attached before they
 * subscribe and detached at the end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/hub.hpp"

namespace {

// Copies the text of each frame, so what it recorded does not depend on the frame's later life.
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
  // The counts below rest on this subscription, so a refusal ends the test here.
  ASSERT_EQ(hub.subscribe(c, {"alert:7"}).accepted.size(), 1u);

  // Quotes, a multi-byte character, a number kept as text and a null: values that would show any
  // second escaping or conversion of the text.
  const ts::json data = {{"id", 3}, {"name", "up \"fast\" \xe2\x86\x91"}, {"target_price", "1.1"}, {"n", nullptr}};
  const std::string text = data.dump();
  const std::string want =
      ts::json{{"op", "push"}, {"topic", "alert:7"}, {"data", data}}.dump(-1, ' ', false, ts::json::error_handler_t::replace);
  EXPECT_EQ(hub.publish_text("alert:7", text), 1u);
  EXPECT_EQ(hub.publish("alert:7", data), 1u);
  // Delivery by account needs no subscription: the client only asked for alert:7 but gets the
  // frame as account 7. Nobody is attached for account 8, so that call reaches 0 clients.
  EXPECT_EQ(hub.publish_text_to_account(7, "positions:pnl:7", text), 1u);
  EXPECT_EQ(hub.publish_text_to_account(8, "positions:pnl:8", text), 0u);
  ASSERT_EQ(c->frames.size(), 3u);
  EXPECT_EQ(c->frames[0], want);
  EXPECT_EQ(c->frames[1], want);
  EXPECT_EQ(ts::json::parse(c->frames[2]),
            (ts::json{{"op", "push"}, {"topic", "positions:pnl:7"}, {"data", data}}));
  hub.detach(c.get());
}

// A channel answers as the topic does through every change of its
// subscribers, and sends the frame and conflation key the topic would.
TEST(PushHub, ChannelsFollowSubscriptions) {
  // Records the conflation key beside each frame, so keys[i] belongs to frames[i].
  struct Keyed : Recorder {
    std::vector<int> keys;
    void deliver(std::shared_ptr<const std::string> frame, int key) override {
      Recorder::deliver(std::move(frame), key);
      keys.push_back(key);
    }
  };
  ts::net::PushHub hub;
  // The rule's predicate admits any account to any topic under "tick:", so no subscription below
  // is refused for its owner.
  hub.add_rule("tick:", {[](std::int64_t, std::string_view) { return true; }, true, true});
  const auto& ch = hub.channel("tick:EURUSD");
  // Asking again must give the same object, because callers keep the reference while subscriptions
  // come and go.
  EXPECT_EQ(&hub.channel("tick:EURUSD"), &ch);
  EXPECT_EQ(ch.topic(), "tick:EURUSD");
  auto a = std::make_shared<Keyed>(), b = std::make_shared<Keyed>();
  hub.attach(a);
  hub.attach(b);

  struct Step {
    const char* what;
    std::function<void()> change;
    bool listened;
  };
  // The steps build on each other. Client a leaves the topic before b takes the wildcard, so that
  // "true" comes from the wildcard alone; a's GBPUSD subscription stays throughout and must not
  // count.
  const std::vector<Step> steps{
      {"nobody yet", [] {}, false},
      {"another topic", [&] { hub.subscribe(a, {"tick:GBPUSD"}); }, false},
      {"the topic", [&] { hub.subscribe(a, {"tick:EURUSD"}); }, true},
      {"unsubscribed", [&] { hub.unsubscribe(a.get(), {"tick:EURUSD"}); }, false},
      {"a wildcard", [&] { hub.subscribe(b, {"tick:*"}); }, true},
      {"its client gone", [&] { hub.detach(b.get()); }, false},
  };
  for (const auto& s : steps) {
    s.change();
    EXPECT_EQ(hub.has_subscribers(ch), s.listened) << s.what;
    EXPECT_EQ(hub.has_subscribers(ch), hub.has_subscribers(std::string("tick:EURUSD"))) << s.what;
  }

  // Detaching dropped b's wildcard, so it attaches and subscribes afresh. It is the one listener,
  // hence a count of 1 from both ways of publishing.
  hub.attach(b);
  hub.subscribe(b, {"tick:EURUSD"});
  EXPECT_TRUE(hub.has_subscribers(ch));
  EXPECT_EQ(hub.publish_text(ch, R"({"bid":1.1})"), 1u);
  EXPECT_EQ(hub.publish_text("tick:EURUSD", R"({"bid":1.2})"), 1u);
  ASSERT_EQ(b->frames.size(), 2u);
  EXPECT_EQ(b->frames[0], R"({"data":{"bid":1.1},"op":"push","topic":"tick:EURUSD"})");
  // Channel and topic name must give one key, or a tick sent one way would not replace a waiting
  // tick sent the other way.
  EXPECT_EQ(b->keys[0], b->keys[1]);
  EXPECT_GE(b->keys[0], 0);
  hub.detach(a.get());
  hub.detach(b.get());
}

// A channel reuses a frame's text only once no client holds the frame: frames
// still waiting keep their own text however many follow.
TEST(PushHub, ChannelFramesHeldByAClientStayAsSent) {
  // Keeps the shared pointer itself, not a copy of the text; holding it is what forbids the hub to
  // reuse the frame.
  struct Holder : ts::net::PushClient {
    std::vector<std::shared_ptr<const std::string>> held;
    void deliver(std::shared_ptr<const std::string> frame, int) override { held.push_back(std::move(frame)); }
    void close(bool) override {}
  };
  ts::net::PushHub hub;
  hub.add_rule("tick:", {[](std::int64_t, std::string_view) { return true; }, true, true});
  const auto& ch = hub.channel("tick:EURUSD");
  auto slow = std::make_shared<Holder>(), fast = std::make_shared<Holder>();
  hub.attach(slow);
  hub.attach(fast);
  hub.subscribe(slow, {"tick:EURUSD"});
  hub.subscribe(fast, {"tick:*"});
  auto want = [](int i) {
    return R"({"data":{"n":)" + std::to_string(i) + R"(},"op":"push","topic":"tick:EURUSD"})";
  };
  for (int i = 0; i < 200; ++i) {
    hub.publish_text(ch, R"({"n":)" + std::to_string(i) + "}");
    // Frames whose number divides by 3 are kept one round longer, so reuse has to cope with frames
    // released late as well as at once.
    if (i % 3) fast->held.clear();  // the fast client lets its frames go, mostly at once
    if (i == 100) slow->held.clear();
  }
  // The slow client empties its list after frame 100 and so holds 101 to 199: 99 frames, with
  // index 0 carrying n = 101.
  ASSERT_EQ(slow->held.size(), 99u);
  for (std::size_t k = 0; k < slow->held.size(); ++k) EXPECT_EQ(*slow->held[k], want(101 + static_cast<int>(k))) << k;
  hub.detach(slow.get());
  hub.detach(fast.get());
}
