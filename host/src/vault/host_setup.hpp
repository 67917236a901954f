#pragma once
// Gives every web process of the application the vault: the key from the key
// store, the extension directory next to the executable, the sandbox on.
#include <string>

#include "fw/app.hpp"
#include "vault/key_store.hpp"

namespace vault {

// "<directory of the running executable>/webext".
std::string extension_directory();

// Sets the builder's web extensions and sandbox, and starts loading (or
// creating) the key for the data directory `data_dir`, which the first web
// process waits for. Without a key the pages get no vault and persist no
// secrets; the reason goes to the standard error stream.
void install_vault(fw::Builder& builder, const std::string& data_dir);

}  // namespace vault
