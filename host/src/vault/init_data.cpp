/*
 * Packs the vault key into a GVariant dictionary as a byte array and reads it back; a wrong type,
 * a missing entry or a length other than key_size gives no key.
 */
#include "vault/init_data.hpp"

#include <cstring>

namespace vault {

GVariant* make_extension_init_data(const std::optional<Key>& key) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (key) {
    g_variant_builder_add(&builder, "{sv}", init_key_entry,
                          g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, key->data(), key->size(), 1));
  }
  return g_variant_builder_end(&builder);
}

std::optional<Key> key_from_extension_init_data(GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_VARDICT)) return std::nullopt;
  GVariant* bytes = g_variant_lookup_value(data, init_key_entry, G_VARIANT_TYPE_BYTESTRING);
  if (!bytes) return std::nullopt;
  gsize n = 0;
  const void* raw = g_variant_get_fixed_array(bytes, &n, 1);
  std::optional<Key> key;
  if (n == key_size) {
    key.emplace();
    std::memcpy(key->data(), raw, key_size);
  }
  // raw points into this variant, so the key is copied out before the reference is dropped.
  g_variant_unref(bytes);
  return key;
}

}  // namespace vault
