#include "net/outqueue.hpp"

namespace ts::net {

bool OutQueue::push(Frame f, const std::string& key) {
  if (!key.empty()) {
    auto it = pending_.find(key);
    if (it != pending_.end()) {
      it->second->frame = std::move(f);
      return true;
    }
  } else if (events_ >= max_events_) {
    return false;
  }
  auto slot = std::make_shared<Slot>(Slot{std::move(f), key});
  if (!key.empty()) pending_[key] = slot;
  else ++events_;
  q_.push_back(std::move(slot));
  return true;
}

OutQueue::Frame OutQueue::pop() {
  if (q_.empty()) return nullptr;
  auto slot = std::move(q_.front());
  q_.pop_front();
  if (!slot->key.empty()) pending_.erase(slot->key);
  else --events_;
  return std::move(slot->frame);
}

void OutQueue::clear() {
  q_.clear();
  pending_.clear();
  events_ = 0;
}

}  // namespace ts::net
