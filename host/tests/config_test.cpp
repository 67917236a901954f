/*
 * Compares the built app context and configuration with fixed values, so a change to the product's
 * identity, main window or updater has to be made here too. One test reads the whole context, the
 * other just the updater's plugin settings.
 */
#include <gtest/gtest.h>

#include "app/build_settings.hpp"
#include "app/context.hpp"

namespace {

TEST(Config, ProductAndMainWindow) {
  fw::Context ctx = app::make_app_context();
  const auto& c = ctx.config;
  EXPECT_EQ(c.product_name, "Divudud Erodaz");
  EXPECT_EQ(c.version, "1.5.2");
  EXPECT_EQ(c.identifier, "com.vavediv.trader");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Divudud Erodaz");
  EXPECT_EQ(w.width, 1920);
  EXPECT_EQ(w.height, 1080);
  // The minimum size is optional; stopping here keeps the next line from reading an unset value.
  ASSERT_TRUE(w.min_size);
  EXPECT_EQ(*w.min_size, std::make_pair(1280.0, 720.0));
  EXPECT_FALSE(w.center);
  EXPECT_EQ(ctx.package.package_name, "divudud-erodaz");
  EXPECT_EQ(ctx.package.description, "Professional Trading Platform");
  EXPECT_FALSE(ctx.icon_png.empty());
}

TEST(Config, UpdaterSettings) {
  fw::Config c = app::make_config();
  const auto& u = c.plugins.at("updater");
  ASSERT_EQ(u.at("endpoints").size(), 1u);
  // Built from the same compile-time server address as the app, so the test holds for whichever
  // address the build names.
  EXPECT_EQ(u.at("endpoints")[0], std::string(TRADER_ACCOUNT_SERVER_URL) +
                                      "/api/version/slzhzdc-xkxxku-nzvi/latest.json");
  EXPECT_EQ(u.at("windows").at("installMode"), "passive");
  EXPECT_EQ(u.at("pubkey"), TRADER_UPDATER_PUBKEY);
}

}  // namespace
