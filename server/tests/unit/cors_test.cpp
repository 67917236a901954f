/*
 * Runs a table of Origin values through origin_allowed and compares each verdict.
 */
#include <gtest/gtest.h>

#include "net/cors.hpp"

TEST(Cors, AppOriginAndLoopbackHttpOnly) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  // The refused entries include lookalikes that a prefix match would let through, such as
  // localhost.evil.com, and malformed ones: 256 does not fit an address byte and abc is no port.
  const Case cases[] = {
      {"trader://localhost", true},
      {"http://localhost", true},
      {"http://localhost:4173", true},
      {"http://127.0.0.1:5173", true},
      {"http://127.1.2.3:80", true},
      {"http://[::1]:8080", true},
      {"https://localhost:4173", false},
      {"trader://evil", false},
      {"http://localhost.evil.com", false},
      {"http://127.0.0.1.evil.com", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.256", false},
      {"http://localhost:abc", false},
      {"http://[::2]:80", false},
      {"null", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ts::net::origin_allowed(c.origin), c.allowed) << c.origin;
}
