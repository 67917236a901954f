// The compiled-in application context.
#pragma once
#include <string>

#include "fw/app.hpp"

namespace app {

inline constexpr const char* kProductName = "Divudud Erodaz";
inline constexpr const char* kVersion = "1.5.2";
inline constexpr const char* kIdentifier = "com.vavediv.trader";
inline constexpr const char* kUpdatePath = "/api/version/slzhzdc-xkxxku-nzvi/latest.json";

fw::Config make_config();
fw::Capability make_grant();  // the plugin commands: windows main, modal_*, window_*
fw::Capability make_app_commands_grant();  // the app's own commands, for the same windows
fw::Context make_app_context();

// The resource table and icon compiled into the executable.
const fw::ResourceTable& resource_table();
const fw::ResourceTable& icon_table();

}  // namespace app
