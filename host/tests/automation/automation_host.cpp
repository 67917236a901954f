// The product as the WebKitGTK browser tests drive it over WebDriver: the same
// start-up, resources, scheme and policies, with automation allowed, a website
// data folder of the test's, the UI's account-server requests sent to the test's
// trading server and the test's start-up script in every app page.
//   TRADER_TEST_DATA_DIR        website data and the extension folder (required)
//   TRADER_TEST_ACCOUNT_SERVER  base address of the test's trading server
//   TRADER_TEST_INIT_SCRIPT     file whose script runs before each app page's own (read for each page)
//   TRADER_TEST_SAVE_DIR        where a save dialog saves (default: no save dialog is answered)
// A driver cannot reach native dialogs, so this host answers them as the browser
// tests' browser does: a save dialog saves into TRADER_TEST_SAVE_DIR under the
// name it offers, a question is declined, a message is acknowledged.
#include <gtk/gtk.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/run.hpp"
#include "redirect_ext.hpp"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

gboolean answer_dialogs(gpointer data) {
  const std::string& save_dir = *static_cast<const std::string*>(data);
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (!gtk_widget_get_visible(w) || g_object_get_data(G_OBJECT(w), "answered")) continue;
    if (GTK_IS_FILE_CHOOSER_DIALOG(w) && !save_dir.empty()) {
      GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
      gchar* name = gtk_file_chooser_get_current_name(chooser);
      gtk_file_chooser_set_current_folder(chooser, save_dir.c_str());
      gtk_file_chooser_set_current_name(chooser, name && *name ? name : "download");
      g_free(name);
      g_object_set_data(G_OBJECT(w), "answered", GINT_TO_POINTER(1));
      // The file name takes effect once the chooser has read its folder.
      g_timeout_add(200, +[](gpointer d) -> gboolean {
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      }, w);
    } else if (GTK_IS_MESSAGE_DIALOG(w)) {
      g_object_set_data(G_OBJECT(w), "answered", GINT_TO_POINTER(1));
      GtkMessageType type = GTK_MESSAGE_INFO;
      g_object_get(w, "message-type", &type, nullptr);
      gtk_dialog_response(GTK_DIALOG(w), type == GTK_MESSAGE_QUESTION ? GTK_RESPONSE_CANCEL : GTK_RESPONSE_OK);
    }
  }
  g_list_free(all);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string data_dir = env("TRADER_TEST_DATA_DIR");
  if (data_dir.empty()) {
    std::cerr << "TRADER_TEST_DATA_DIR is not set\n";
    return 2;
  }
  return app::run(argc, argv, [&](fw::Builder& b, fw::Context&) {
    vault::Key key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 29 + 3);
    const std::string webext = fwtest::redirect_extension_folder(data_dir, TRADER_WEBEXT_DIR, TRADER_TEST_REDIRECT_EXT);
    b.web_extensions(webext, fwtest::redirect_init_data(key, fwtest::kBuiltAccountServer,
                                                        env("TRADER_TEST_ACCOUNT_SERVER") + "/",
                                                        env("TRADER_TEST_INIT_SCRIPT")));
    b.data_directory(data_dir + "/profile");
    // More windows the driver opens are labelled as the app's own windows are, so its grants reach them.
    b.automation(true, "window_driver_");
    static const std::string save_dir = env("TRADER_TEST_SAVE_DIR");
    g_timeout_add(100, answer_dialogs, const_cast<std::string*>(&save_dir));
  });
}
