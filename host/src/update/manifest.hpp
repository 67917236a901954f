// Release manifests of the update endpoint and the versions they name.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace update {

// A semantic version; build metadata is dropped, it takes no part in the order.
struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers
};
std::optional<Version> parse_version(std::string_view text);
// <0, 0 or >0 as a orders before, with or after b.
int compare_versions(const Version& a, const Version& b);

// What the manifest offers to one target ("linux-x86_64"); url and signature are empty
// when it has no package for that target.
struct Release {
  std::string version;
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // the text of the package's signature file
};
std::optional<Release> parse_manifest(const nlohmann::ordered_json& manifest, const std::string& target,
                                      std::string* error);

// This build's target in manifests: "linux-" and the processor architecture.
std::string current_target();

}  // namespace update
