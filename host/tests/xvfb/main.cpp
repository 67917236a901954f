/*
 * Brings GTK up before the tests run, so that a missing display stops the run with one message.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {
class GtkEnv : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GtkEnv);
  return RUN_ALL_TESTS();
}
