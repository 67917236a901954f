// Which connection makes room when a cap is reached.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "net/connections.hpp"

using ts::net::ConnectionLimits;
using ts::net::ConnectionTable;

namespace {

// One call on the table with its expected outcome. The ok flag is compared for admissions and busy
// calls only; for w and r it is ignored, while the closed list is compared after each step.
struct Step {
  char op;              // a: admit, b: busy (a whole request), w: waiting again, r: released
  const char* name;     // of the connection
  const char* address;  // for an admission
  bool ok;              // admitted / still there when busy
  std::vector<std::string> closed;  // closed for room by this step
};

struct Scenario {
  const char* what;
  ConnectionLimits limits;
  std::vector<Step> steps;
};

// The four numbers share one type, so swapped arguments would still compile; the order here has to
// match the fields of ConnectionLimits.
ConnectionLimits limits(std::size_t total, std::size_t per_address, std::size_t half_open, std::size_t half_open_per_address) {
  return {total, per_address, half_open, half_open_per_address};
}

}  // namespace

TEST(Connections, TheOldestHalfOpenOneMakesRoom) {
  // In the first scenario address A may hold three. The trader's admission closes flood1, and once
  // the trader is busy flood4 closes flood2, the oldest still half-open. If the connections that
  // fill a cap are busy, as x and y are in the second, the newcomer is refused instead. A
  // connection that goes back to waiting joins the end of the queue: in the last scenario z closes
  // y although x was admitted first.
  const Scenario scenarios[] = {
      {"half-sent requests from the trader's own address make room for the trader",
       limits(100, 3, 100, 3),
       {{'a', "flood1", "A", true, {}},
        {'a', "flood2", "A", true, {}},
        {'a', "flood3", "A", true, {}},
        {'a', "trader", "A", true, {"flood1"}},
        {'b', "trader", "", true, {}},
        {'a', "flood4", "A", true, {"flood2"}},
        {'b', "flood1", "", false, {}}}},
      {"requests in hand and push sockets are never closed for room",
       limits(100, 2, 100, 2),
       {{'a', "x", "A", true, {}},
        {'a', "y", "A", true, {}},
        {'b', "x", "", true, {}},
        {'b', "y", "", true, {}},
        {'a', "z", "A", false, {}},
        {'a', "elsewhere", "B", true, {}},
        {'r', "x", "", true, {}},
        {'a', "z", "A", true, {}}}},
      {"half-open ones have a cap of their own per address",
       limits(100, 10, 100, 2),
       {{'a', "a", "A", true, {}},
        {'a', "b", "A", true, {}},
        {'a', "c", "A", true, {"a"}},
        {'b', "b", "", true, {}},
        {'a', "d", "A", true, {}},
        {'a', "other", "B", true, {}},
        {'a', "e", "A", true, {"c"}}}},
      {"the total caps take the oldest half-open one of any address",
       limits(3, 10, 100, 10),
       {{'a', "p", "A", true, {}},
        {'a', "q", "B", true, {}},
        {'b', "p", "", true, {}},
        {'a', "r", "C", true, {}},
        {'a', "s", "D", true, {"q"}},
        {'b', "r", "", true, {}},
        {'b', "s", "", true, {}},
        {'a', "t", "E", false, {}}}},
      {"and so does the cap on all half-open ones",
       limits(100, 10, 2, 10),
       {{'a', "p", "A", true, {}},
        {'a', "q", "B", true, {}},
        {'a', "r", "C", true, {"p"}}}},
      {"an idle keep-alive connection is half-open again, as the newest",
       limits(100, 2, 100, 2),
       {{'a', "x", "A", true, {}},
        {'a', "y", "A", true, {}},
        {'b', "x", "", true, {}},
        {'w', "x", "", true, {}},
        {'a', "z", "A", true, {"y"}},
        {'a', "last", "A", true, {"x"}}}},
  };
  for (const auto& sc : scenarios) {
    SCOPED_TRACE(sc.what);
    ConnectionTable table(sc.limits);
    std::map<std::string, ConnectionTable::Id> ids;
    std::vector<std::string> closed;
    for (std::size_t i = 0; i < sc.steps.size(); ++i) {
      const Step& s = sc.steps[i];
      SCOPED_TRACE(std::string(1, s.op) + " " + s.name);
      // Emptied so that a step answers only for the connections it closed itself.
      closed.clear();
      switch (s.op) {
        case 'a': {
          // The name is copied into the callback because it runs in a later step, when another
          // connection needs the room.
          auto id = table.admit(s.address, [&closed, name = std::string(s.name)] { closed.push_back(name); });
          EXPECT_EQ(id != 0, s.ok);
          // An id of 0 means refused and is not kept. Ids of closed connections stay in the map,
          // so a step can still ask for flood1 after it has gone.
          if (id) ids[s.name] = id;
          break;
        }
        case 'b': EXPECT_EQ(table.busy(ids.at(s.name)), s.ok); break;
        case 'w': table.waiting(ids.at(s.name)); break;
        case 'r': table.release(ids.at(s.name)); break;
      }
      EXPECT_EQ(closed, s.closed);
    }
  }
}

TEST(Connections, CountsFollowWhatGoes) {
  ConnectionTable table(limits(100, 100, 100, 2));
  // Only the cap of two half-open connections per address can be reached with these limits, so
  // three admissions leave two.
  auto a = table.admit("A", {}), b = table.admit("A", {}), c = table.admit("A", {});  // a makes room for c
  EXPECT_EQ(table.size(), 2u);
  EXPECT_EQ(table.half_open(), 2u);
  table.release(a);  // already gone: nothing changes
  EXPECT_EQ(table.size(), 2u);
  ASSERT_TRUE(table.busy(b));
  // A busy connection leaves the half-open count but stays in the size.
  EXPECT_EQ(table.half_open(), 1u);
  // One is released while busy and the other while half-open, and both counts must still come back
  // to zero.
  table.release(b);
  table.release(c);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.half_open(), 0u);
}
