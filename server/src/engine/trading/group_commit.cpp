#include "engine/trading/group_commit.hpp"

#include <atomic>
#include <chrono>
#include <iostream>

namespace ts::trading {

struct GroupCommit::Ticket {
  Store::Batch batch;
  std::vector<Push> pushes;
  enum { Queued, Written, Failed } state = Queued;
  std::string error;
  std::atomic<bool> settled{false};  // state is no longer Queued, for a waiter that spins
};

namespace {
const char* const kEarlierFailed = "an earlier change could not be saved";
// About as long as a write: a waiter that sleeps through another's write
// costs a wake-up at its end, which under load takes as long as the write.
constexpr auto kSpin = std::chrono::microseconds(300);
}  // namespace

std::shared_ptr<GroupCommit::Ticket> GroupCommit::stage(Store::Batch batch, std::vector<Push> pushes) {
  auto t = std::make_shared<Ticket>();
  t->batch = std::move(batch);
  t->pushes = std::move(pushes);
  std::lock_guard lk(mu_);
  queue_.push_back(t);
  return t;
}

std::optional<std::string> GroupCommit::wait(const std::shared_ptr<Ticket>& t) {
  std::unique_lock lk(mu_);
  while (t->state == Ticket::Queued) {
    if (!writing_) {
      lead(lk);
      continue;
    }
    // Another's write is under way: watch it end, yielding the processor,
    // before sleeping until it does.
    lk.unlock();
    const auto until = std::chrono::steady_clock::now() + kSpin;
    while (!t->settled.load(std::memory_order_acquire) && writer_busy_.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    lk.lock();
    if (t->state != Ticket::Queued || !writing_) continue;
    ++sleepers_;
    cv_.wait(lk);
    --sleepers_;
  }
  if (t->state == Ticket::Failed) return t->error;
  return std::nullopt;
}

void GroupCommit::lead(std::unique_lock<std::mutex>& lk) {
  writing_ = true;
  writer_busy_ = true;
  // What gathered during a write is written next by the same writer: handing
  // the lead to a waiter costs a wake-up first.
  for (int round = 0; round < 4 && !queue_.empty(); ++round) {
    std::vector<std::shared_ptr<Ticket>> group;
    while (!queue_.empty() && group.size() < max_group_) {
      group.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    const bool broken = broken_;
    lk.unlock();

    std::string error = broken ? kEarlierFailed : "";
    if (!broken) {
      std::vector<const Store::Batch*> batches;
      for (const auto& t : group)
        if (!t->batch.empty()) batches.push_back(&t->batch);
      try {
        if (!batches.empty()) store_.write(batches);
      } catch (const std::exception& e) {
        error = *e.what() ? e.what() : "unknown error";
      }
    }
    // Still the only writer here, so one group's pushes all go before the next's.
    if (error.empty()) {
      for (const auto& t : group)
        for (const auto& p : t->pushes) {
          try {
            out_.publish_text(p.account, p.topic, p.data);
          } catch (const std::exception& e) {
            std::cerr << "engine: a push to " << p.topic << " failed: " << e.what() << "\n";
          }
        }
    }

    lk.lock();
    if (!broken && !error.empty()) broken_ = true;
    for (auto& t : group) {
      t->state = error.empty() ? Ticket::Written : Ticket::Failed;
      t->error = error;
      t->settled.store(true, std::memory_order_release);
    }
    // The batches go with their tickets' last holders, mostly the threads that
    // made them: memory freed where it was taken is taken again cheaply.
    group.clear();
    if (sleepers_) cv_.notify_all();  // this group's waiters go on while the next is written
  }
  writing_ = false;
  writer_busy_ = false;
  cv_.notify_all();
}

void GroupCommit::write_behind() {
  std::lock_guard lk(mu_);
  if (!behind_.joinable()) behind_ = std::thread([this] { behind_loop(); });
  behind_wanted_ = true;
  cv_.notify_all();
}

void GroupCommit::behind_loop() {
  std::unique_lock lk(mu_);
  for (;;) {
    cv_.wait(lk, [&] { return closing_ || (behind_wanted_ && !writing_); });
    if (closing_) return;
    behind_wanted_ = false;
    // A waiter may have taken it all meanwhile.
    while (!queue_.empty() && !writing_) lead(lk);
  }
}

GroupCommit::~GroupCommit() {
  drain();
  {
    std::lock_guard lk(mu_);
    closing_ = true;
    cv_.notify_all();
  }
  if (behind_.joinable()) behind_.join();
}

bool GroupCommit::pending(const std::shared_ptr<Ticket>& t) const {
  std::lock_guard lk(mu_);
  return t->state == Ticket::Queued;
}

bool GroupCommit::broken() const {
  std::lock_guard lk(mu_);
  return broken_;
}

void GroupCommit::recover() {
  std::lock_guard lk(mu_);
  for (auto& t : queue_) {
    t->state = Ticket::Failed;
    t->error = kEarlierFailed;
    t->settled.store(true, std::memory_order_release);
  }
  queue_.clear();
  broken_ = false;
  cv_.notify_all();
}

void GroupCommit::drain() {
  std::unique_lock lk(mu_);
  while (!queue_.empty() || writing_) {
    if (writing_) cv_.wait(lk);
    else lead(lk);
  }
}

}  // namespace ts::trading
