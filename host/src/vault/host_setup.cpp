#include "vault/host_setup.hpp"

#include <glib.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>

#include "vault/init_data.hpp"

namespace vault {

std::string extension_directory() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::path(".") : exe.parent_path()) / "webext";
}

void install_vault(fw::Builder& builder, const std::string& data_dir) {
  // The key store answers over D-Bus: it is asked while the display and the
  // web context start, and the first web process waits for the answer.
  auto lookup = std::make_shared<std::future<KeyStoreResult>>(
      std::async(std::launch::async, [file = default_key_file(data_dir)] { return load_vault_key({file}); }));
  builder.sandbox(true).web_extensions(extension_directory(), [lookup]() -> GVariant* {
    KeyStoreResult key = lookup->get();
    if (!key.key) std::fprintf(stderr, "vault: secrets are not kept this launch: %s\n", key.reason.c_str());
    GVariant* data = make_extension_init_data(key.key);
    if (key.key) sodium_memzero(key.key->data(), key.key->size());
    return data;
  });
}

}  // namespace vault
