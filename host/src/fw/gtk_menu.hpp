// The menu model realised as a window's GTK menu bar (internal to the
// framework): custom items go to the app's menu listeners, predefined ones
// act on the window (editing, full screen, minimise, ...).
#pragma once
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace fw {

class App;
struct Menu;

// A new menu bar; every item acts after the menu has closed, on the window of
// `window_label` while it still exists.
GtkWidget* build_menu_bar(App& app, const Menu& menu, const std::string& window_label);

}  // namespace fw
