#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ts::net {

// Frames waiting for one connection. Frames without a key are all kept, in
// order. A frame with a conflation key is kept too while the connection keeps
// up; once `conflate_from` frames wait (it has fallen a write behind), it
// replaces the newest waiting frame with the same key in place (a newer tick
// of a symbol overwrites its unsent one, keeping its position). Either way a
// topic's frames leave in the order they came. Keys are small numbers the hub
// gives each conflating topic, so each key has a fixed slot and a push
// allocates nothing once the queue has grown. Not thread-safe: the owner locks.
class OutQueue {
 public:
  using Frame = std::shared_ptr<const std::string>;
  static constexpr int kNoKey = -1;

  OutQueue(std::size_t max_events, std::size_t conflate_from)
      : max_events_(max_events), conflate_from_(conflate_from) {}

  // False when the frame would exceed the bound of keyless frames: the
  // connection is too far behind and must be closed.
  bool push(Frame f, int key = kNoKey);
  // Next frame to send, or null when empty.
  Frame pop();
  // Up to `max` frames, oldest first, appended to `out`.
  void pop_into(std::vector<Frame>& out, std::size_t max);
  void clear();
  bool empty() const { return q_.empty(); }
  std::size_t size() const { return q_.size(); }

 private:
  struct Entry {
    Frame frame;
    int key;
  };
  std::size_t max_events_;
  std::size_t conflate_from_;
  std::deque<Entry> q_;
  std::uint64_t head_ = 0;           // sequence number of q_.front()
  std::vector<std::uint64_t> slot_;  // by key: 1 + sequence number of its newest waiting frame, 0 for none
  std::size_t events_ = 0;
};

}  // namespace ts::net
