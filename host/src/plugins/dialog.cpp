/*
 * Shows GTK message and save dialogs for page commands and answers each command from the dialog's
 * response signal. DialogPlugin::handle picks the dialog and returns once it is shown, so the
 * responder is kept alive by a heap object that belongs to the signal connection. A path chosen in
 * the save dialog is recorded in SaveGrants before the page learns it, and the fs plugin takes
 * that grant when it writes. The page script sends window.alert and window.confirm through the
 * same commands.
 */
#include <gtk/gtk.h>

#include "fw/app.hpp"
#include "plugins/plugins.hpp"

namespace plugins {

void SaveGrants::add(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  paths_.insert(path);
}

// Lookup and removal happen under one lock, so when two calls race for one grant only one of them
// gets true.
bool SaveGrants::take(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  auto it = paths_.find(path);
  if (it == paths_.end()) return false;
  paths_.erase(it);
  return true;
}

namespace {

// The message is assigned after the options, so a "message" field in the options cannot replace
// the first argument. A plain string as options is taken as the title. window.alert returns at
// once and drops errors; window.confirm hands back the promise of the answer.
constexpr const char* kScript = R"JS(
function opts(o) { return typeof o === 'string' ? { title: o } : (o && typeof o === 'object' ? o : {}); }
function text(m) { return m === undefined ? '' : String(m); }
api.dialog = {
  message: function (message, options) { return invoke('plugin:dialog|message', assign({}, opts(options), { message: text(message) })); },
  ask: function (message, options) { return invoke('plugin:dialog|ask', assign({}, opts(options), { message: text(message) })); },
  confirm: function (message, options) { return invoke('plugin:dialog|confirm', assign({}, opts(options), { message: text(message) })); },
  save: function (options) { return invoke('plugin:dialog|save', assign({}, opts(options))); }
};
var message = api.dialog.message, confirm = api.dialog.confirm;
window.alert = function alert(m) { message(m).catch(function () {}); };
window.confirm = function confirm_(m) { return confirm(m); };
)JS";

// Null when no window has the caller's label any more; GTK then shows the dialog without a parent.
GtkWindow* parent_of(fw::Invoke& call) {
  fw::Window* w = call.app.find_window(call.label);
  return w ? w->gtk_window() : nullptr;
}

// A missing key and a value that is not a string both give an empty text, which the callers read
// as "use the default".
std::string opt_string(const fw::json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// `question` adds a second button and makes the answer a boolean. `yes_no` changes only the
// default labels: "ask" shows _No and _Yes, "confirm" shows _Cancel and _OK, and labels given by
// the page replace either.
void message_dialog(fw::Invoke& call, bool question, bool yes_no) {
  std::string message;
  if (!fw::read_arg(call, "message", message)) return;
  std::string title = opt_string(call.args, "title");
  // The text goes in through "%s" so that a percent sign in the page's message is not read as a
  // format directive.
  GtkWidget* d = gtk_message_dialog_new(parent_of(call), GTK_DIALOG_MODAL,
                                        question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                        GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(d), title.empty() ? call.app.config().product_name.c_str() : title.c_str());
  std::string ok = opt_string(call.args, "okButtonLabel");
  std::string cancel = opt_string(call.args, "cancelButtonLabel");
  if (question) {
    gtk_dialog_add_button(GTK_DIALOG(d), cancel.empty() ? (yes_no ? "_No" : "_Cancel") : cancel.c_str(),
                          GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(d), ok.empty() ? (yes_no ? "_Yes" : "_OK") : ok.c_str(), GTK_RESPONSE_OK);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(d), ok.empty() ? "_OK" : ok.c_str(), GTK_RESPONSE_OK);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
  // The user answers after this function has returned, so the handler needs its own shared_ptr.
  // The connection's destroy callback below deletes it.
  auto* responder = new std::shared_ptr<fw::Responder>(call.responder);
  auto* is_question = new bool(question);
  // The handler is a plain function without captures, so the flag travels on the dialog itself and
  // is freed with it.
  g_object_set_data_full(G_OBJECT(d), "question", is_question, [](gpointer p) { delete static_cast<bool*>(p); });
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                          auto* r = static_cast<std::shared_ptr<fw::Responder>*>(data);
                          bool q = *static_cast<bool*>(g_object_get_data(G_OBJECT(dlg), "question"));
                          // Closing the window or pressing Escape arrives as another response code
                          // and so resolves to false. A plain message resolves to null however it
                          // is closed.
                          if (q) (*r)->resolve(response == GTK_RESPONSE_OK);
                          else (*r)->resolve(nullptr);
                          // Destroying the dialog also releases the flag and the connection's
                          // data, so it comes after their last use.
                          gtk_widget_destroy(GTK_WIDGET(dlg));
                        }),
                        responder,
                        [](gpointer p, GClosure*) { delete static_cast<std::shared_ptr<fw::Responder>*>(p); },
                        GConnectFlags(0));
  gtk_widget_show_all(d);
}

