/*
 * Builds what the framework is started with: window and updater settings, package data, embedded
 * resources, icon and access rights. make_app_context drives it, checking the build constants
 * before it assembles anything. Rights come as two capabilities, one for framework and plugin
 * commands and one for the host's own, which cover the same windows. Bad constants or a rejected
 * capability set are fatal, while a missing icon is tolerated.
 */
#include "app/context.hpp"

#include <regex>

#include <glib.h>

#include "app/build_settings.hpp"
#include "platform/fatal.hpp"

namespace app {

namespace {

// Keys by plugin; the framework's own groups count as plugins too.
const std::pair<const char*, std::vector<const char*>> kGranted[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
             "framework_version"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"exists", "mkdir", "open", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
            "read_text_file_lines_next", "write", "write_file", "scope-app-index", "scope-app-recursive"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                      "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                      "permission_state", "register_action_types", "register_listener", "remove_active",
                      "request_permission", "show"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools", "webview_position",
                 "webview_size"}},
    {"window", {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                "outer_position", "outer_size", "primary_monitor", "scale_factor", "set_focus", "theme",
                "title"}},
};

}  // namespace

// Expands the table into one permission per command, so "ask" under "dialog" becomes
// "plugin:dialog|ask". A command left out of the table gets no permission here.
fw::Capability make_grant() {
  fw::Capability c;
  c.identifier = "default";
  // These patterns also limit create_window, which refuses labels the capability set does not
  // name: "modal_1" fits, "chart" does not.
  c.windows = {"main", "modal_*", "window_*"};
  c.local_only = true;
  for (const auto& [plugin, commands] : kGranted)
    for (const char* cmd : commands) c.permissions.insert(std::string("plugin:") + plugin + "|" + cmd);
  return c;
}

// The host's own commands go by their bare names, without a plugin prefix. The names must match
// those command_dispatcher compares, so a new command needs both a handler and an entry here.
fw::Capability make_app_commands_grant() {
  fw::Capability c;
  c.identifier = "app-commands";
  // Taken from the other grant so that the two window lists cannot drift apart.
  c.windows = make_grant().windows;
  c.local_only = true;
  c.permissions = {"create_window", "close_window", "focus_window", "get_device_info", "get_hardware_info",
                   "open_download_folder"};
  return c;
}

fw::Config make_config() {
  fw::Config c;
  c.product_name = kProductName;
  c.version = kVersion;
  c.identifier = kIdentifier;
  fw::WindowConfig main;
  // The dispatcher compares against this exact label when it lets one window close or focus
  // another, so renaming it here alone would take that right away.
  main.label = "main";
  main.url = "index.html";
  main.title = kProductName;
  main.width = 1920;
  main.height = 1080;
  main.min_size = {1280, 720};
  main.center = false;
  c.windows.push_back(main);
  c.hardware_acceleration = TRADER_HARDWARE_ACCELERATION;
  // nlohmann::json turns a list of pairs that start with a string into an object, while the
  // one-item list under endpoints stays an array. The server address and update path are joined as
  // they are, with no slash added between them.
  c.plugins["updater"] = {
      {"endpoints", {std::string(TRADER_ACCOUNT_SERVER_URL) + kUpdatePath}},
      {"pubkey", TRADER_UPDATER_PUBKEY},
      {"windows", {{"installMode", "passive"}}},
  };
  return c;
}

fw::Context make_app_context() {
  // Malformed build constants end the process here, before any window exists.
  GUri* dev = g_uri_parse(TRADER_DEV_URL, G_URI_FLAGS_NONE, nullptr);
  // Parsing serves only as a check, and the result is freed right after. The message relies on the
  // macro being a string literal, as the compiler joins the two texts.
  if (!dev) platform::fatal("malformed development address: " TRADER_DEV_URL);
  g_uri_unref(dev);
  // Exactly three numbers without leading zeros or suffix: "1.20.3" passes, "1.02.3" and
  // "1.2.3-beta" do not.
  static const std::regex semver(R"(^(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)$)");
  if (!std::regex_match(kVersion, semver)) platform::fatal(std::string("malformed version: ") + kVersion);

  fw::Context ctx;
  ctx.config = make_config();
  ctx.package = {kProductName, kVersion, std::string("Radazez Uvov <") + TRADER_AUTHOR_EMAIL + ">",
                 "Professional Trading Platform", "divudud-erodaz"};
  // The context keeps only a pointer, so the table must live as long as the context does.
  ctx.resources = &resource_table();
  // The icon is optional. It is unpacked into a local buffer first, so a failed decompression
  // leaves icon_png untouched and start-up goes on.
  if (const fw::Resource* icon = icon_table().find("/32x32.png")) {
    std::vector<std::uint8_t> png;
    if (fw::brotli_decompress(icon->data, icon->size, png)) ctx.icon_png = std::move(png);
  }
  try {
    // An exception from building the access list ends the process with its message, so the program
    // never runs with rights that were only partly set up.
    ctx.acl = fw::Acl({make_grant(), make_app_commands_grant()});
  } catch (const std::exception& e) {
    platform::fatal(e.what());
  }
  return ctx;
}

}  // namespace app
