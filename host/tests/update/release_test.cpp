// What a manifest may offer: a newer version whose signature vouches for the version and
// the file the manifest names, fetched from an address the manifest may come from.
#include <glib.h>
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "fw_testing.hpp"
#include "minisign_tool.hpp"
#include "update/manifest.hpp"
#include "update/minisign.hpp"

namespace {

using nlohmann::ordered_json;
using updatetest::read_file;
using updatetest::base64;

// Ends in a slash: followed by kPackage it is a full package address, and alone it serves as the
// url that names no file.
constexpr const char* kBase = "https://updates.example.net/files/";
constexpr const char* kPackage = "divudud-erodaz_1.5.3_linux.tar.gz";

// Builds the tab-separated trusted comment that gets signed with the package. comment("1.5.3",
// "a.tar.gz") gives the fields timestamp:1700000000, file:a.tar.gz and version:1.5.3, in that
// order.
std::string comment(const std::string& version, const std::string& file) {
  return "timestamp:1700000000\tfile:" + file + "\tversion:" + version;
}

// Gives each test a small package and two key pairs. Offers are checked against the public half of
// own_; foreign_ exists to make a well-formed signature that this key must not accept.
class ReleaseOffer : public ::testing::Test {
 protected:
  void SetUp() override {
    own_ = updatetest::make_key_pair(dir_.path, "own");
    foreign_ = updatetest::make_key_pair(dir_.path, "foreign");
    updatetest::write_file(dir_.path + "/package", "an update package");
    std::string error;
    key_ = *update::parse_public_key(read_file(own_.pub), &error);
  }

  // The package's signature file, signed with `key` under `trusted`.
  std::string signature(const std::string& trusted, const updatetest::KeyPair* key = nullptr) {
    // One path is reused, so a later call overwrites the file. The text is returned by value, so
    // signatures made earlier stay usable.
    const std::string sig = dir_.path + "/package.sig";
    // A null key means own_. EXPECT is used because ASSERT cannot stand in a function that returns
    // a value.
    EXPECT_TRUE(updatetest::sign(key ? *key : own_, dir_.path + "/package", sig, false, trusted));
    return read_file(sig);
  }

  // The signature file is text of several lines, so the manifest carries it as base64. The package
  // is listed under the target of this very build, the same one offer() asks for.
  static ordered_json manifest(const std::string& version, const std::string& url, const std::string& sig) {
    return {{"version", version},
            {"platforms", {{update::current_target(), {{"url", url}, {"signature", base64(sig)}}}}}};
  }

  // With 1.5.2 running by default, a manifest for 1.5.3 is one patch level ahead and passes the
  // order check.
  update::Offer offer(const ordered_json& m, const char* running = "1.5.2") {
    return update::offer(m, *update::parse_version(running), update::current_target(), key_);
  }

