#pragma once
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

namespace ts::net {

// Frames waiting for one connection. A frame with a conflation key replaces
// the waiting frame with the same key in place (a newer tick of a symbol
// overwrites the unsent one, keeping its position); frames without a key are
// all kept, in order. Not thread-safe: the owner locks.
class OutQueue {
 public:
  using Frame = std::shared_ptr<const std::string>;

  explicit OutQueue(std::size_t max_events) : max_events_(max_events) {}

  // False when the frame would exceed the bound of keyless frames: the
  // connection is too far behind and must be closed.
  bool push(Frame f, const std::string& key);
  // Next frame to send, or null when empty.
  Frame pop();
  void clear();
  bool empty() const { return q_.empty(); }
  std::size_t size() const { return q_.size(); }

 private:
  struct Slot {
    Frame frame;
    std::string key;
  };
  std::size_t max_events_;
  std::deque<std::shared_ptr<Slot>> q_;
  std::unordered_map<std::string, std::shared_ptr<Slot>> pending_;
  std::size_t events_ = 0;
};

}  // namespace ts::net
