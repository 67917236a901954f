/*
 * Describes the menu bar as plain data and routes clicks on its custom items. build_menu feeds the
 * configured names to menu_model, whose custom ids come back through handle_menu_event. There a
 * help id opens a web page, and another id becomes an event for the app's windows. The ids in
 * menu_model and help_url must therefore stay the same strings.
 */
#include "app/menu.hpp"

#include "app/build_settings.hpp"
#include "platform/open_url.hpp"

namespace app {

using fw::MenuItem;
using fw::Predefined;

fw::Menu menu_model(const std::string& product_name, const std::string& identifier) {
  const std::string product = product_name.empty() ? "Vavediv" : product_name;
  // Tools appears unless the identifier contains "control" anywhere: "com.vavediv.trader" gets the
  // submenu, an identifier such as "com.x.control" does not.
  const bool tools = identifier.find("control") == std::string::npos;
  fw::Menu m;
  m.submenus.push_back({product,
                        {MenuItem::item(Predefined::About, "About " + product), MenuItem::separator(),
                         MenuItem::item(Predefined::Hide), MenuItem::item(Predefined::HideOthers),
                         MenuItem::item(Predefined::ShowAll), MenuItem::separator(),
                         MenuItem::item(Predefined::Quit)}});
  m.submenus.push_back({"File", {MenuItem::item(Predefined::CloseWindow)}});
  m.submenus.push_back({"Edit",
                        {MenuItem::item(Predefined::Undo), MenuItem::item(Predefined::Redo),
                         MenuItem::separator(), MenuItem::item(Predefined::Cut),
                         MenuItem::item(Predefined::Copy), MenuItem::item(Predefined::Paste),
                         MenuItem::item(Predefined::SelectAll)}});
  m.submenus.push_back({"View", {MenuItem::item(Predefined::Fullscreen)}});
  if (tools) m.submenus.push_back({"Tools", {MenuItem::custom("webrequest-whitelist", "WebRequest Whitelist")}});
  m.submenus.push_back({"Window", {MenuItem::item(Predefined::Minimize), MenuItem::item(Predefined::Maximize)}});
  m.submenus.push_back({"Help",
                        {MenuItem::custom("help-website", "Website"), MenuItem::custom("help-support", "Support"),
                         MenuItem::separator(), MenuItem::custom("help-terms", "Policy & Terms")}});
  return m;
}

fw::Menu build_menu(fw::App& app) {
  return menu_model(app.config().product_name, app.config().identifier);
}

// For example "help-support" gives the site's base address plus "/contact". The nullopt for other
// ids is what lets handle_menu_event go on to the event.
std::optional<std::string> help_url(const std::string& id) {
  const std::string base = std::string("https://") + TRADER_MAKER_SITE_HOST;
  if (id == "help-website") return base;
  if (id == "help-support") return base + "/contact";
  if (id == "help-terms") return base + "/legal/terms";
  return std::nullopt;
}

std::optional<std::string> menu_event_name(const std::string& id) {
  // "webrequest-whitelist" becomes "menu:webrequest-whitelist"; an id with a blank in it, such as
  // "a b", gives nullopt and so no event.
  std::string name = "menu:" + id;
  if (!fw::valid_label(name)) return std::nullopt;
  return name;
}

void handle_menu_event(fw::App& app, const std::string& id) {
  // Help ids are tested first and return at once, so the pages never hear an event for them.
  if (auto url = help_url(id)) {
    platform::open_url(*url);
    return;
  }
  if (auto name = menu_event_name(id)) app.emit(*name, nullptr);
}

}  // namespace app
