#include "vault/host_setup.hpp"

#include <glib.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>

#include "vault/init_data.hpp"

namespace vault {

std::string extension_directory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : exe.parent_path()) / "webext";
}

KeySource install_vault(fw::Builder& builder, const std::string& data_dir) {
  KeyStoreResult key = load_vault_key({default_key_file(data_dir)});
  if (!key.key) std::fprintf(stderr, "vault: secrets are not kept this launch: %s\n", key.reason.c_str());
  builder.sandbox(true).web_extensions(extension_directory(), make_extension_init_data(key.key));
  if (key.key) sodium_memzero(key.key->data(), key.key->size());
  return key.source;
}

}  // namespace vault
