#pragma once
// Device information the login sends with its credentials. Each system query
// sits behind DeviceProbe so tests can feed it.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct SystemRelease {
  std::string name;     // uname sysname, e.g. "Linux"
  std::string release;  // uname release, e.g. "6.1.0-18-amd64"
};

class DeviceProbe {
 public:
  virtual ~DeviceProbe() = default;
  virtual std::optional<SystemRelease> system() const = 0;
  virtual std::optional<std::string> host_name() const = 0;  // raw bytes, any encoding
  virtual std::optional<std::string> env(const char* name) const = 0;
};

// uname(2), gethostname(2) and the process environment.
class LinuxDeviceProbe final : public DeviceProbe {
 public:
  std::optional<SystemRelease> system() const override;
  std::optional<std::string> host_name() const override;
  std::optional<std::string> env(const char* name) const override;
};

// The user's preferred language as a language name ("en-US"), null when the
// messages locale is C/POSIX or unset. Follows gettext's order: LC_ALL,
// LC_MESSAGES, LANG decide the locale; LANGUAGE's first entry wins unless
// that locale is C.
std::optional<std::string> preferred_language(const DeviceProbe& probe);

// `DeviceInfo`: os_name, os_version, os_type, arch, hostname, locale,
// hardware_id, in that order.
nlohmann::ordered_json device_info(const DeviceProbe& probe);

// `HardwareInfo`: {"hardware_id":null,"macs":[]}.
nlohmann::ordered_json hardware_info();

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string valid_utf8(std::string_view bytes);

}  // namespace platform
