// Saving many threads' changes together. Batches are written in the order
// they were staged, a group of them per transaction, and the pushes that tell
// of a batch go out only once it is written. A waiter that finds no write
// under way writes everything gathered so far, so a lone caller pays one
// transaction and a busy server shares one among many; what nobody waits for
// is written by the group's own thread. A waiter watches another's write for
// a moment before it sleeps: waking it would cost about as much as the write.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/trading/store.hpp"
#include "engine/trading/types.hpp"

namespace ts::trading {

class GroupCommit {
 public:
  struct Push {
    int64_t account;
    std::string topic;
    PushText data;
  };
  struct Ticket;

  GroupCommit(Store& store, EventSink& out, std::size_t max_group = 256)
      : store_(store), out_(out), max_group_(max_group) {}
  // Writes what is still staged first.
  ~GroupCommit();

  // Call under the lock that orders the changes, so tickets keep their order.
  std::shared_ptr<Ticket> stage(Store::Batch batch, std::vector<Push> pushes);
  // Call without that lock. Nothing when the batch is written, else why not.
  std::optional<std::string> wait(const std::shared_ptr<Ticket>& ticket);
  // Has what is staged written on the group's own thread, for a caller that
  // goes on without waiting (wait() on its ticket later tells how it went).
  void write_behind();
  // Whether the ticket is still waiting for its write or in it.
  bool pending(const std::shared_ptr<Ticket>& ticket) const;

  // A write failed: what is staged from now on fails too (it rests on
  // changes that are not saved) until recover().
  bool broken() const;
  // Memory is back to what is saved: drop what is still queued and write again.
  void recover();
  // Returns once everything staged is written or failed.
  void drain();

 private:
  void lead(std::unique_lock<std::mutex>& lk);
  void behind_loop();

  Store& store_;
  EventSink& out_;
  const std::size_t max_group_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Ticket>> queue_;
  bool writing_ = false;
  std::atomic<bool> writer_busy_{false};  // writing_, for waiters that watch without the lock
  int sleepers_ = 0;                       // waiters asleep on cv_ for their tickets
  bool broken_ = false;
  bool behind_wanted_ = false, closing_ = false;
  std::thread behind_;  // started by the first write_behind()
};

}  // namespace ts::trading
