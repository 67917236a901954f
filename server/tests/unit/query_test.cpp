/*
 * Checks how a raw query string becomes named values. parse_query splits and decodes it and throws
 * an ApiError on broken escapes; get, all and list then read the texts, and fields gives typed
 * access that throws when a text does not fit the type.
 */
#include <gtest/gtest.h>

#include "net/http.hpp"

using ts::net::ApiError;
using ts::net::parse_query;

TEST(Query, RepeatedKeysAndCommaLists) {
  auto q = parse_query("status=ACCEPTED&type=LIMIT&type=STOP&account_id=3&symbols=EURUSD,GBPUSD&limit=0");
  EXPECT_EQ(q.get("status"), "ACCEPTED");
  EXPECT_EQ(q.all("type"), (std::vector<std::string>{"LIMIT", "STOP"}));
  EXPECT_EQ(q.list("type"), (std::vector<std::string>{"LIMIT", "STOP"}));
  EXPECT_EQ(q.list("symbols"), (std::vector<std::string>{"EURUSD", "GBPUSD"}));
  const auto f = ts::net::fields(q);
  EXPECT_EQ(f.integer("account_id"), 3);
  // A given 0 is a value, while the absent page below is nullopt and no error.
  EXPECT_EQ(f.integer("limit"), 0);
  EXPECT_FALSE(q.has("page"));
  EXPECT_EQ(f.integer("page"), std::nullopt);
}

TEST(Query, DecodingAndEdgeCases) {
  struct Case {
    const char* qs;
    const char* key;
    std::optional<std::string> first;
    std::vector<std::string> list;
  };
  // get returns the first value whole, commas included; list splits the values of all repeats and
  // drops empty pieces, so "A,B" and "C" give three. A bare key is present with an empty text.
  const Case cases[] = {
      {"q=a+b%20c", "q", "a b c", {"a b c"}},
      {"t=tick%3AEURUSD", "t", "tick:EURUSD", {"tick:EURUSD"}},
      {"s=EURUSD,,GBPUSD,", "s", "EURUSD,,GBPUSD,", {"EURUSD", "GBPUSD"}},
      {"s=A,B&s=C", "s", "A,B", {"A", "B", "C"}},
      {"flag", "flag", "", {}},
      {"&&x=1&&", "x", "1", {"1"}},
      {"k=%E2%82%AC", "k", "\xE2\x82\xAC", {"\xE2\x82\xAC"}},
      {"=orphan&y=2", "y", "2", {"2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.qs);
    auto q = parse_query(c.qs);
    EXPECT_EQ(q.get(c.key), c.first);
    EXPECT_EQ(q.list(c.key), c.list);
  }
}

// Covers escapes cut short, non-hex digits, an encoded NUL and a bad escape in a key.
TEST(Query, MalformedInputIsA400) {
  for (const char* bad : {"a=%", "a=%4", "a=%zz", "a=%00", "%g1=2"}) {
    SCOPED_TRACE(bad);
    try {
      parse_query(bad);
      ADD_FAILURE() << "accepted";
    } catch (const ApiError& e) {
      EXPECT_EQ(e.status, 400);
    }
  }
  // The string itself parses; the typed reads refuse it. "12x" is not cut down to 12, and 1e400 is
  // beyond what a double can hold.
  auto q = parse_query("n=12x&b=maybe&d=1e400");
  const auto f = ts::net::fields(q);
  EXPECT_THROW(f.integer("n"), ApiError);
  EXPECT_THROW(f.flag("b"), ApiError);
  EXPECT_THROW(f.number("d"), ApiError);
}
