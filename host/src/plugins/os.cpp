/*
 * Gathers facts about the operating system and hands them to the page as script text.
 * page_script() calls read_os_info() anew for each script it builds, writes the result as a JSON
 * object and stores it, frozen, in api.os and in a page global.
 */
#include <sys/utsname.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "plugins/plugins.hpp"

namespace plugins {

OsInfo read_os_info() {
  OsInfo i{"\n", "linux", "linux", "unix", "", "", ""};
  struct utsname u {};
  if (uname(&u) == 0) {
    i.arch = u.machine;
    i.version = u.release;
  }
  std::ifstream f("/etc/os-release");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("VERSION_ID=", 0) != 0) continue;
    std::string v = line.substr(11);
    // VERSION_ID="22.04" leaves the value with its quotes after substr(11), and 22.04 once they
    // are cut. The size check keeps a lone quote from counting as a pair.
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // An empty value keeps the kernel release that uname() gave.
    if (!v.empty()) i.version = v;
  }
  return i;
}

namespace {
class OsPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "os"; }
  std::string page_script(fw::App&) const override {
    OsInfo i = read_os_info();
    nlohmann::json v = {{"eol", i.eol},           {"os_type", i.os_type}, {"platform", i.platform},
                        {"family", i.family},     {"version", i.version}, {"arch", i.arch},
                        {"exe_extension", i.exe_extension}};
    return "var info = Object.freeze(" + v.dump(-1, ' ', true) +
           ");\napi.os = info;\n"
           "Object.defineProperty(window, '__TRADER_OS__', { value: info, enumerable: false });";
  }
  // Pages read the values from the page global; the plugin answers no command.
  bool handle(fw::Invoke&, std::string_view) override { return false; }
};
}  // namespace

std::unique_ptr<fw::Plugin> make_os() { return std::make_unique<OsPlugin>(); }

}  // namespace plugins
