/*
 * Reads minisign public keys and signature files and checks them with libsodium. A signature file
 * carries two signatures: one over the data, and a global one over the first signature plus the
 * trusted comment. verify_signature() checks both, while signed_comment() checks only the second
 * and so needs no data. Both go through parse_signature() and comment_holds(), and each entry that
 * uses libsodium first makes sure it is initialised.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace update {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The trailing space belongs to the prefix, so what follows it is exactly the text that was
// signed.
constexpr std::string_view kTrusted = "trusted comment: ";

// Returns views into text, without line ends of either kind. Blank lines at the end are dropped,
// but those in between stay and make the callers' line counts fail.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

bool sodium_ready() {
  // The static runs sodium_init() once, even with several threads. It returns 1 when the library
  // was already initialised, hence the test for >= 0.
  static const bool ok = sodium_init() >= 0;
  return ok;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return std::nullopt;
  // Three bytes for each four characters, and three to spare for a remainder: 56 characters get
  // room for 45 bytes, of which a public key fills 42.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  const char* end = nullptr;
  // Decoding can stop at a foreign character and still return 0, so `end` must have reached the
  // end of the text. No characters are ignored; even a trailing newline is refused.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::optional<PublicKey> parse_public_key(std::string_view text, std::string* error) {
  auto lines = lines_of(text);
  // The comment line is optional: the key line alone is accepted too.
  if (lines.size() == 2 && lines[0].starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return fail(error, "a public key is a comment line and a key line"), std::nullopt;
  auto raw = decode_base64(lines[0]);
  if (!raw || raw->size() != 42) return fail(error, "the public key is not valid base64 of 42 bytes"), std::nullopt;
  if (raw->compare(0, 2, "Ed") != 0) return fail(error, "the public key is not an Ed25519 key"), std::nullopt;
  PublicKey k;
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which puts the id
  // at offset 2 and the key at 10.
  std::memcpy(k.id.data(), raw->data() + 2, k.id.size());
  std::memcpy(k.key.data(), raw->data() + 10, k.key.size());
  return k;
}

namespace {

// A signature file taken apart, its key id checked.
struct SignatureFile {
  std::string sig;     // algorithm, key id, signature
  std::string global;  // the signature of signature + comment
  // A view into the caller's signature text, which must outlive this struct; signed_comment()
  // therefore returns a copy.
  std::string_view comment;
  // Skips 2 bytes of algorithm and 8 of key id; the 64 left of the 74 are the signature.
  const unsigned char* sig_bytes() const { return reinterpret_cast<const unsigned char*>(sig.data() + 10); }
};

std::optional<SignatureFile> parse_signature(std::string_view signature, const PublicKey& key,
                                             std::string* error) {
  auto lines = lines_of(signature);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail(error, "the signature is not a minisign signature file"), std::nullopt;
  auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 74)
    return fail(error, "the signature line is not valid base64 of 74 bytes"), std::nullopt;
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES)
    return fail(error, "the trusted comment's signature is not valid base64 of 64 bytes"), std::nullopt;
  const std::string_view alg = std::string_view(*sig).substr(0, 2);
  if (alg != "Ed" && alg != "ED") return fail(error, "the signature algorithm is unknown"), std::nullopt;
  // The id only picks out a mismatched key with a clearer message. It proves nothing by itself;
  // the signature checks do.
  if (std::memcmp(sig->data() + 2, key.id.data(), key.id.size()) != 0)
    return fail(error, "the signature was made with another key"), std::nullopt;
  return SignatureFile{std::move(*sig), std::move(*global), lines[2].substr(kTrusted.size())};
}

bool comment_holds(const SignatureFile& f, const PublicKey& key, std::string* error) {
  // The global signature covers the 64 raw signature bytes followed by the comment, so a comment
  // cannot be moved to another package's signature.
  std::string signed_comment(reinterpret_cast<const char*>(f.sig_bytes()), crypto_sign_BYTES);
  signed_comment.append(f.comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(f.global.data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.key.data()) != 0)
    return fail(error, "the trusted comment was changed after signing");
  return true;
}

}  // namespace

bool verify_signature(std::string_view data, std::string_view signature, const PublicKey& key,
                      std::string* error) {
  if (!sodium_ready()) return fail(error, "the crypto library did not start");
  auto f = parse_signature(signature, key, error);
  if (!f) return false;
  // "ED" signs the BLAKE2b-512 digest of the data, "Ed" the data itself.
  unsigned char digest[crypto_generichash_BYTES_MAX];
  const unsigned char* message = reinterpret_cast<const unsigned char*>(data.data());
  unsigned long long message_len = data.size();
  // One letter is enough, since parse_signature() lets only "Ed" and "ED" through.
  if (f->sig[1] == 'D') {
    crypto_generichash(digest, sizeof digest, message, message_len, nullptr, 0);
    message = digest;
    message_len = sizeof digest;
  }
  if (crypto_sign_verify_detached(f->sig_bytes(), message, message_len, key.key.data()) != 0)
    return fail(error, "the signature does not match the data");
  return comment_holds(*f, key, error);
}

// Shows that the comment belongs to this signature and key, but says nothing about the package,
// which needs verify_signature().
std::optional<std::string> signed_comment(std::string_view signature, const PublicKey& key, std::string* error) {
  if (!sodium_ready()) return fail(error, "the crypto library did not start"), std::nullopt;
  auto f = parse_signature(signature, key, error);
  if (!f || !comment_holds(*f, key, error)) return std::nullopt;
  return std::string(f->comment);
}

}  // namespace update
