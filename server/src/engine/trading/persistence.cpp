// The engine's records in its Store: what a request, a tick or a pump changed
// is staged as one batch and written with the engine unlocked; at start the
// records and id counters come back.
#include <algorithm>
#include <map>
#include <utility>

#include "engine/trading/engine.hpp"

namespace ts::trading {

std::shared_ptr<GroupCommit::Ticket> Engine::flush() {
  Store::Batch b;
  if (store_ && (!dirty_orders_.empty() || !dirty_positions_.empty() || !dirty_levels_.empty() ||
                 !dirty_accounts_.empty() || alerts_.has_changes())) {
    b.orders.reserve(dirty_orders_.size());
    for (int64_t id : dirty_orders_) b.orders.push_back(orders_.at(id));
    b.positions.reserve(dirty_positions_.size());
    for (int64_t id : dirty_positions_) b.positions.push_back(fresh(positions_.at(id)));
    for (int64_t id : dirty_levels_) {
      if (dirty_positions_.count(id)) continue;
      const Position& p = positions_.at(id);
      b.levels.push_back({id, p.ts_price, p.best_price});
    }
    for (int64_t id : dirty_accounts_) {
      const Account& a = accounts_.at(id);
      b.puts.push_back({"account", id, id, {{"balance", a.balance}, {"leverage", a.setup.leverage}, {"currency", a.setup.currency}}, {}});
    }
    // Orders and positions are never deleted, so their rows give the next
    // ids; trade ids have no rows and are saved a block ahead, so few
    // batches carry a counter.
    if (auto it = staged_counters_.find("trade"); it == staged_counters_.end() || next_trade_ > it->second)
      b.counters["trade"] = next_trade_ + kTradeIdsAhead;
    alerts_.collect(b);
    for (auto it = b.counters.begin(); it != b.counters.end();) {  // only those that moved
      auto [last, fresh] = staged_counters_.try_emplace(it->first, it->second);
      if (!fresh && last->second == it->second) {
        it = b.counters.erase(it);
      } else {
        last->second = it->second;
        ++it;
      }
    }
  }
  dirty_orders_.clear();
  dirty_positions_.clear();
  dirty_levels_.clear();
  dirty_accounts_.clear();
  forget_json();  // the next step serialises anew what it changes
  alerts_.changes_written();
  if (!commits_) return nullptr;
  auto pushes = sink_.take();
  if (b.empty() && pushes.empty()) return nullptr;
  return commits_->stage(std::move(b), std::move(pushes));
}

bool Engine::await_behind(std::unique_lock<std::mutex>& lock, std::string& error) {
  auto last = std::exchange(behind_, nullptr);
  if (!last) return true;
  lock.unlock();
  auto failed = commits_->wait(last);
  lock.lock();
  if (!failed) return true;
  if (commits_->broken()) recover();  // unless another caller already did
  error = *failed;
  return false;
}

bool Engine::write_behind(std::unique_lock<std::mutex>& lock, std::string& error) {
  if (!commits_) return write_out(lock, error);
  // While the last write goes on, what changed since waits in memory, its
  // pushes held, and joins the next batch: a disk slower than the feed makes
  // the batches larger rather than hold up the feed.
  if (behind_ && commits_->pending(behind_)) return true;
  if (!await_behind(lock, error)) return false;
  if (commits_->broken()) {
    recover();
    error = "an earlier change could not be saved";
    return false;
  }
  behind_ = flush();
  if (behind_) commits_->write_behind();
  return true;
}

bool Engine::write_out(std::unique_lock<std::mutex>& lock, std::string& error) {
  if (commits_ && commits_->broken()) {
    // A write failed since these changes began: they rest on lost ones.
    recover();
    error = "an earlier change could not be saved";
    return false;
  }
  auto ticket = flush();
  if (!ticket) return true;
  lock.unlock();
  auto failed = commits_->wait(ticket);
  if (!failed) return true;
  lock.lock();
  if (commits_->broken()) recover();  // unless another caller already did
  error = *failed;
  return false;
}

void Engine::saved_or_throw(std::unique_lock<std::mutex>& lock) {
  std::string error;
  if (!write_out(lock, error))
    throw EngineError(503, "The change could not be saved, so it was not made: " + error);
}

json Engine::commit(std::unique_lock<std::mutex>& lock, json out) {
  saved_or_throw(lock);
  return out;
}

std::string Engine::commit(std::unique_lock<std::mutex>& lock, std::string out) {
  saved_or_throw(lock);
  return out;
}

void Engine::recover() {
  sink_.drop();
  reload();
  commits_->recover();
}

void Engine::forget_records() {
  behind_.reset();
  accounts_.clear();
  orders_.clear();
  positions_.clear();
  groups_.clear();
  group_of_.clear();
  alerts_.clear();
  next_order_ = next_position_ = next_trade_ = 1;
  forget_json();
  dirty_orders_.clear();
  dirty_positions_.clear();
  dirty_levels_.clear();
  dirty_accounts_.clear();
  staged_counters_.clear();
}

void Engine::reload() {
  forget_records();
  alerts_.changes_written();
  if (store_) restore();
}

void Engine::restore() {
  for (auto& row : store_->load("account")) {
    Account a;
    a.setup.id = row.id;
    a.setup.leverage = row.data.value("leverage", 100.0);
    a.setup.currency = row.data.value("currency", "USD");
    a.balance = row.data.value("balance", 0.0);
    a.setup.balance = a.balance;
    accounts_.emplace(row.id, std::move(a));
  }
  for (auto& o : store_->load_orders()) {
    next_order_ = std::max(next_order_, o.id + 1);
    auto& stored = orders_.emplace(o.id, std::move(o)).first->second;
    if (stored.status == "accepted") arm(stored);
  }
  std::map<int64_t, Store::Level> levels;  // trailing levels newer than their rows
  for (const auto& l : store_->load_levels()) levels[l.position_id] = l;
  for (auto& p : store_->load_positions()) {
    next_position_ = std::max(next_position_, p.id + 1);
    auto& stored = positions_.emplace(p.id, std::move(p)).first->second;
    if (auto l = levels.find(stored.id); l != levels.end() && stored.ts_enabled) {
      stored.ts_price = l->second.ts_price;
      stored.best_price = l->second.best_price;
    }
    if (!stored.open()) continue;
    arm(stored);
    auto it = accounts_.find(stored.account_id);
    if (it == accounts_.end()) continue;
    it->second.add_open(stored.id);
    expose(it->second, stored, stored.qty, 1);
  }
  auto counters = store_->load_counters();
  staged_counters_ = counters;
  alerts_.restore(*store_, counters);
  // Counters outlive deleted records, so an id is never handed out twice
  // (older databases also have them for orders and positions).
  for (auto [name, slot] : {std::pair{"order", &next_order_}, std::pair{"position", &next_position_},
                            std::pair{"trade", &next_trade_}})
    if (counters.count(name)) *slot = std::max(*slot, counters[name]);
}

}  // namespace ts::trading
