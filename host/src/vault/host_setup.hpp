#pragma once
// Gives every web process of the application the vault: the key from the key
// store, the extension directory next to the executable, the sandbox on.
#include <string>

#include "fw/app.hpp"
#include "vault/key_store.hpp"

namespace vault {

// "<directory of the running executable>/webext".
std::string extension_directory();

// Loads (or creates) the key for the data directory `data_dir` and sets the
// builder's web extensions and sandbox. Without a key the pages get no vault
// and persist no secrets; the reason goes to the standard error stream.
KeySource install_vault(fw::Builder& builder, const std::string& data_dir);

}  // namespace vault
