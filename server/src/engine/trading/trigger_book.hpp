// Price levels waiting for a price to reach them, kept sorted so that a new
// price takes out every level it reached without looking at the others.
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

namespace ts::trading {

// A level fires when the price falls to it or lower (a BUY's stop loss on the
// bid), or when the price rises to it or higher (a BUY's take profit).
enum class Fires { AtOrBelow, AtOrAbove };

class TriggerBook {
 public:
  explicit TriggerBook(Fires f) : fires_(f) {}

  // Places the key at the level, moving it when it is already in the book.
  // A move costs no allocation, and nothing more when it keeps the level's
  // place among its neighbours.
  void set(int64_t key, double level);
  void remove(int64_t key);
  bool contains(int64_t key) const { return where_.count(key) != 0; }
  // Takes out and returns the keys whose level the price has reached.
  std::vector<int64_t> take_reached(double price) { return reaches(price) ? take(price) : std::vector<int64_t>{}; }
  // Moves every level the price went beyond (reached and not equal) to the
  // price itself and appends their keys. They stay in the book; the move
  // keeps their order, so it costs nothing per level but the write.
  void follow(double price, std::vector<int64_t>& out) {
    if (passes(price)) move_past(price, out);
  }
  // Appends the keys a move from one price to the next crossed: levels past
  // `from` that `to` reached. They stay in the book.
  void crossed(double from, double to, std::vector<int64_t>& out) const;
  std::size_t size() const { return where_.size(); }
  // Calls f(key, level) for every level, lowest first.
  template <class F>
  void each(F&& f) const {
    for (const Entry& e : levels_) f(e.key, e.level);
  }
  void clear();

 private:
  // The level may change in place only where that keeps the set's order.
  struct Entry {
    mutable double level;
    int64_t key;
  };
  struct ByLevel {
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const { return a.level < b.level; }
    bool operator()(const Entry& a, double b) const { return a.level < b; }
    bool operator()(double a, const Entry& b) const { return a < b.level; }
  };
  using Levels = std::multiset<Entry, ByLevel>;
  // Reached and passed levels are one end of the sorted book; mostly there
  // are none, which that end tells without a search (or a call).
  bool reaches(double price) const {
    if (levels_.empty()) return false;
    return fires_ == Fires::AtOrBelow ? !(levels_.rbegin()->level < price) : !(levels_.begin()->level > price);
  }
  bool passes(double price) const {
    if (levels_.empty()) return false;
    return fires_ == Fires::AtOrBelow ? levels_.rbegin()->level > price : levels_.begin()->level < price;
  }
  std::vector<int64_t> take(double price);
  void move_past(double price, std::vector<int64_t>& out);
  Fires fires_;
  Levels levels_;
  std::unordered_map<int64_t, Levels::iterator> where_;
};

}  // namespace ts::trading
