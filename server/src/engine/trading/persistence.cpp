// The engine's records in its Store: what a request or a pump changed goes
// out as one batch; at start the records and id counters come back.
#include <algorithm>
#include <utility>

#include "engine/trading/engine.hpp"

namespace ts::trading {

void Engine::flush() {
  if (store_ && (!dirty_orders_.empty() || !dirty_positions_.empty() || !dirty_accounts_.empty() ||
                 alerts_.has_changes())) {
    Store::Batch b;
    for (int64_t id : dirty_orders_) {
      const Order& o = orders_.at(id);
      b.puts.push_back({"order", id, o.account_id, std::move(order_json(o))});
    }
    for (int64_t id : dirty_positions_) {
      Position& p = positions_.at(id);
      b.puts.push_back({"position", id, p.account_id, std::move(position_json(p))});
    }
    for (int64_t id : dirty_accounts_) {
      const Account& a = accounts_.at(id);
      b.puts.push_back({"account", id, id, {{"balance", a.balance}, {"leverage", a.setup.leverage}, {"currency", a.setup.currency}}});
    }
    b.counters = {{"order", next_order_}, {"position", next_position_}, {"trade", next_trade_}};
    alerts_.collect(b);
    forget_json();  // what was moved into the batch
    store_->write(b);  // on failure the changes stay marked (see save() and reload())
  }
  dirty_orders_.clear();
  dirty_positions_.clear();
  dirty_accounts_.clear();
  forget_json();
  alerts_.changes_written();
  sink_.release();
}

void Engine::HeldSink::release() {
  auto held = std::move(held_);
  held_.clear();
  for (const auto& h : held) to_.publish(h.account, h.topic, h.data);
}

void Engine::save() {
  try {
    flush();
  } catch (const EngineError&) {
    throw;
  } catch (const std::exception& e) {
    sink_.drop();
    reload();
    throw EngineError(503, std::string("The change could not be saved, so it was not made: ") + e.what());
  }
}

void Engine::reload() {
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
  dirty_accounts_.clear();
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
  for (auto& row : store_->load("order")) {
    Order o = order_from_json(row.data);
    next_order_ = std::max(next_order_, o.id + 1);
    auto& stored = orders_.emplace(o.id, std::move(o)).first->second;
    if (stored.status == "accepted") arm(stored);
  }
  for (auto& row : store_->load("position")) {
    Position p = position_from_json(row.data);
    next_position_ = std::max(next_position_, p.id + 1);
    auto& stored = positions_.emplace(p.id, std::move(p)).first->second;
    if (!stored.open()) continue;
    arm(stored);
    auto it = accounts_.find(stored.account_id);
    if (it == accounts_.end()) continue;
    it->second.open.insert(stored.id);
    expose(it->second, stored, stored.qty, 1);
  }
  auto counters = store_->load_counters();
  alerts_.restore(*store_, counters);
  // Counters outlive deleted records, so an id is never handed out twice.
  for (auto [name, slot] : {std::pair{"order", &next_order_}, std::pair{"position", &next_position_},
                            std::pair{"trade", &next_trade_}})
    if (counters.count(name)) *slot = std::max(*slot, counters[name]);
}

}  // namespace ts::trading
