#include "engine/trading/trigger_book.hpp"

namespace ts::trading {

void TriggerBook::set(int64_t key, double level) {
  auto it = where_.find(key);
  if (it != where_.end()) {
    if (it->second->first == level) return;
    levels_.erase(it->second);
    it->second = levels_.emplace(level, key);
  } else {
    where_.emplace(key, levels_.emplace(level, key));
  }
}

void TriggerBook::remove(int64_t key) {
  auto it = where_.find(key);
  if (it == where_.end()) return;
  levels_.erase(it->second);
  where_.erase(it);
}

std::vector<int64_t> TriggerBook::take_reached(double price) {
  std::vector<int64_t> out;
  // The reached levels are one end of the sorted book.
  Levels::iterator from, to;
  if (fires_ == Fires::AtOrBelow) {
    from = levels_.lower_bound(price);
    to = levels_.end();
  } else {
    from = levels_.begin();
    to = levels_.upper_bound(price);
  }
  for (auto it = from; it != to; ++it) {
    out.push_back(it->second);
    where_.erase(it->second);
  }
  levels_.erase(from, to);
  return out;
}

void TriggerBook::crossed(double from, double to, std::vector<int64_t>& out) const {
  Levels::const_iterator first, last;
  if (fires_ == Fires::AtOrAbove) {
    if (!(to > from)) return;
    first = levels_.upper_bound(from);
    last = levels_.upper_bound(to);
  } else {
    if (!(to < from)) return;
    first = levels_.lower_bound(to);
    last = levels_.lower_bound(from);
  }
  for (auto it = first; it != last; ++it) out.push_back(it->second);
}

void TriggerBook::clear() {
  levels_.clear();
  where_.clear();
}

}  // namespace ts::trading
