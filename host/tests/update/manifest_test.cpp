// Versions of release manifests and what a manifest offers to this build.
#include <gtest/gtest.h>

#include <string>

#include "update/manifest.hpp"

namespace {

using nlohmann::ordered_json;

// Each pair is compared in both directions, so the order must also reverse when the arguments are
// swapped.
TEST(UpdateVersion, OrdersAsSemanticVersions) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of compare(a, b)
  };
  // The last pair sits at the top of the unsigned 64-bit range and differs by one. As
  // floating-point numbers both would round to the same value, and as signed numbers they would
  // not fit.
  const Case cases[] = {
      {"1.5.3", "1.5.2", 1},
      {"1.5.2", "1.5.2", 0},
      {"1.5.2", "1.5.10", -1},        // numbers, not text
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.5.3-beta", "1.5.3", -1},     // a pre-release comes before its release
      {"1.5.3-beta", "1.5.2", 1},
      {"1.5.3-alpha", "1.5.3-beta", -1},
      {"1.5.3-rc.2", "1.5.3-rc.10", -1},
      {"1.5.3-rc.1", "1.5.3-rc.1.1", -1},
      {"1.5.3-1", "1.5.3-alpha", -1},  // numeric identifiers before alphanumeric ones
      {"1.5.3+build.7", "1.5.3", 0},   // build metadata takes no part
      {"18446744073709551615.0.0", "18446744073709551614.0.0", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    auto a = update::parse_version(c.a), b = update::parse_version(c.b);
    ASSERT_TRUE(a && b);
    const int got = update::compare_versions(*a, *b);
    // Only the sign of the result matters, so it is reduced to -1, 0 or 1: a result of 7 gives 1 -
    // 0 = 1, and -7 gives 0 - 1 = -1.
    EXPECT_EQ((got > 0) - (got < 0), c.order);
    const int back = update::compare_versions(*b, *a);
    EXPECT_EQ((back > 0) - (back < 0), -c.order);
  }
}

TEST(UpdateVersion, RefusesWhatIsNotASemanticVersion) {
  // Leading zeros, a "v" prefix, empty identifiers and stray spaces are refused. The last number
  // is one more than 64 bits can hold and must fail, not wrap round to 0.
  for (const char* text : {"", "1.5", "1.5.2.1", "v1.5.3", "01.5.3", "1.5.03", "1.5.3-", "1.5.3-01", "1.5.3-a..b",
                           "1.5.3+", "1.5.-3", "1.5.3 ", "a.b.c", "18446744073709551616.0.0"})
    EXPECT_FALSE(update::parse_version(text)) << text;
}

TEST(UpdateManifest, TakesThisTargetsPackage) {
  // The target is asked for, not written out, so the entry matches the build under test; the entry
  // beside it must not be picked.
  const std::string target = update::current_target();
  ordered_json m = {{"version", "1.5.3"},
                    {"notes", "Fixes"},
                    {"pub_date", "2026-01-02T03:04:05Z"},
                    {"platforms",
                     {{"windows-x86_64", {{"url", "https://x/win.zip"}, {"signature", "d2lu"}}},
                      {target, {{"url", "https://x/linux.tar.gz"}, {"signature", "c2lnbmF0dXJl"}}}}}};
  std::string error;
  auto r = update::parse_manifest(m, target, &error);
  ASSERT_TRUE(r) << error;
  EXPECT_EQ(r->version, "1.5.3");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->date, "2026-01-02T03:04:05Z");
  EXPECT_EQ(r->url, "https://x/linux.tar.gz");
  EXPECT_EQ(r->signature, "signature");  // decoded from base64

  // Without a package for this target the release is still read; the caller decides.
  m["platforms"].erase(target);
  r = update::parse_manifest(m, target, &error);
  ASSERT_TRUE(r) << error;
  // An empty url is how a caller sees that the release has no package for this target.
  EXPECT_TRUE(r->url.empty());
}

TEST(UpdateManifest, RefusesMalformedManifests) {
  const std::string t = update::current_target();
  const ordered_json pkg = {{"url", "https://x/p"}, {"signature", "c2ln"}};
  // Version is required and must be a full semantic version in a string. Notes and platforms may
  // be absent, but must have the right type when present. A package for this target needs both a
  // url and a signature that decodes from base64.
  const ordered_json bad[] = {
      ordered_json::array(),
      {{"notes", "no version"}},
      {{"version", 153}},
      {{"version", "1.5"}},
      {{"version", "1.5.3"}, {"notes", 5}},
      {{"version", "1.5.3"}, {"platforms", "linux"}},
      {{"version", "1.5.3"}, {"platforms", {{t, {{"url", "https://x/p"}}}}}},
      {{"version", "1.5.3"}, {"platforms", {{t, {{"signature", "c2ln"}}}}}},
      {{"version", "1.5.3"}, {"platforms", {{t, {{"url", "https://x/p"}, {"signature", "not base64!"}}}}}},
      {{"version", "1.5.3"}, {"platforms", {{t, "https://x/p"}}}},
  };
  for (const auto& m : bad) {
    // A fresh string for each manifest, so that text left by an earlier refusal cannot satisfy the
    // check below.
    std::string error;
    EXPECT_FALSE(update::parse_manifest(m, t, &error)) << m.dump();
    EXPECT_FALSE(error.empty()) << m.dump();
  }
  std::string error;
  // The accepted counterpart: the same shape with a complete package passes, so the refusals above
  // come from their defects.
  EXPECT_TRUE(update::parse_manifest({{"version", "1.5.3"}, {"platforms", {{t, pkg}}}}, t, &error)) << error;
}

}  // namespace