  fwtest::TempDir dir_;
  updatetest::KeyPair own_, foreign_;
  update::PublicKey key_;
};

TEST_F(ReleaseOffer, OffersANewerVersionOnlyUnderASignatureThatNamesItAndItsFile) {
  const std::string url = std::string(kBase) + kPackage;
  struct Case {
    const char* name;
    std::string version;  // the manifest's
    std::string url;
    std::string trusted;  // the signature's trusted comment
    const updatetest::KeyPair* key;
    std::string refusal;  // part of the error; empty when offered
  };
  // The refused rows pin down which check speaks, not just that one does. "An old build renamed"
  // has both the version and the file wrong and expects the version message, so the version is
  // compared first; "another package of the same version" gets past that and fails on the name. In
  // the accepted rows the query is left out of the file name and %2D is decoded to a hyphen before
  // comparing.
  const Case cases[] = {
      {"version and file signed", "1.5.3", url, comment("1.5.3", kPackage), nullptr, ""},
      {"the tool's own fields beside them", "1.5.3", url, comment("1.5.3", kPackage) + "\thashed", nullptr, ""},
      {"fields in another order", "1.5.3", url, std::string("version:1.5.3\tfile:") + kPackage, nullptr, ""},
      {"a query after the file", "1.5.3", url + "?token=7", comment("1.5.3", kPackage), nullptr, ""},
      {"an encoded file name", "1.5.3", std::string(kBase) + "divudud%2Derodaz_1.5.3_linux.tar.gz",
       comment("1.5.3", kPackage), nullptr, ""},
      {"an old build passed off as newer", "1.5.3", std::string(kBase) + "divudud-erodaz_1.4.0_linux.tar.gz",
       comment("1.4.0", "divudud-erodaz_1.4.0_linux.tar.gz"), nullptr, "signed as version 1.4.0, not the manifest's 1.5.3"},
      {"an old build renamed", "1.5.3", url, comment("1.4.0", "divudud-erodaz_1.4.0_linux.tar.gz"), nullptr,
       "signed as version 1.4.0"},
      {"another package of the same version", "1.5.3", url, comment("1.5.3", "divudud-erodaz_1.5.3_linux-debug.tar.gz"),
       nullptr, "signed as divudud-erodaz_1.5.3_linux-debug.tar.gz, not the manifest's " + std::string(kPackage)},
      {"build metadata the signature lacks", "1.5.3+build.2", url, comment("1.5.3", kPackage), nullptr,
       "signed as version 1.5.3, not the manifest's 1.5.3+build.2"},
      {"a signature naming no version", "1.5.3", url, std::string("timestamp:0\tfile:") + kPackage, nullptr,
       "names no version"},
      {"a signature naming no file", "1.5.3", url, "version:1.5.3", nullptr, "names no file"},
      {"a version named twice", "1.5.3", url, comment("1.5.3", kPackage) + "\tversion:9.0.0", nullptr, "twice"},
      {"a url naming no file", "1.5.3", kBase, comment("1.5.3", kPackage), nullptr, "not the manifest's "},
      {"another key", "1.5.3", url, comment("1.5.3", kPackage), &foreign_, "another key"},
      {"no signature", "1.5.3", url, "", nullptr, "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty trusted comment stands for a manifest with an empty signature; nothing is signed in
    // that case.
    const std::string sig = c.trusted.empty() ? "" : signature(c.trusted, c.key);
    const auto o = offer(manifest(c.version, c.url, sig));
    if (c.refusal.empty()) {
      // Must stop here on failure, since the next line reads through o.release.
      ASSERT_TRUE(o.release) << o.error;
      EXPECT_EQ(o.release->version, c.version);
      EXPECT_EQ(o.error, "");
    } else {
      EXPECT_FALSE(o.release);
      EXPECT_NE(o.error.find(c.refusal), std::string::npos) << o.error;
    }
  }
}

TEST_F(ReleaseOffer, ATrustedCommentEditedAfterSigningIsRefused) {
  std::string sig = signature(comment("1.4.0", kPackage));
  const auto at = sig.find("version:1.4.0");
  // Without a match the replace below would throw instead of reporting a failed test.
  ASSERT_NE(at, std::string::npos);
  // 13 is the length of "version:1.4.0", so the rest of the file stays as signed. The edited
  // comment now agrees with the manifest in version and file, which leaves minisign's second
  // signature, the one that covers the trusted comment, as the reason to refuse.
  sig.replace(at, 13, "version:1.5.3");
  const auto o = offer(manifest("1.5.3", std::string(kBase) + kPackage, sig));
  EXPECT_FALSE(o.release);
  EXPECT_NE(o.error.find("trusted comment was changed"), std::string::npos) << o.error;
}

TEST_F(ReleaseOffer, OffersNothingNotNewerThanTheRunningVersion) {
  // The same version, a lower patch, a pre-release of the running version (which semantic
  // versioning sorts below it) and a lower minor and major.
  for (const char* version : {"1.5.2", "1.5.1", "1.5.2-rc.1", "0.9.9"}) {
    SCOPED_TRACE(version);
    // Signed as what it claims, so only the order decides.
    const auto o = offer(manifest(version, std::string(kBase) + kPackage, signature(comment(version, kPackage))));
    EXPECT_FALSE(o.release);
    // No release with no error means there is nothing to update to; a refused offer carries a
    // message instead.
    EXPECT_EQ(o.error, "");
  }
  // Newer than the running version but without platforms: this passes the order check and has to
  // be reported, unlike the versions above.
  const auto without = offer({{"version", "1.5.3"}});
  EXPECT_FALSE(without.release);
  EXPECT_NE(without.error.find("no package for"), std::string::npos) << without.error;
}

// `make run` has the local server publish this build as 1.5.3 through this script.
TEST(DevelopmentUpdate, WhatTheRunScriptPublishesIsOfferedAndVerifies) {
  fwtest::TempDir dir;
  updatetest::write_file(dir.path + "/host", "a host executable");
  // Held as non-const strings because the spawn call takes an array of mutable char pointers; the
  // strings must outlive that call.
  std::string args[] = {std::string(TRADER_SOURCE_DIR) + "/scripts/publish-dev-update.sh", dir.path + "/host",
                        dir.path + "/keys", dir.path + "/out", "1.5.3", "http://localhost:8080"};
  // One slot more than the six arguments. The array starts out zeroed, so argv[6] stays null and
  // ends the list.
  gchar* argv[std::size(args) + 1] = {};
  for (std::size_t i = 0; i < std::size(args); ++i) argv[i] = args[i].data();
  gchar* err = nullptr;
  gint status = 0;
  // This tells only whether the script could be started; its exit status is checked separately
  // below.
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &err,
                           &status, nullptr));
  const std::string stderr_text = err ? err : "";
  g_free(err);
  // Fails for a non-zero exit as well as for death by a signal, and then shows what the script
  // wrote to stderr.
  ASSERT_TRUE(g_spawn_check_wait_status(status, nullptr)) << stderr_text;

