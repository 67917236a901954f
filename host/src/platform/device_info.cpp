/*
 * Gathers what a DeviceProbe reports about the machine into JSON, with a fallback for each value
 * that is missing or empty. LinuxDeviceProbe asks the system; device_info combines its answers
 * with the build's architecture and the language that preferred_language finds. System names pass
 * through valid_utf8 on the way, because the JSON library throws when it serializes a string that
 * is not UTF-8.
 */
#include "platform/device_info.hpp"

#include <glib.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {

constexpr const char* os_type = "Linux";
constexpr const char* unknown = "Unknown";

#if defined(__x86_64__)
constexpr const char* build_arch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* build_arch = "aarch64";
#elif defined(__i386__)
constexpr const char* build_arch = "x86";
#elif defined(__arm__)
constexpr const char* build_arch = "arm";
#elif defined(__riscv) && __riscv_xlen == 64
constexpr const char* build_arch = "riscv64";
#else
#error "unknown processor architecture"
#endif

// An empty name counts as C, so an unset locale yields no language. "C.UTF-8" is cut to "C" before
// the comparison.
bool is_c_locale(std::string_view v) {
  const auto base = v.substr(0, v.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

// "pt_BR.UTF-8@x" -> "pt-BR"; null when it does not look like a language.
std::optional<std::string> language_name(std::string_view v) {
  v = v.substr(0, v.find_first_of(".@"));
  if (is_c_locale(v)) return std::nullopt;
  std::string out;
  bool first = true;
  std::size_t part_len = 0;
  // Runs one step past the end so that the last part is closed by the same branch as a part before
  // a separator.
  for (std::size_t i = 0; i <= v.size(); ++i) {
    if (i == v.size() || v[i] == '_' || v[i] == '-') {
      // An empty part, as in "_BR", "pt_" or "pt__BR", rejects the whole name.
      if (part_len == 0) return std::nullopt;
      // Only a later part of two characters is put in capitals: "pt_br" gives "pt-BR", while
      // "zh_Hant" gives "zh-Hant" with its second part as written.
      if (!first && part_len == 2) {
        for (std::size_t k = out.size() - 2; k < out.size(); ++k)
          out[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(out[k])));
      }
      if (i < v.size()) out += '-';
      first = false;
      part_len = 0;
      continue;
    }
    const auto c = static_cast<unsigned char>(v[i]);
    if (!std::isalnum(c)) return std::nullopt;
    out += first ? static_cast<char>(std::tolower(c)) : static_cast<char>(c);
    ++part_len;
  }
  return out;
}

}  // namespace

std::optional<SystemRelease> LinuxDeviceProbe::system() const {
  struct utsname u {};
  if (uname(&u) != 0) return std::nullopt;
  return SystemRelease{u.sysname, u.release};
}

std::optional<std::string> LinuxDeviceProbe::host_name() const {
  // The buffer is zeroed and its last byte held back, so the name is terminated even if
  // gethostname cuts it short.
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> LinuxDeviceProbe::env(const char* name) const {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> preferred_language(const DeviceProbe& probe) {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    // An empty variable counts as unset and the next one is tried.
    if (auto v = probe.env(name); v && !v->empty()) {
      locale = *v;
      break;
    }
  }
  // This has to come before LANGUAGE is read: LANG=C with LANGUAGE=de gives null, not "de".
  if (is_c_locale(locale)) return std::nullopt;
  if (auto list = probe.env("LANGUAGE"); list && !list->empty()) {
    std::string_view rest = *list;
    while (!rest.empty()) {
      const auto colon = rest.find(':');
      const auto entry = rest.substr(0, colon);
      // Empty entries are passed over, so ":de:fr" gives "de". The first non-empty entry decides,
      // even when its result is null.
      if (!entry.empty()) return language_name(entry);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return language_name(locale);
}

std::string valid_utf8(std::string_view bytes) {
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

nlohmann::ordered_json device_info(const DeviceProbe& probe) {
  const auto sys = probe.system();
  const auto host = probe.host_name();
  const auto locale = preferred_language(probe);
  nlohmann::ordered_json j;
  j["os_name"] = sys && !sys->name.empty() ? valid_utf8(sys->name) : std::string(os_type);
  j["os_version"] = sys && !sys->release.empty() ? valid_utf8(sys->release) : std::string(unknown);
  j["os_type"] = os_type;
  j["arch"] = build_arch;
  j["hostname"] = host && !host->empty() ? valid_utf8(*host) : std::string(unknown);
  // A missing language stays null, unlike the release and host name, which fall back to "Unknown".
  j["locale"] = locale ? nlohmann::ordered_json(*locale) : nlohmann::ordered_json(nullptr);
  j["hardware_id"] = nullptr;
  return j;
}

nlohmann::ordered_json hardware_info() {
  nlohmann::ordered_json j;
  j["hardware_id"] = nullptr;
  j["macs"] = nlohmann::ordered_json::array();
  return j;
}

}  // namespace platform
