// The application menu and its one listener.
#pragma once
#include <optional>
#include <string>

#include "fw/app.hpp"

namespace app {

// The menu bar for a product name (empty: "Vavediv") and identifier.
fw::Menu menu_model(const std::string& product_name, const std::string& identifier);
fw::Menu build_menu(fw::App& app);

// "https://<maker site>/..." for the three Help items; nullopt for any other id.
std::optional<std::string> help_url(const std::string& id);
// "menu:<id>" when every character is a letter, a digit, "-", "/", ":" or "_".
std::optional<std::string> menu_event_name(const std::string& id);

void handle_menu_event(fw::App& app, const std::string& id);

}  // namespace app