  std::string error;
  // The script is expected to leave its public key here, so the offer is checked with the key that
  // the published package was signed with.
  const auto key = update::parse_public_key(read_file(dir.path + "/keys/update.pub"), &error);
  ASSERT_TRUE(key) << error;
  const auto manifest = ordered_json::parse(read_file(dir.path + "/out/latest.json"));
  const auto o = update::offer(manifest, *update::parse_version("1.5.2"), update::current_target(), *key);
  ASSERT_TRUE(o.release) << o.error;
  EXPECT_EQ(o.release->url, std::string("http://localhost:8080/api/version/slzhzdc-xkxxku-nzvi/files/") + kPackage);
  // offer() receives the manifest and the key but not the package, so the package's bytes need
  // this check of their own.
  EXPECT_TRUE(update::verify_signature(read_file(dir.path + "/out/" + kPackage), o.release->signature, *key, &error))
      << error;
}

TEST(UpdateEndpoint, TakesHttpsOrAPlainDevelopmentServerOnThisMachine) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://accounts.example.net/api/version/k/latest.json", true},
      {"HTTPS://accounts.example.net/x", true},
      {"http://localhost:8080/api/version/k/latest.json", true},
      {"http://LOCALHOST/x", true},
      {"http://127.0.0.1:5177/x", true},
      {"http://127.8.9.10/x", true},
      {"http://[::1]:8080/x", true},
      {"http://accounts.example.net/x", false},
      {"http://localhost.example.net/x", false},
      {"http://127.0.0.1.example.net/x", false},
      {"http://10.0.0.1/x", false},
      {"http://[::ffff:8.8.8.8]/x", false},
      {"ftp://localhost/x", false},
      {"file:///tmp/latest.json", false},
      {"localhost:8080/x", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(update::allowed_endpoint(c.url, &error), c.allowed) << c.url;
    // A message is set exactly when the address is refused.
    EXPECT_EQ(error.empty(), c.allowed) << c.url;
  }
}

}  // namespace
