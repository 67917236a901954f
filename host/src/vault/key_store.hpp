#pragma once
// Where the vault key lives: the Secret Service (libsecret) first, a 0600
// key file in the application's data directory when no Secret Service
// answers at all.
#include <filesystem>
#include <optional>
#include <string>

#include "vault/vault_crypto.hpp"

namespace vault {

enum class KeySource { secret_service, key_file, none };

struct KeyStoreOptions {
  std::filesystem::path key_file;  // fallback file (its directory is created 0700)
};

struct KeyStoreResult {
  std::optional<Key> key;  // none: secrets are not persisted this launch
  KeySource source = KeySource::none;
  bool created = false;
  std::string reason;  // why there is no key, or why the file was used
};

// Looks the key up and creates it where that cannot strand sealed data.
// A locked keyring yields no key: creating one then would make every value
// sealed with the stored key unreadable once the keyring is unlocked again.
KeyStoreResult load_vault_key(const KeyStoreOptions& options);

// "<data dir>/vault.key".
std::filesystem::path default_key_file(const std::filesystem::path& data_dir);

}  // namespace vault
