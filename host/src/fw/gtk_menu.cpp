/*
 * Turns the menu model into GTK widgets and carries out the predefined items. build_menu_bar gives
 * each item other than a separator a heap-held function; activating the item queues a copy through
 * post_main. Custom items then reach App::menu_clicked with their id, while predefined ones find
 * the window by label and go to run_predefined. Ids and labels are copied into the closures, but
 * App is held by raw pointer and has to outlive the bar and the queued calls.
 */
#include "fw/gtk_menu.hpp"

#include <functional>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "fw/app.hpp"
#include "fw/main_thread.hpp"
#include "fw/menu.hpp"

namespace fw {

namespace {

void editing(Window* w, const char* command) {
  webkit_web_view_execute_editing_command(w->web_view(), command);
}

void run_predefined(App& app, Window* win, Predefined p) {
  GtkWindow* gw = win->gtk_window();
  switch (p) {
    case Predefined::About: {
      GtkWidget* d = gtk_about_dialog_new();
      gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(d), app.config().product_name.c_str());
      gtk_window_set_transient_for(GTK_WINDOW(d), gw);
      // gtk_dialog_run blocks in a nested main loop until the dialog gets a response and does not
      // destroy it, hence the explicit destroy.
      gtk_dialog_run(GTK_DIALOG(d));
      gtk_widget_destroy(d);
      break;
    }
    // There is no dock to bring hidden windows back, so hiding minimises.
    case Predefined::Hide: gtk_window_iconify(gw); break;
    case Predefined::HideOthers:
      for (Window* o : app.windows())
        if (o != win) gtk_window_iconify(o->gtk_window());
      break;
    case Predefined::ShowAll:
      for (Window* o : app.windows()) {
        gtk_window_deiconify(o->gtk_window());
        gtk_window_present(o->gtk_window());
      }
      break;
    case Predefined::Quit: app.exit(0); break;
    case Predefined::CloseWindow: win->close(); break;
    case Predefined::Undo: editing(win, WEBKIT_EDITING_COMMAND_UNDO); break;
    case Predefined::Redo: editing(win, WEBKIT_EDITING_COMMAND_REDO); break;
    case Predefined::Cut: editing(win, WEBKIT_EDITING_COMMAND_CUT); break;
    case Predefined::Copy: editing(win, WEBKIT_EDITING_COMMAND_COPY); break;
    case Predefined::Paste: editing(win, WEBKIT_EDITING_COMMAND_PASTE); break;
    case Predefined::SelectAll: editing(win, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
    case Predefined::Fullscreen: {
      // The toggle reads the live GDK state, so it also follows full screen set by the window
      // manager. Without a GdkWindow the window counts as not full screen.
      GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
      if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(gw);
      else gtk_window_fullscreen(gw);
      break;
    }
    case Predefined::Minimize: gtk_window_iconify(gw); break;
    case Predefined::Maximize:
      if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
      else gtk_window_maximize(gw);
      break;
  }
}

}  // namespace

std::string predefined_label(Predefined p) {
  switch (p) {
    case Predefined::About: return "_About";
    case Predefined::Hide: return "_Hide";
    case Predefined::HideOthers: return "Hide Others";
    case Predefined::ShowAll: return "Show All";
    case Predefined::Quit: return "_Quit";
    case Predefined::CloseWindow: return "_Close Window";
    case Predefined::Undo: return "_Undo";
    case Predefined::Redo: return "_Redo";
    case Predefined::Cut: return "Cu_t";
    case Predefined::Copy: return "_Copy";
    case Predefined::Paste: return "_Paste";
    case Predefined::SelectAll: return "Select _All";
    case Predefined::Fullscreen: return "Toggle Full Screen";
    case Predefined::Minimize: return "_Minimize";
    case Predefined::Maximize: return "Ma_ximize";
  }
  return {};
}

GtkWidget* build_menu_bar(App& app, const Menu& model, const std::string& window_label) {
  App* a = &app;
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& sub : model.submenus) {
    GtkWidget* top = gtk_menu_item_new_with_mnemonic(sub.title.c_str());
    GtkWidget* menu = gtk_menu_new();
    for (const auto& item : sub.items) {
      if (item.kind == MenuItem::Kind::Separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
        continue;
      }
      // A predefined item without text takes its standard label. Predefined labels are parsed for
      // mnemonics, so "Cu_t" shows as Cut with the t underlined, while a custom "a_b" keeps its
      // underscore.
      std::string label = item.text.empty() ? predefined_label(item.predefined) : item.text;
      GtkWidget* mi = item.kind == MenuItem::Kind::Custom ? gtk_menu_item_new_with_label(label.c_str())
                                                          : gtk_menu_item_new_with_mnemonic(label.c_str());
      gtk_widget_set_sensitive(mi, item.enabled);
      // The signal connection owns this box: GLib runs the deleter passed below when the handler
      // is removed along with its item.
      auto* boxed = new std::function<void()>();
      if (item.kind == MenuItem::Kind::Custom) {
        std::string id = item.id;
        *boxed = [a, id] { a->menu_clicked(id); };
      } else {
        Predefined p = item.predefined;
        *boxed = [a, window_label, p] {
          // The lookup happens when the queued call runs, so a window closed after the click makes
          // this do nothing instead of using a dead pointer.
          if (Window* win = a->find_window(window_label)) run_predefined(*a, win, p);
        };
      }
      g_signal_connect_data(mi, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                              // Run after the menu has closed.
                              auto fn = *static_cast<std::function<void()>*>(d);
                              // A copy is queued because destroying the item frees the boxed
                              // original, possibly before the call runs.
                              post_main(std::move(fn));
                            }),
                            boxed, [](gpointer d, GClosure*) { delete static_cast<std::function<void()>*>(d); },
                            GConnectFlags(0));
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  }
  // The bar is returned with a floating reference, which the container it is added to takes over.
  return bar;
}

}  // namespace fw
