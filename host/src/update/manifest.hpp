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

struct PublicKey;

// What a package's trusted comment vouches for: tab-separated "name:value" fields, among
// them "version" and "file" (the package's file name), as the release signing writes them.
struct SignedFields {
  std::string version;
  std::string file;
};
std::optional<SignedFields> parse_signed_fields(std::string_view comment, std::string* error);

// The last segment of the url's path, decoded; empty when there is none.
std::string url_file_name(const std::string& url);

// Whether the manifest may be fetched from `url`: https, or plain http to a loopback
// host (a development server on this machine).
bool allowed_endpoint(const std::string& url, std::string* error);

// What a manifest offers a build that runs `running`. Nothing (no release, no error) when
// its version is not newer; otherwise its release for `target`, whose signature, made
// with `key`, must vouch for the manifest's version and for the file its url names, so
// that whoever serves the manifest cannot pass an older signed package off as newer.
struct Offer {
  std::optional<Release> release;
  std::string error;  // why the manifest was refused
};
Offer offer(const nlohmann::ordered_json& manifest, const Version& running, const std::string& target,
            const PublicKey& key);

}  // namespace update
