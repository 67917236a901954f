/*
 * Prepares the two inputs for running a test web extension beside the product's: a folder with
 * both, and start-up data with test entries added. Each starts from a copy of the product's side.
 */
#include "redirect_ext.hpp"

#include <filesystem>

#include "vault/init_data.hpp"

namespace fwtest {

std::string redirect_extension_folder(const std::string& parent, const std::string& product_dir,
                                      const std::string& redirect_ext) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(parent) / "webext";
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(product_dir))
    if (e.is_regular_file()) fs::copy_file(e.path(), dir / e.path().filename(), fs::copy_options::overwrite_existing);
  // Copied last and with overwriting, so it replaces a product file of the same name.
  fs::copy_file(redirect_ext, dir / fs::path(redirect_ext).filename(), fs::copy_options::overwrite_existing);
  return dir;
}

GVariant* redirect_init_data(const vault::Key& key, const std::string& from, const std::string& to,
                             const std::string& script_file) {
  GVariant* product = g_variant_ref_sink(vault::make_extension_init_data(key));
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  GVariantIter it;
  const char* name = nullptr;
  GVariant* value = nullptr;
  g_variant_iter_init(&it, product);
  // "&s" only lends the name, so it is not freed, while "v" hands out a new reference for each
  // entry, dropped once the builder has taken its own.
  while (g_variant_iter_next(&it, "{&sv}", &name, &value)) {
    g_variant_builder_add(&b, "{sv}", name, value);
    g_variant_unref(value);
  }
  g_variant_unref(product);
  g_variant_builder_add(&b, "{sv}", "test-redirect-from", g_variant_new_string(from.c_str()));
  g_variant_builder_add(&b, "{sv}", "test-redirect-to", g_variant_new_string(to.c_str()));
  if (!script_file.empty())
    g_variant_builder_add(&b, "{sv}", "test-init-script-file", g_variant_new_string(script_file.c_str()));
  // The result is a floating reference, which the caller has to sink or pass to a call that does.
  return g_variant_builder_end(&b);
}

}  // namespace fwtest
