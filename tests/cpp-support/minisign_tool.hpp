// The minisign command-line tool, used by tests only to make keys and signatures.
#pragma once
#include <string>
#include <vector>

namespace updatetest {

// Runs minisign with `args` (stdin closed); false and the tool's output in *output on failure.
bool minisign(const std::vector<std::string>& args, std::string* output = nullptr);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Standard base64, as manifests carry signature files.
std::string base64(const std::string& bytes);

// A key pair without password in `dir`: <dir>/<name>.pub and <dir>/<name>.key.
struct KeyPair {
  std::string pub, sec;
};
KeyPair make_key_pair(const std::string& dir, const std::string& name);

// Signs `file` into `sig` (prehashed, or the legacy format) with a trusted comment.
bool sign(const KeyPair& key, const std::string& file, const std::string& sig, bool legacy,
          const std::string& trusted_comment = "timestamp:0\tfile:package");

}  // namespace updatetest
