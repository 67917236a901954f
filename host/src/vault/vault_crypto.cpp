/*
 * Seals text with XChaCha20-Poly1305 into a printable string and opens it again. seal builds
 * nonce, ciphertext and tag in one buffer and encodes it behind the prefix; open undoes these
 * steps in reverse and gives nullopt at the first one that fails. The context is authenticated but
 * not stored, so the caller must supply the same one again.
 */
#include "vault/vault_crypto.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace vault {
namespace {

constexpr auto nonce_size = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr auto tag_size = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr int b64_variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// sodium_init may be called repeatedly; it returns 1 once the library is ready, and only a
// negative result is a failure.
void ensure_sodium() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Key generate_key() {
  ensure_sodium();
  Key key;
  crypto_aead_xchacha20poly1305_ietf_keygen(key.data());
  return key;
}

std::string seal(const Key& key, std::string_view context, std::string_view text) {
  ensure_sodium();
  // Five bytes of text need 24 + 5 + 16 = 45 bytes here, which become 60 base64 characters, or 64
  // with the prefix.
  std::vector<unsigned char> box(nonce_size + text.size() + tag_size);
  // The nonce must differ for every message under one key, so sealing the same text twice gives
  // different results.
  randombytes_buf(box.data(), nonce_size);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(box.data() + nonce_size, &written, bytes(text), text.size(),
                                             bytes(context), context.size(), nullptr, box.data(),
                                             key.data());
  std::string out(sealed_prefix);
  const std::size_t head = out.size();
  out.resize(head + sodium_base64_ENCODED_LEN(box.size(), b64_variant));
  sodium_bin2base64(out.data() + head, out.size() - head, box.data(), box.size(), b64_variant);
  out.resize(out.find('\0', head));  // drop the terminator sodium writes
  return out;
}

std::optional<std::string> open(const Key& key, std::string_view context, std::string_view stored) {
  if (!stored.starts_with(sealed_prefix)) return std::nullopt;
  ensure_sodium();
  const std::string_view encoded = stored.substr(sealed_prefix.size());
  std::vector<unsigned char> box(encoded.size() * 3 / 4 + 1);
  std::size_t box_len = 0;
  const char* end = nullptr;
  // Decoding stops at the first invalid character and reports where through end, so trailing junk
  // is caught by comparing end with the end of the input. Anything shorter than 40 bytes cannot
  // hold a nonce and a tag.
  if (sodium_base642bin(box.data(), box.size(), encoded.data(), encoded.size(), nullptr, &box_len, &end,
                        b64_variant) != 0 ||
      end != encoded.data() + encoded.size() || box_len < nonce_size + tag_size)
    return std::nullopt;
  std::string text(box_len - nonce_size - tag_size, '\0');
  unsigned long long text_len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(text.data()), &text_len,
                                                 nullptr, box.data() + nonce_size, box_len - nonce_size,
                                                 bytes(context), context.size(), box.data(), key.data()) != 0)
    return std::nullopt;
  text.resize(text_len);
  return text;
}

}  // namespace vault
