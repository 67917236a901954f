// The test-only web extension that sends the UI's account-server requests to a test's server.
#pragma once
#include <string>

#include <glib.h>

#include "vault/vault_crypto.hpp"

namespace fwtest {

// The address the UI is built with for the account server (its default).
inline constexpr const char* kBuiltAccountServer = "http://localhost:8080/";

// <parent>/webext with the product's extensions of `product_dir` and the test's `redirect_ext`.
std::string redirect_extension_folder(const std::string& parent, const std::string& product_dir,
                                      const std::string& redirect_ext);
// The product's extension start-up data with `key`, plus the redirection of `from` to `to`.
// The script in `script_file`, when given, runs in every app page before the
// page's own scripts; the file is read again for each page, so a test may change it.
GVariant* redirect_init_data(const vault::Key& key, const std::string& from, const std::string& to,
                             const std::string& script_file = {});

}  // namespace fwtest
