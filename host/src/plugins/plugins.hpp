// The framework's six plugins.
#pragma once
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "fw/plugin.hpp"

namespace plugins {

// Paths that the save dialog returned and the file-system plugin may write, each once.
class SaveGrants {
 public:
  void add(const std::string& path);
  bool take(const std::string& path);

 private:
  std::mutex mu_;
  std::multiset<std::string> paths_;
};

struct OsInfo {
  std::string eol, os_type, platform, family, version, arch, exe_extension;
};
OsInfo read_os_info();

std::unique_ptr<fw::Plugin> make_os();
std::unique_ptr<fw::Plugin> make_dialog(std::shared_ptr<SaveGrants> grants);
std::unique_ptr<fw::Plugin> make_fs(std::shared_ptr<SaveGrants> grants);
std::unique_ptr<fw::Plugin> make_updater();
std::unique_ptr<fw::Plugin> make_process();
std::unique_ptr<fw::Plugin> make_notification();

// The updater's settings as taken from its configuration object.
struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string install_mode;
};
const UpdaterSettings* updater_settings(const fw::Plugin* updater);

// Writes `bytes` to `path` through a temporary file in the same folder and a rename.
bool write_file_atomically(const std::string& path, const std::string& bytes, std::string* error);

}  // namespace plugins
