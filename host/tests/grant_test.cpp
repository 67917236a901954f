/*
 * Checks which windows may call which commands. The app's capabilities are loaded into an access
 * list, which is then asked about a command key, a window label and whether the page is local. A
 * table covers single decisions, further tests count the granted keys and cover the app's own
 * commands, and the last one checks the label patterns by themselves.
 */
#include <gtest/gtest.h>

#include "app/context.hpp"
#include "fw/acl.hpp"

namespace {

struct GrantCase {
  const char* label;
  const char* key;
  bool allowed;
};

// Found by gtest through the argument's type, so a failing case is shown by label and key instead
// of raw bytes.
void PrintTo(const GrantCase& c, std::ostream* os) { *os << c.label << " " << c.key; }

class GrantTest : public ::testing::TestWithParam<GrantCase> {
 protected:
  // Holds the plugin grant alone. That is why the table expects create_window to be refused even
  // for main; the app's own commands come from a second capability.
  static fw::Acl acl() { return fw::Acl({app::make_grant()}); }
};

TEST_P(GrantTest, ChecksKeyAndLabel) {
  const auto& c = GetParam();
  EXPECT_EQ(acl().allowed(c.key, c.label, true), c.allowed) << c.label << " " << c.key;
}

// Labels must match as a whole and in case: main passes, while Main, xmain and main2 do not. The
// part after modal_ or window_ may be empty. The refused keys on main show that a good label does
// not help a command that was not granted.
INSTANTIATE_TEST_SUITE_P(
    Table, GrantTest,
    ::testing::Values(GrantCase{"main", "plugin:window|close", true},
                      GrantCase{"modal_", "plugin:window|close", true},
                      GrantCase{"modal_1_ab", "plugin:window|close", true},
                      GrantCase{"modal_1712345678901_k3j9x2", "plugin:event|emit", true},
                      GrantCase{"window_t1", "plugin:window|close", true},
                      GrantCase{"window_", "plugin:fs|write_file", true},
                      GrantCase{"Main", "plugin:window|close", false},
                      GrantCase{"settings", "plugin:window|close", false},
                      GrantCase{"settings", "plugin:event|listen", false},
                      GrantCase{"xmain", "plugin:window|close", false},
                      GrantCase{"main2", "plugin:window|close", false},
                      GrantCase{"main", "plugin:window|set_title", false},
                      GrantCase{"window_t1", "plugin:window|set_size", false},
                      GrantCase{"main", "plugin:window|destroy", false},
                      GrantCase{"main", "plugin:os|platform", false},
                      GrantCase{"main", "plugin:os|version", false},
                      GrantCase{"main", "plugin:log|log", false},
                      GrantCase{"main", "plugin:process|exit", false},
                      GrantCase{"main", "plugin:process|restart", true},
                      GrantCase{"main", "plugin:fs|scope-app-index", true},
                      GrantCase{"main", "plugin:updater|download_and_install", true},
                      GrantCase{"main", "plugin:dialog|confirm", true},
                      GrantCase{"main", "plugin:notification|notify", true},
                      GrantCase{"main", "plugin:app|version", true},
                      GrantCase{"main", "create_window", false}));

TEST(Grant, HoldsTheListedKeysOnly) {
  fw::Capability c = app::make_grant();
  // The total equals the sum of the per-plugin counts below, so adding or removing a key means
  // changing both.
  EXPECT_EQ(c.permissions.size(), 129u);
  std::map<std::string, int> per_plugin;
  for (const auto& k : c.permissions) {
    ASSERT_EQ(k.rfind("plugin:", 0), 0u) << k;
    // Takes the text between "plugin:" and the bar: in "plugin:fs|write_file" the bar is at 9, so
    // two characters from position 7 give "fs".
    per_plugin[k.substr(7, k.find('|') - 7)]++;
  }
  const std::map<std::string, int> expected = {
      {"app", 7},           {"dialog", 5}, {"event", 4},   {"fs", 12},      {"image", 5},
      {"menu", 22},         {"notification", 16},          {"path", 8},     {"process", 1},
      {"resources", 1},     {"tray", 11},  {"updater", 4}, {"webview", 5},  {"window", 28}};
  // Comparing whole maps also catches a plugin that is not listed here.
  EXPECT_EQ(per_plugin, expected);
}

TEST(Grant, TheAppsOwnCommandsAreGrantedToTheSameWindows) {
  fw::Acl acl({app::make_grant(), app::make_app_commands_grant()});
  for (const char* cmd : {"create_window", "close_window", "focus_window", "get_device_info", "get_hardware_info",
                          "open_download_folder"}) {
    for (const char* label : {"main", "modal_1_ab", "window_t1"}) EXPECT_TRUE(acl.allowed(cmd, label, true)) << cmd << label;
    for (const char* label : {"settings", "evil", "Main"}) EXPECT_FALSE(acl.allowed(cmd, label, true)) << cmd << label;
    // The last argument tells whether the page is local; a remote page is refused even under the
    // label main.
    EXPECT_FALSE(acl.allowed(cmd, "main", false)) << cmd;
  }
  // Asks about the label alone, without a command.
  EXPECT_TRUE(acl.names_window("modal_x"));
  EXPECT_FALSE(acl.names_window("evil"));
  // Command names are compared with case, so a capital first letter makes it a different command.
  EXPECT_FALSE(acl.grants("Get_device_info"));
}

TEST(Grant, RemotePagesGetNothing) {
  fw::Acl acl({app::make_grant()});
  EXPECT_FALSE(acl.allowed("plugin:window|close", "main", false));
}

TEST(Grant, RefusalText) {
  EXPECT_EQ(fw::Acl::refusal("plugin:window|set_title"), "Command plugin:window|set_title not allowed by ACL");
}

// A star stands for any run of characters, also an empty one, and the pattern must cover the whole
// text: "a*b*c" fits "axxbyyc" but not "axxbyy", which lacks the final c. A star in the text is an
// ordinary character.
TEST(Glob, MatchesExactCharactersAndRuns) {
  struct C {
    const char *p, *t;
    bool m;
  } cases[] = {{"main", "main", true},   {"main", "mai", false},      {"modal_*", "modal_", true},
               {"modal_*", "modal", false}, {"*", "", true},          {"a*b*c", "axxbyyc", true},
               {"a*b*c", "axxbyy", false},  {"window_*", "window_a*", true}};
  for (const auto& c : cases) EXPECT_EQ(fw::glob_match(c.p, c.t), c.m) << c.p << " " << c.t;
  // Brackets are not supported, and such a pattern is refused when the list is built instead of
  // being taken literally and silently matching nothing.
  EXPECT_THROW(fw::Acl({fw::Capability{"x", {"win[0-9]"}, true, {}}}), std::invalid_argument);
}

}  // namespace
