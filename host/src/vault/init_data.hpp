#pragma once
// The web-process extension's start-up data: a GVariant dictionary handed to
// every web process by the web context, so the key never passes through page
// script.
#include <glib.h>

#include <optional>

#include "vault/vault_crypto.hpp"

namespace vault {

inline constexpr const char* init_key_entry = "vault-key";

// Floating a{sv}; without a key the dictionary is empty and the extension
// defines no vault.
GVariant* make_extension_init_data(const std::optional<Key>& key);

std::optional<Key> key_from_extension_init_data(GVariant* data);

}  // namespace vault
