// Capability check for framework and plugin commands.
#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fw {

// Exact characters with "*" for any run (possibly empty).
bool glob_match(std::string_view pattern, std::string_view text);

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;  // glob patterns on the window label
  bool local_only = true;
  std::set<std::string> permissions;  // "plugin:<plugin>|<command>", or an app command's bare name
};

class Acl {
 public:
  Acl() = default;
  // Throws std::invalid_argument for a malformed pattern.
  explicit Acl(std::vector<Capability> caps);
  bool allowed(std::string_view key, std::string_view label, bool local) const;
  // Whether any capability grants the key at all (to tell "refused" from "no such command").
  bool grants(std::string_view key) const;
  // Whether a capability names the label: only such windows may be opened by a page.
  bool names_window(std::string_view label) const;
  static std::string refusal(std::string_view key);  // "Command <key> not allowed by ACL"
  const std::vector<Capability>& capabilities() const { return caps_; }

 private:
  std::vector<Capability> caps_;
};

}  // namespace fw
