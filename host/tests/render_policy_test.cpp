/*
 * Checks how a renderer name, a setting and an environment value are reduced to one acceleration
 * policy with a reason, how a GPU is recognised from device nodes, and which variables reach
 * started programs. The policy cases share one parameterised test, the device test builds a
 * scratch directory in place of /dev, and the last test changes the environment of the test
 * process itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fw/render_policy.hpp"
#include "platform/environment.hpp"

#include <unistd.h>

namespace {

using fw::Acceleration;

// A renderer without a value means that no GL was found. In setting and env, an empty text or
// "auto" makes no choice.
struct PolicyCase {
  const char* name;
  std::optional<std::string> renderer;
  const char* setting;
  const char* env;
  Acceleration want;
};

// GoogleTest finds this by the argument's namespace, so it has to stay beside PolicyCase; failures
// then show the case name instead of raw bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.name; }

class PolicyTest : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(PolicyTest, MapsTheRendererAndHonoursOverrides) {
  const auto& c = GetParam();
  auto got = fw::choose_acceleration(c.renderer, c.setting, c.env);
  EXPECT_EQ(got.policy, c.want) << got.reason;
  EXPECT_FALSE(got.reason.empty());
}

const std::string kLlvmpipe = "llvmpipe (LLVM 15.0.6, 256 bits)";
const std::string kGpu = "Mesa Intel(R) UHD Graphics 620 (KBL GT2)";

// The environment beats the setting, and the setting beats the renderer. A word that is not known
// counts as no choice: llvmpipe with "fast" and "maybe" is decided by the renderer alone and gives
// Never.
INSTANTIATE_TEST_SUITE_P(
    Renderers, PolicyTest,
    ::testing::Values(
        PolicyCase{"llvmpipe", kLlvmpipe, "", "", Acceleration::Never},
        PolicyCase{"softpipe", std::string("softpipe"), "auto", "", Acceleration::Never},
        PolicyCase{"software rasteriser", std::string("Software Rasterizer"), "", "", Acceleration::Never},
        PolicyCase{"GPU", kGpu, "", "", Acceleration::Default},
        PolicyCase{"NVIDIA GPU", std::string("NVIDIA GeForce RTX 3060/PCIe/SSE2"), "", "auto", Acceleration::Default},
        PolicyCase{"no GL", std::nullopt, "", "", Acceleration::Never},
        PolicyCase{"setting forces GL on software", kLlvmpipe, "always", "", Acceleration::Always},
        PolicyCase{"setting turns GL off on a GPU", kGpu, "never", "", Acceleration::Never},
        PolicyCase{"environment beats the setting", kGpu, "always", "never", Acceleration::Never},
        PolicyCase{"environment forces GL without GL found", std::nullopt, "", "ON", Acceleration::Always},
        PolicyCase{"environment auto leaves the setting", kGpu, "never", "auto", Acceleration::Never},
        PolicyCase{"unknown words are ignored", kLlvmpipe, "fast", "maybe", Acceleration::Never}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores here, so "no GL" becomes "no_GL".
      // Names must still differ after the replacement.
      std::string n = info.param.name;
      for (auto& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(Policy, TheReasonNamesTheRendererAndWhatWasIgnored) {
  auto got = fw::choose_acceleration(kLlvmpipe, "fast", "");
  EXPECT_NE(got.reason.find("llvmpipe"), std::string::npos) << got.reason;
  EXPECT_NE(got.reason.find("\"fast\""), std::string::npos) << got.reason;
}

// A machine's /dev as the check sees it: only the names matter.
TEST(Policy, FindsAGpuOnlyByTheNodesItsDriversDrawThrough) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::vector<const char*> nodes;
    bool gpu;
  };
  const Case cases[] = {
      {"nothing", {}, false},
      {"a display-only card", {"dri/card0"}, false},
      {"a render node", {"dri/card0", "dri/renderD128"}, true},
      {"NVIDIA's own driver", {"nvidiactl", "nvidia0"}, true},
      {"NVIDIA's control node alone", {"nvidiactl"}, false},
      {"WSL's GPU", {"dxg"}, true},
  };
  for (const auto& c : cases) {
    // The process id keeps test processes running at the same time apart. The directory is emptied
    // first because leftover nodes would change the answer.
    const fs::path dev = fs::temp_directory_path() / ("render-policy-dev-" + std::to_string(::getpid()));
    fs::remove_all(dev);
    fs::create_directories(dev);
    for (const char* n : c.nodes) {
      // Creates dri for names such as "dri/card0"; for a plain name this is dev itself, which
      // already exists.
      fs::create_directories((dev / n).parent_path());
      std::ofstream(dev / n).put('\0');
    }
    EXPECT_EQ(fw::gpu_device_present(dev.string()), c.gpu) << c.name;
    fs::remove_all(dev);
  }
}

// What the process sets for its own views' libraries stays with it: a browser it
// opens, or the launch it restarts into, chooses afresh. What the user set passes on.
TEST(Policy, VariablesSetForTheViewsDoNotReachStartedPrograms) {
  // One variable starts unset and the other already has a user's value, which set_own_variable
  // must leave alone.
  g_unsetenv("TRADER_TEST_OWN_CHOICE");
  g_setenv("TRADER_TEST_USERS_CHOICE", "user", TRUE);
  platform::set_own_variable("TRADER_TEST_OWN_CHOICE", "ours");
  platform::set_own_variable("TRADER_TEST_USERS_CHOICE", "ours");
  EXPECT_STREQ(g_getenv("TRADER_TEST_OWN_CHOICE"), "ours");
  EXPECT_STREQ(g_getenv("TRADER_TEST_USERS_CHOICE"), "user");
  // The array belongs to the caller and is released with g_strfreev.
  gchar** env = platform::environment_for_programs();
  EXPECT_EQ(g_environ_getenv(env, "TRADER_TEST_OWN_CHOICE"), nullptr);
  EXPECT_STREQ(g_environ_getenv(env, "TRADER_TEST_USERS_CHOICE"), "user");
  EXPECT_STREQ(g_environ_getenv(env, "PATH"), g_getenv("PATH"));
  g_strfreev(env);
}

}  // namespace
