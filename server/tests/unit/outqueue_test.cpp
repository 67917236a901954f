#include <gtest/gtest.h>

#include "net/outqueue.hpp"

using ts::net::OutQueue;

namespace {
OutQueue::Frame f(const std::string& s) { return std::make_shared<const std::string>(s); }
std::vector<std::string> drain(OutQueue& q) {
  std::vector<std::string> out;
  while (auto x = q.pop()) out.push_back(*x);
  return out;
}
}  // namespace

TEST(OutQueue, TicksConflatePerTopicEventsNeverDrop) {
  OutQueue q(100);
  q.push(f("tick EURUSD 1"), "tick:EURUSD");
  q.push(f("order 1"), "");
  q.push(f("tick GBPUSD 1"), "tick:GBPUSD");
  q.push(f("tick EURUSD 2"), "tick:EURUSD");
  q.push(f("order 2"), "");
  q.push(f("tick EURUSD 3"), "tick:EURUSD");
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 3", "order 1", "tick GBPUSD 1", "order 2"}));

  // After a send, the next tick of the symbol queues anew.
  q.push(f("tick EURUSD 4"), "tick:EURUSD");
  EXPECT_EQ(*q.pop(), "tick EURUSD 4");
  q.push(f("tick EURUSD 5"), "tick:EURUSD");
  EXPECT_EQ(drain(q), (std::vector<std::string>{"tick EURUSD 5"}));
}

TEST(OutQueue, BoundOnlyOnUnconflatableFrames) {
  OutQueue q(3);
  for (int i = 0; i < 1000; ++i) ASSERT_TRUE(q.push(f("t" + std::to_string(i)), "tick:X"));
  EXPECT_TRUE(q.push(f("e1"), ""));
  EXPECT_TRUE(q.push(f("e2"), ""));
  EXPECT_TRUE(q.push(f("e3"), ""));
  EXPECT_FALSE(q.push(f("e4"), ""));  // caller disconnects the client
  EXPECT_EQ(q.size(), 4u);
  EXPECT_EQ(*q.pop(), "t999");
  EXPECT_TRUE(q.push(f("e4"), "") == false);  // still three events waiting
  q.pop();
  EXPECT_TRUE(q.push(f("e4"), ""));
}
