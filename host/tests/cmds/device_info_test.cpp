/*
 * Feeds a hand-filled probe to the device commands and compares the JSON or language tag that
 * comes back. Each test builds its own probe and edits the release, host name or variables before
 * asking, so no state passes between tests. The last test alone reads the running system, and so
 * asserts little beyond what holds on any Linux machine.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/device_info.hpp"

namespace {

using platform::DeviceProbe;
using platform::SystemRelease;

// The defaults describe a system that answers everything; a test resets a field to nullopt to play
// a system that cannot say.
struct FedProbe : DeviceProbe {
  std::optional<SystemRelease> sys = SystemRelease{"Linux", "6.1.0-18-amd64"};
  std::optional<std::string> host = std::string("trading-desk");
  std::map<std::string, std::string> vars = {{"LANG", "en_US.UTF-8"}};
  std::optional<SystemRelease> system() const override { return sys; }
  std::optional<std::string> host_name() const override { return host; }
  // A name not in the map is nullopt, but a name mapped to "" comes back as an empty string, so
  // tests can tell unset from empty.
  std::optional<std::string> env(const char* name) const override {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  }
};

TEST(DeviceInfo, AnswersTheFieldsInOrder) {
  FedProbe probe;
  // Comparing the dumped text pins the field order as well as the values.
  EXPECT_EQ(platform::device_info(probe).dump(),
            R"({"os_name":"Linux","os_version":"6.1.0-18-amd64","os_type":"Linux","arch":"x86_64",)"
            R"("hostname":"trading-desk","locale":"en-US","hardware_id":null})");
}

TEST(DeviceInfo, FallsBackWhenTheSystemCannotSay) {
  FedProbe probe;
  probe.sys.reset();
  probe.host.reset();
  probe.vars.clear();
  const auto info = platform::device_info(probe);
  EXPECT_EQ(info["os_name"], "Linux");
  EXPECT_EQ(info["os_version"], "Unknown");
  EXPECT_EQ(info["hostname"], "Unknown");
  // An unknown locale is null, not the text "Unknown" that the names above fall back to.
  EXPECT_TRUE(info["locale"].is_null());
}

TEST(DeviceInfo, HostNameArrivesAsValidUtf8) {
  FedProbe probe;
  probe.host = std::string("caf\xc3\xa9-pc");
  EXPECT_EQ(platform::device_info(probe)["hostname"], "café-pc");
  // The bytes ff and fe never occur in UTF-8, and each becomes its own U+FFFD (ef bf bd), so two
  // bad bytes give two marks.
  probe.host = std::string("bad\xff\xfe-pc");
  const std::string got = platform::device_info(probe)["hostname"];
  EXPECT_EQ(got, "bad\xef\xbf\xbd\xef\xbf\xbd-pc");
}

TEST(DeviceInfo, PreferredLanguage) {
  struct Case {
    std::map<std::string, std::string> vars;
    std::optional<std::string> want;
  };
  // LC_ALL beats LC_MESSAGES, which beats LANG. The first non-empty LANGUAGE entry then wins, so
  // ":es" gives "es".
  const Case cases[] = {
      {{}, std::nullopt},
      {{{"LANG", "C"}}, std::nullopt},
      {{{"LANG", "C.UTF-8"}}, std::nullopt},
      {{{"LANG", "POSIX"}}, std::nullopt},
      {{{"LANG", "C"}, {"LANGUAGE", "de_DE"}}, std::nullopt},  // gettext ignores LANGUAGE under C
      {{{"LANG", "en_US.UTF-8"}}, "en-US"},
      {{{"LANG", "es_ES.UTF-8"}, {"LC_MESSAGES", "pt_BR.UTF-8"}}, "pt-BR"},
      {{{"LANG", "es_ES.UTF-8"}, {"LC_MESSAGES", "pt_BR"}, {"LC_ALL", "fr_FR"}}, "fr-FR"},
      {{{"LANG", "es_ES.UTF-8"}, {"LC_ALL", "C"}}, std::nullopt},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", "de_AT:de:en"}}, "de-AT"},
      {{{"LANG", "en_US.UTF-8"}, {"LANGUAGE", ":es"}}, "es"},
      {{{"LANG", "de_DE@euro"}}, "de-DE"},
      {{{"LANG", "sr_RS.UTF-8@latin"}}, "sr-RS"},
      {{{"LANG", "en_us"}}, "en-US"},
      {{{"LANG", "fr"}}, "fr"},
      {{{"LANG", "en_US.UTF-8"}, {"LC_ALL", ""}}, "en-US"},  // empty means unset
  };
  for (const auto& c : cases) {
    FedProbe probe;
    probe.vars = c.vars;
    std::string desc;
    for (const auto& [k, v] : c.vars) desc += k + "=" + v + " ";
    EXPECT_EQ(platform::preferred_language(probe), c.want) << desc;
  }
}

TEST(DeviceInfo, HardwareInfoIsFixed) {
  EXPECT_EQ(platform::hardware_info().dump(), R"({"hardware_id":null,"macs":[]})");
}

TEST(DeviceInfo, LinuxProbeReadsTheRunningSystem) {
  platform::LinuxDeviceProbe probe;
  const auto sys = probe.system();
  ASSERT_TRUE(sys.has_value());
  EXPECT_EQ(sys->name, "Linux");
  EXPECT_FALSE(sys->release.empty());
  ASSERT_TRUE(probe.host_name().has_value());
}

}  // namespace
