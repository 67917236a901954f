// The product as the WebKitGTK browser tests drive it over WebDriver: the same
// start-up, resources, scheme and policies, with automation allowed, a website
// data folder of the test's, the UI's account-server requests sent to the test's
// trading server and the test's start-up script in every app page.
//   TRADER_TEST_DATA_DIR        website data and the extension folder (required)
//   TRADER_TEST_ACCOUNT_SERVER  base address of the test's trading server
//   TRADER_TEST_INIT_SCRIPT     file whose script runs before each app page's own
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/run.hpp"
#include "redirect_ext.hpp"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string read_file(const std::string& path) {
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data_dir = env("TRADER_TEST_DATA_DIR");
  if (data_dir.empty()) {
    std::cerr << "TRADER_TEST_DATA_DIR is not set\n";
    return 2;
  }
  return app::run(argc, argv, [&](fw::Builder& b, fw::Context&) {
    vault::Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 29 + 3);
    const std::string webext = fwtest::redirect_extension_folder(data_dir, TRADER_WEBEXT_DIR, TRADER_TEST_REDIRECT_EXT);
    b.web_extensions(webext, fwtest::redirect_init_data(key, fwtest::kBuiltAccountServer,
                                                        env("TRADER_TEST_ACCOUNT_SERVER") + "/",
                                                        read_file(env("TRADER_TEST_INIT_SCRIPT"))));
    b.data_directory(data_dir + "/profile");
    b.automation(true);
  });
}
