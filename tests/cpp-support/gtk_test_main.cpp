// The main of the real-window test binaries: GTK on the test display first.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {
class GtkEnv : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display"; }
};
}  // namespace

// Child-process mode of the host's storage test; weak, as other test binaries share this main.
int write_local_storage_and_quit(const char* dir) __attribute__((weak));

int main(int argc, char** argv) {
  if (write_local_storage_and_quit && argc == 3 && std::string(argv[1]) == "--write-local-storage-and-quit") {
    if (!gtk_init_check(nullptr, nullptr)) return 2;
    return write_local_storage_and_quit(argv[2]);
  }
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new GtkEnv);
  return RUN_ALL_TESTS();
}
