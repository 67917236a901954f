/*
 * Keeps the keys in a multiset sorted by level, and in a map from each key to its place there, so
 * a change by key needs no search for its old level. The two always change together: an iterator
 * left behind for an erased entry would dangle. A price splits the sorted set, so the batch calls
 * find the boundaries by binary search and walk only the entries between them.
 */
#include "engine/trading/trigger_book.hpp"

#include <iterator>

namespace ts::trading {

void TriggerBook::set(int64_t key, double level) {
  auto w = where_.find(key);
  if (w == where_.end()) {
    where_.emplace(key, levels_.insert(Entry{level, key}));
    return;
  }
  auto it = w->second;
  if (it->level == level) return;
  // Equal neighbours count as in order: between 1.10 and 1.30, a level may move to 1.10 or 1.30 in
  // place, but 1.31 needs the node relinked.
  const bool after_prev = it == levels_.begin() || std::prev(it)->level <= level;
  const bool before_next = std::next(it) == levels_.end() || level <= std::next(it)->level;
  if (after_prev && before_next) {
    it->level = level;
    return;
  }
  auto node = levels_.extract(it);
  node.value().level = level;
  w->second = levels_.insert(std::move(node));
}

void TriggerBook::remove(int64_t key) {
  auto it = where_.find(key);
  if (it == where_.end()) return;
  levels_.erase(it->second);
  where_.erase(it);
}

std::vector<int64_t> TriggerBook::take(double price) {
  std::vector<int64_t> out;
  Levels::iterator from, to;
  if (fires_ == Fires::AtOrBelow) {
    from = levels_.lower_bound(price);
    to = levels_.end();
  } else {
    from = levels_.begin();
    to = levels_.upper_bound(price);
  }
  for (auto it = from; it != to; ++it) {
    out.push_back(it->key);
    where_.erase(it->key);
  }
  levels_.erase(from, to);
  return out;
}

void TriggerBook::move_past(double price, std::vector<int64_t>& out) {
  // The next level beyond the past ones is beyond the price too: set to the
  // price they keep the order.
  Levels::iterator from, to;
  if (fires_ == Fires::AtOrBelow) {
    from = levels_.upper_bound(price);
    to = levels_.end();
  } else {
    from = levels_.begin();
    to = levels_.lower_bound(price);
  }
  for (auto it = from; it != to; ++it) {
    it->level = price;
    out.push_back(it->key);
  }
}

void TriggerBook::crossed(double from, double to, std::vector<int64_t>& out) const {
  Levels::const_iterator first, last;
  if (fires_ == Fires::AtOrAbove) {
    if (!(to > from)) return;
    // Starting after `from` and ending after `to` gives (from, to]: a move from 1.10 to 1.20
    // reports 1.20 but not 1.10.
    first = levels_.upper_bound(from);
    last = levels_.upper_bound(to);
  } else {
    if (!(to < from)) return;
    first = levels_.lower_bound(to);
    last = levels_.lower_bound(from);
  }
  for (auto it = first; it != last; ++it) out.push_back(it->key);
}

void TriggerBook::clear() {
  levels_.clear();
  where_.clear();
}

}  // namespace ts::trading
