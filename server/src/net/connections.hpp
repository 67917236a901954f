#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ts::net {

struct ConnectionLimits {
  std::size_t total = 4096;
  std::size_t per_address = 1024;
  // Of those, waiting for a request.
  std::size_t half_open = 4096;
  std::size_t half_open_per_address = 256;
};

// Who holds the server's connections, and which one goes to make room.
//
// A connection waiting for a request (just accepted, or idle between two) is
// half-open: it holds a descriptor and has given nothing yet. Half-open ones
// have caps of their own, and when a cap is reached the oldest half-open one
// of the address (for the total caps: of all) is closed for the newcomer, so
// a flood of half-sent requests never keeps a client out that sends whole
// ones. A connection with a request in hand, or a push socket, is never
// closed to make room: when only those fill a cap, a newcomer is refused.
class ConnectionTable {
 public:
  using Id = std::uint64_t;
  using Close = std::function<void()>;

  explicit ConnectionTable(ConnectionLimits limits);

  // A new connection from `address`, half-open; `close` ends it should it have
  // to make room (called from any thread, never under the table's lock).
  // 0: refused.
  Id admit(const std::string& address, Close close);
  // It has a whole request or became a push socket: false when it was closed
  // for room meanwhile and must go.
  bool busy(Id id);
  // It waits for its next request, half-open again.
  void waiting(Id id);
  // It is gone.
  void release(Id id);

  std::size_t size() const;
  std::size_t half_open() const;

 private:
  struct Entry {
    std::string address;
    Close close;
    std::uint64_t since = 0;  // order of becoming half-open; 0 while busy
  };
  struct Address {
    std::size_t count = 0;
    std::map<std::uint64_t, Id> half_open;  // oldest first
  };
  void set_half_open(Id id, Entry& e);
  void clear_half_open(Entry& e);
  // Forgets the oldest of `from` and queues its close; false when `from` is empty.
  bool evict_oldest(const std::map<std::uint64_t, Id>& from, std::vector<Close>& closing);
  void forget(std::unordered_map<Id, Entry>::iterator it);
  // Evictions for the half-open caps, after `address` gained one.
  void trim(const std::string& address, std::vector<Close>& closing);

  const ConnectionLimits limits_;
  mutable std::mutex mu_;
  std::unordered_map<Id, Entry> entries_;
  std::unordered_map<std::string, Address> addresses_;
  std::map<std::uint64_t, Id> half_open_;  // of every address, oldest first
  Id next_id_ = 1;
  std::uint64_t next_since_ = 1;
};

}  // namespace ts::net
