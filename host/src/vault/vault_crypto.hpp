#pragma once
// Sealing of the secrets the user interface persists: authenticated
// encryption with the store and field as associated data, so a sealed value
// only opens under the context it was sealed for.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vault {

inline constexpr std::size_t key_size = 32;
using Key = std::array<unsigned char, key_size>;

// Prefix of the stored form: "pv1:" + base64url(nonce || ciphertext || tag).
inline constexpr std::string_view sealed_prefix = "pv1:";

// Fresh random key (libsodium's generator).
Key generate_key();

std::string seal(const Key& key, std::string_view context, std::string_view text);

// Null for anything that is not a value sealed with this key and context:
// other prefixes (including legacy clear text), bad encoding, tampering.
std::optional<std::string> open(const Key& key, std::string_view context, std::string_view stored);

}  // namespace vault
