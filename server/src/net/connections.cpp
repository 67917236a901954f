/*
 * Tracks admitted connections by id, by address and in queues of the half-open ones. admit adds a
 * half-open entry, busy and waiting take it out of the queues and put it back, and release drops
 * it. One mutex guards all the maps; close callbacks are gathered under it and run after it is let
 * go, so they may call back into the table.
 */
#include "net/connections.hpp"

#include <algorithm>

namespace ts::net {

namespace {
ConnectionLimits at_least_one(ConnectionLimits l) {
  // A half-open cap of 0 would make trim evict the very connection just admitted, so each cap is
  // raised to at least 1.
  for (auto* v : {&l.total, &l.per_address, &l.half_open, &l.half_open_per_address}) *v = std::max<std::size_t>(1, *v);
  return l;
}
}  // namespace

ConnectionTable::ConnectionTable(ConnectionLimits limits) : limits_(at_least_one(limits)) {}

void ConnectionTable::set_half_open(Id id, Entry& e) {
  e.since = next_since_++;
  half_open_.emplace(e.since, id);
  addresses_[e.address].half_open.emplace(e.since, id);
}

void ConnectionTable::clear_half_open(Entry& e) {
  // 0 marks a busy entry; next_since_ starts at 1, so no half-open one carries it.
  if (e.since == 0) return;
  half_open_.erase(e.since);
  addresses_[e.address].half_open.erase(e.since);
  e.since = 0;
}

void ConnectionTable::forget(std::unordered_map<Id, Entry>::iterator it) {
  clear_half_open(it->second);
  auto a = addresses_.find(it->second.address);
  if (a != addresses_.end() && --a->second.count == 0) addresses_.erase(a);
  entries_.erase(it);
}

bool ConnectionTable::evict_oldest(const std::map<std::uint64_t, Id>& from, std::vector<Close>& closing) {
  if (from.empty()) return false;
  auto it = entries_.find(from.begin()->second);
  // forget destroys the entry, so its callback is moved out first. `from` may be the address's own
  // map, which goes with its last connection, and is not read after forget.
  closing.push_back(std::move(it->second.close));
  forget(it);
  return true;
}

void ConnectionTable::trim(const std::string& address, std::vector<Close>& closing) {
  auto a = addresses_.find(address);
  while (a != addresses_.end() && a->second.half_open.size() > limits_.half_open_per_address &&
         evict_oldest(a->second.half_open, closing)) {
    a = addresses_.find(address);
  }
  while (half_open_.size() > limits_.half_open && evict_oldest(half_open_, closing)) {
  }
}

ConnectionTable::Id ConnectionTable::admit(const std::string& address, Close close) {
  std::vector<Close> closing;
  Id id = 0;
  {
    std::lock_guard lk(mu_);
    auto a = addresses_.find(address);
    const bool address_full = a != addresses_.end() && a->second.count >= limits_.per_address;
    // The address goes first: an eviction there also frees a slot of the total, so this step never
    // closes two connections for one newcomer.
    if ((!address_full || evict_oldest(a->second.half_open, closing)) &&
        (entries_.size() < limits_.total || evict_oldest(half_open_, closing))) {
      id = next_id_++;
      Entry& e = entries_[id];
      e.address = address;
      e.close = std::move(close);
      // Looked up afresh, as evicting the address's last connection erases its record and leaves
      // `a` dangling.
      ++addresses_[address].count;
      set_half_open(id, e);
      trim(address, closing);
    }
  }
  for (auto& c : closing)
    if (c) c();
  return id;
}

bool ConnectionTable::busy(Id id) {
  std::lock_guard lk(mu_);
  auto it = entries_.find(id);
  if (it == entries_.end()) return false;
  clear_half_open(it->second);
  return true;
}

void ConnectionTable::waiting(Id id) {
  std::vector<Close> closing;
  {
    std::lock_guard lk(mu_);
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.since != 0) return;
    set_half_open(id, it->second);
    const std::string address = it->second.address;
    trim(address, closing);
  }
  for (auto& c : closing)
    if (c) c();
}

void ConnectionTable::release(Id id) {
  std::lock_guard lk(mu_);
  if (auto it = entries_.find(id); it != entries_.end()) forget(it);
}

std::size_t ConnectionTable::size() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

std::size_t ConnectionTable::half_open() const {
  std::lock_guard lk(mu_);
  return half_open_.size();
}

}  // namespace ts::net
