/*
 * Pins down which addresses belong to the app and how a window address is turned into one of them.
 * The second test feeds each result of app_url back to is_app_uri, so both functions must follow
 * the same rule.
 */
#include <gtest/gtest.h>

#include <string>

#include "fw/app.hpp"

namespace {

// Look-alikes share the origin's first characters but name another host, a user or a port.
TEST(Origin, OnlyTheExactOriginBelongsToTheApp) {
  // The character after the origin decides: the end of the text or '/' passes, while '.', '@',
  // ':', 'x', '?' and '#' do not. Case counts, and the origin must stand at the very start, which
  // rules out the blob: address.
  const std::pair<const char*, bool> cases[] = {
      {"trader://localhost", true},
      {"trader://localhost/", true},
      {"trader://localhost/index.html", true},
      {"trader://localhost/window/chart/t1?x=1#y", true},
      {"trader://localhost.evil/x", false},
      {"trader://localhost.evil", false},
      {"trader://localhost@evil/x", false},
      {"trader://localhost:8080/x", false},
      {"trader://localhostx/", false},
      {"trader://localhost?x", false},
      {"trader://localhost#x", false},
      {"trader://evil/trader://localhost/", false},
      {"trader://LOCALHOST/", false},
      {"trader:/localhost/", false},
      {"https://localhost/", false},
      {"blob:trader://localhost/abc", false},
      {"", false},
  };
  for (const auto& [uri, ours] : cases) EXPECT_EQ(fw::is_app_uri(uri), ours) << uri;
}

TEST(Origin, AppUrlKeepsOnlyTheAppOriginAndResolvesTheRest) {
  // A relative path is joined with exactly one slash, whether or not it brings its own, and an
  // empty one gives the root. An address already on the origin comes back unchanged, even without
  // a final slash.
  const std::pair<const char*, const char*> cases[] = {
      {"index.html", "trader://localhost/index.html"},
      {"/window/chart/t1", "trader://localhost/window/chart/t1"},
      {"", "trader://localhost/"},
      {"trader://localhost/index.html", "trader://localhost/index.html"},
      {"trader://localhost", "trader://localhost"},
      // Anything else becomes a path on the app origin, never a page elsewhere.
      {"trader://localhost.evil/x", "trader://localhost/trader://localhost.evil/x"},
      {"trader://localhost@evil/x", "trader://localhost/trader://localhost@evil/x"},
      {"trader://localhost:8080/x", "trader://localhost/trader://localhost:8080/x"},
      {"https://example.com/", "trader://localhost/https://example.com/"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(fw::app_url(in), out) << in;
    EXPECT_TRUE(fw::is_app_uri(fw::app_url(in))) << in;
  }
}

}  // namespace
