// Price levels waiting for a price to reach them, kept sorted so that a new
// price takes out every level it reached without looking at the others.
#pragma once

#include <cstdint>
#include <map>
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
  void set(int64_t key, double level);
  void remove(int64_t key);
  bool contains(int64_t key) const { return where_.count(key) != 0; }
  // Takes out and returns the keys whose level the price has reached.
  std::vector<int64_t> take_reached(double price);
  // Appends the keys a move from one price to the next crossed: levels past
  // `from` that `to` reached. They stay in the book.
  void crossed(double from, double to, std::vector<int64_t>& out) const;
  std::size_t size() const { return where_.size(); }
  void clear();

 private:
  using Levels = std::multimap<double, int64_t>;
  Fires fires_;
  Levels levels_;
  std::unordered_map<int64_t, Levels::iterator> where_;
};

}  // namespace ts::trading
