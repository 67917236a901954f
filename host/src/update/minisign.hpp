// Verification of minisign signatures (Ed25519, plain or over a BLAKE2b-512 prehash).
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace update {

struct PublicKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> key{};
};

// The text of a public-key file (comment line, key line) or its key line alone.
std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error);

// Checks `signature` (the text of a signature file) over `data` with `key`, the trusted
// comment included. On failure returns false and says why in *error.
bool verify_signature(std::string_view data, std::string_view signature, const PublicKey& key,
                      std::string* error);

// The trusted comment of `signature` once `key` is shown to have signed it together with
// the signature (the data itself is not needed for this part).
std::optional<std::string> signed_comment(std::string_view signature, const PublicKey& key, std::string* error);

// Strict standard base64 (no whitespace); nullopt when malformed.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace update