void save_dialog(fw::Invoke& call, std::shared_ptr<SaveGrants> grants) {
  std::string title = opt_string(call.args, "title");
  GtkWidget* d = gtk_file_chooser_dialog_new(title.empty() ? "Save" : title.c_str(), parent_of(call),
                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
                                             "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(d), TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(d), TRUE);
  std::string def = opt_string(call.args, "defaultPath");
  if (!def.empty()) {
    // "/tmp/report.csv" opens /tmp and puts "report.csv" in the name field. A relative path fills
    // in only its last component and leaves the folder to GTK.
    if (g_path_is_absolute(def.c_str())) gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(d), def.c_str());
    gchar* base = g_path_get_basename(def.c_str());
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), base);
    g_free(base);
  }
  if (auto f = call.args.find("filters"); f != call.args.end() && f->is_array()) {
    for (const auto& filter : *f) {
      // Entries that are not objects are skipped, as are extensions that are not strings. The
      // extension "csv" becomes the pattern "*.csv".
      if (!filter.is_object()) continue;
      GtkFileFilter* ff = gtk_file_filter_new();
      gtk_file_filter_set_name(ff, filter.value("name", std::string("Files")).c_str());
      for (const auto& ext : filter.value("extensions", fw::json::array()))
        if (ext.is_string()) gtk_file_filter_add_pattern(ff, ("*." + ext.get<std::string>()).c_str());
      // The chooser takes over the new filter's floating reference, so there is nothing to unref
      // here.
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(d), ff);
    }
  }
  // What the response handler needs once the call is over; freed together with the signal
  // connection.
  struct Ctx {
    std::shared_ptr<fw::Responder> r;
    std::shared_ptr<SaveGrants> g;
  };
  g_signal_connect_data(d, "response", G_CALLBACK(+[](GtkDialog* dlg, gint response, gpointer data) {
                          auto* c = static_cast<Ctx*>(data);
                          if (response == GTK_RESPONSE_ACCEPT) {
                            gchar* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dlg));
                            if (path) {
                              // The grant must exist before the page gets the path, because the
                              // page may ask for the write as soon as the promise resolves.
                              c->g->add(path);
                              c->r->resolve(std::string(path));
                              g_free(path);
                            } else {
                              // An accepted choice without a local file name is answered like a
                              // cancel, and no grant is made.
                              c->r->resolve(nullptr);
                            }
                          } else {
                            c->r->resolve(nullptr);
                          }
                          gtk_widget_destroy(GTK_WIDGET(dlg));
                        }),
                        new Ctx{call.responder, std::move(grants)},
                        [](gpointer p, GClosure*) { delete static_cast<Ctx*>(p); }, GConnectFlags(0));
  gtk_widget_show_all(d);
}

class DialogPlugin final : public fw::Plugin {
 public:
  explicit DialogPlugin(std::shared_ptr<SaveGrants> g) : grants_(std::move(g)) {}
  std::string name() const override { return "dialog"; }
  std::string page_script(fw::App&) const override { return kScript; }
  bool handle(fw::Invoke& call, std::string_view command) override {
    // The dialog functions return void; the comma turns each call into "handled". A true result
    // means the command was recognised, not that it has been answered.
    if (command == "message") return message_dialog(call, false, false), true;
    if (command == "confirm") return message_dialog(call, true, false), true;
    if (command == "ask") return message_dialog(call, true, true), true;
    if (command == "save") return save_dialog(call, grants_), true;
    return false;
  }

 private:
  std::shared_ptr<SaveGrants> grants_;
};

}  // namespace

// Pass the same object to make_fs: a path chosen here is refused there if the two plugins hold
// different grants.
std::unique_ptr<fw::Plugin> make_dialog(std::shared_ptr<SaveGrants> grants) {
  return std::make_unique<DialogPlugin>(std::move(grants));
}

}  // namespace plugins
