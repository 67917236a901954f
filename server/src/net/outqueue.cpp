/*
 * Positions are sequence numbers that keep counting across pops, so a slot finds its waiting frame
 * in the deque by subtracting head_, without a search.
 */
#include "net/outqueue.hpp"

#include <algorithm>

namespace ts::net {

bool OutQueue::push(Frame f, int key) {
  if (key >= 0) {
    const auto k = static_cast<std::size_t>(key);
    if (k >= slot_.size()) slot_.resize(k + 1, 0);
    if (slot_[k] != 0 && q_.size() >= conflate_from_) {
      q_[slot_[k] - 1 - head_].frame = std::move(f);
      return true;
    }
    // With head_ 5 and two frames waiting, the new frame is number 7 and the slot stores 8; a
    // later replacement computes 8 - 1 - 5 = index 2.
    slot_[k] = head_ + q_.size() + 1;
  } else if (events_ >= max_events_) {
    return false;
  } else {
    ++events_;
  }
  q_.push_back({std::move(f), key});
  return true;
}

OutQueue::Frame OutQueue::pop() {
  if (q_.empty()) return nullptr;
  Entry e = std::move(q_.front());
  q_.pop_front();
  ++head_;
  if (e.key >= 0) {
    // A newer frame of the key may still wait behind this one.
    auto& slot = slot_[static_cast<std::size_t>(e.key)];
    if (slot == head_) slot = 0;
  } else {
    --events_;
  }
  return std::move(e.frame);
}

void OutQueue::pop_into(std::vector<Frame>& out, std::size_t max) {
  for (std::size_t i = 0; i < max && !q_.empty(); ++i) out.push_back(pop());
}

void OutQueue::clear() {
  head_ += q_.size();
  q_.clear();
  std::fill(slot_.begin(), slot_.end(), 0);
  events_ = 0;
}

}  // namespace ts::net
