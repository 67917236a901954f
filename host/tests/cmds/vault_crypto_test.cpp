/*
 * Seals texts under a key and a context string and checks that they open again only when key,
 * context and sealed text are all unchanged. A refused text opens to no value, which the tests
 * check as false. The last test sends a key through the GVariant handed to a web extension and
 * reads it back, with data that holds no usable key giving nothing.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <string>

#include "vault/init_data.hpp"
#include "vault/vault_crypto.hpp"

namespace {

using vault::Key;

// The same fill gives the same key, so key_of(1) and key_of(2) are two known, different keys.
Key key_of(unsigned char fill) {
  Key k;
  k.fill(fill);
  return k;
}

const std::string auth_token = "@trader/auth:token";

TEST(VaultCrypto, RoundTripsTextsInTheStoredForm) {
  const Key key = vault::generate_key();
  // The text with a NUL inside needs its length of 3 spelled out, or the string would end after
  // "a".
  const std::string texts[] = {"", "s3cret", "contraseña ✓ 🔑", std::string("a\0b", 3), std::string(5000, 'x')};
  const std::regex stored_form("pv1:[A-Za-z0-9_-]+");
  for (const auto& text : texts) {
    const std::string sealed = vault::seal(key, auth_token, text);
    EXPECT_TRUE(std::regex_match(sealed, stored_form)) << sealed;
    // An empty text would be found at position 0 of any string, so that case looks for a byte the
    // stored form cannot hold.
    EXPECT_EQ(sealed.find(text.empty() ? "\x01" : text), std::string::npos);
    const auto opened = vault::open(key, auth_token, sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(*opened, text);
  }
}

TEST(VaultCrypto, SealingTwiceGivesDifferentTexts) {
  const Key key = vault::generate_key();
  EXPECT_NE(vault::seal(key, auth_token, "same"), vault::seal(key, auth_token, "same"));
}

TEST(VaultCrypto, OpensOnlyWithTheSameKeyAndContext) {
  const Key key = key_of(1);
  const std::string sealed = vault::seal(key, auth_token, "pw");
  EXPECT_FALSE(vault::open(key, "@trader/broker:activeBrokers.password", sealed));
  EXPECT_FALSE(vault::open(key, "", sealed));
  EXPECT_FALSE(vault::open(key_of(2), auth_token, sealed));
  // Opening with the right pair shows that the refusals above came from the changed argument and
  // not from a bad sealed text.
  EXPECT_TRUE(vault::open(key, auth_token, sealed));
}

TEST(VaultCrypto, RefusesAnythingButAnIntactSealedValue) {
  const Key key = key_of(3);
  const std::string sealed = vault::seal(key, auth_token, "hunter2");
  std::string last_flipped = sealed;
  last_flipped.back() = last_flipped.back() == 'A' ? 'B' : 'A';
  std::string first_flipped = sealed;
  // Index 4 is the first character after "pv1:", so the prefix stays valid and only the body
  // differs.
  first_flipped[4] = first_flipped[4] == 'A' ? 'B' : 'A';
  std::string middle_flipped = sealed;
  middle_flipped[sealed.size() / 2] = middle_flipped[sealed.size() / 2] == 'A' ? 'B' : 'A';
  const std::string cases[] = {
      "hunter2",                                  // legacy clear text
      "",                                         //
      "pv1:",                                     // no body
      "pv2:" + sealed.substr(4),                  // other version
      "PV1:" + sealed.substr(4),                  //
      sealed.substr(0, sealed.size() - 1),        // truncated
      sealed + "A",                               // trailing garbage
      sealed + "=",                               // padding is not part of the form
      "pv1:" + sealed.substr(4).insert(3, "+/"),  // standard base64 alphabet
      last_flipped, first_flipped, middle_flipped,
      "pv1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA",  // nonce and tag of nothing
  };
  for (const auto& c : cases) EXPECT_FALSE(vault::open(key, auth_token, c)) << c;
}

TEST(VaultInitData, CarriesTheKeyOrNothing) {
  const Key key = vault::generate_key();
  // Sinking a floating reference makes the test its owner, which the unref below balances.
  GVariant* data = g_variant_ref_sink(vault::make_extension_init_data(key));
  const auto back = vault::key_from_extension_init_data(data);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, key);
  g_variant_unref(data);

  GVariant* empty = g_variant_ref_sink(vault::make_extension_init_data(std::nullopt));
  EXPECT_FALSE(vault::key_from_extension_init_data(empty));
  g_variant_unref(empty);

  // A byte string whose length is not that of a key must be refused, not padded or cut.
  GVariant* short_key = g_variant_ref_sink(g_variant_new_parsed("{'vault-key': <b'0123456789'>}"));
  EXPECT_FALSE(vault::key_from_extension_init_data(short_key));
  g_variant_unref(short_key);

  GVariant* other_type = g_variant_ref_sink(g_variant_new_string("x"));
  EXPECT_FALSE(vault::key_from_extension_init_data(other_type));
  g_variant_unref(other_type);
  EXPECT_FALSE(vault::key_from_extension_init_data(nullptr));
}

}  // namespace
