#include <gtest/gtest.h>

#include <boost/beast/core/buffers_to_string.hpp>

#include "net/outqueue.hpp"
#include "net/wsframe.hpp"

using ts::net::OutQueue;

namespace {
OutQueue::Frame f(const std::string& s) { return std::make_shared<const std::string>(s); }
// Conflation keys as the hub numbers conflating topics.
constexpr int kEurusd = 0, kGbpusd = 7, kNone = OutQueue::kNoKey;
std::vector<std::string> drain(OutQueue& q) {
  std::vector<std::string> out;
  while (auto x = q.pop()) out.push_back(*x);
  return out;
}
}  // namespace

TEST(OutQueue, TicksConflatePerTopicEventsNeverDrop) {
  OutQueue q(100, 0);  // conflating from the first waiting frame
  q.push(f("tick EURUSD 1"), kEurusd);
  q.push(f("order 1"), kNone);
  q.push(f("tick GBPUSD 1"), kGbpusd);
  q.push(f("tick EURUSD 2"), kEurusd);
  q.push(f("order 2"), kNone);
  q.push(f("tick EURUSD 3"), kEurusd);
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 3", "order 1", "tick GBPUSD 1", "order 2"}));

  // After a send, the next tick of the symbol queues anew.
  q.push(f("tick EURUSD 4"), kEurusd);
  EXPECT_EQ(*q.pop(), "tick EURUSD 4");
  q.push(f("tick EURUSD 5"), kEurusd);
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 5"}));
}

// A connection that keeps up gets every tick; one a few frames behind gets
// the newest tick of a symbol in place of its newest unsent one.
TEST(OutQueue, TicksConflateOnlyOnceTheConnectionFallsBehind) {
  OutQueue q(100, 3);
  q.push(f("tick EURUSD 1"), kEurusd);
  q.push(f("tick EURUSD 2"), kEurusd);
  q.push(f("order 1"), kNone);
  q.push(f("tick EURUSD 3"), kEurusd);  // three waiting: replaces tick 2
  q.push(f("tick GBPUSD 1"), kGbpusd);  // none of its own waiting: queued
  q.push(f("tick GBPUSD 2"), kGbpusd);
  EXPECT_EQ(*q.pop(), "tick EURUSD 1");
  // Sending an older frame of the symbol leaves its newer one replaceable.
  q.push(f("tick EURUSD 4"), kEurusd);
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 4", "order 1", "tick GBPUSD 2"}));

  // However long the run, the frames of a symbol stay within the bound.
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.push(f("tick EURUSD " + std::to_string(i)), kEurusd));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 0", "tick EURUSD 1", "tick EURUSD 999"}));
}

TEST(OutQueue, BoundOnlyOnUnconflatableFrames) {
  OutQueue q(3, 0);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.push(f("t" + std::to_string(i)), kEurusd));
  EXPECT_TRUE(q.push(f("e1"), kNone));
  EXPECT_TRUE(q.push(f("e2"), kNone));
  EXPECT_TRUE(q.push(f("e3"), kNone));
  EXPECT_FALSE(q.push(f("e4"), kNone));  // caller disconnects the client
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(*q.pop(), "t999");
  EXPECT_TRUE(q.push(f("e4"), kNone) == false);  // still three events waiting
  q.pop();
  EXPECT_TRUE(q.push(f("e4"), kNone));
}

TEST(OutQueue, AClearedQueueForgetsItsSlots) {
  OutQueue q(10, 0);
  q.push(f("tick EURUSD 1"), kEurusd);
  q.push(f("order 1"), kNone);
  q.clear();
  EXPECT_TRUE(q.empty());
  q.push(f("order 2"), kNone);
  q.push(f("tick EURUSD 2"), kEurusd);
  q.push(f("tick EURUSD 3"), kEurusd);
  std::vector<OutQueue::Frame> out;
  q.pop_into(out, 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(*out[0], "order 2");
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 3"}));
}

// What one gathered write carries: the control frames, then every queued
// frame in queue order, each behind its unmasked header.
TEST(FrameBatch, TakesEveryQueuedFrameIntoOneBufferSequenceInOrder) {
  using ts::net::ws::FrameBatch;
  OutQueue q(100, 0);
  const std::string f126(126, 'm'), f65535(65535, 'l'), f65536(65536, 'h');
  q.push(f("tick EURUSD 1"), kEurusd);
  q.push(f(""), kNone);
  q.push(f(f126), kNone);
  q.push(f("tick EURUSD 2"), kEurusd);  // replaces the first in its place
  q.push(f(f65535), kNone);
  q.push(f(f65536), kNone);
  FrameBatch b;
  b.add_control(ts::net::ws::control_frame(ts::net::ws::kPong, "hi"));
  EXPECT_EQ(b.take(q, 100), 5u);
  EXPECT_TRUE(q.empty());
  using namespace std::string_literals;
  const std::string want = "\x8a\x02hi"s + "\x81\x0dtick EURUSD 2"s + "\x81\x00"s + "\x81\x7e\x00\x7e"s + f126 +
                           "\x81\x7e\xff\xff"s + f65535 + "\x81\x7f\x00\x00\x00\x00\x00\x01\x00\x00"s + f65536;
  EXPECT_EQ(boost::beast::buffers_to_string(b.buffers()), want);

  // A limit leaves the rest for the next write.
  b.clear();
  q.push(f("a"), kNone);
  q.push(f("b"), kNone);
  EXPECT_EQ(b.take(q, 1), 1u);
  EXPECT_EQ(boost::beast::buffers_to_string(b.buffers()), "\x81\x01" "a");
  EXPECT_EQ(q.size(), 1u);
}
