/*
 * Builds the application for tests from the product's own builder and context, with the vault
 * installed before build() and the test site's table as resources, and exposes the built app's
 * invoke key.
 */
#include "fw_testing.hpp"

#include "app/context.hpp"
#include "app/run.hpp"
#include "vault/host_setup.hpp"

namespace fw {
struct AppAccess {
  static const std::string& key(const App& a) { return a.key_; }
};
}  // namespace fw

namespace fwtest {

const std::string& invoke_key(const fw::App& app) { return fw::AppAccess::key(app); }

std::unique_ptr<fw::App> make_app(fw::Context ctx, const std::string& data_dir) {
  fw::Builder b = app::make_builder();
  b.data_directory(data_dir);
  vault::install_vault(b, data_dir);
  return b.build(std::move(ctx));
}

fw::Context test_context() {
  fw::Context ctx = app::make_app_context();
  ctx.resources = &testsite::table();
  return ctx;
}

}  // namespace fwtest
