/*
 * Gives pages a Notification class and sends what they post to the desktop's notification service
 * over the session bus. A "notify" command runs in three steps: notify() collects the texts, a
 * first callback receives the bus connection and sends the D-Bus call, and a second one answers
 * the page when the reply or an error arrives. The responder is handed along these steps as a heap
 * pointer, and whichever callback answers also deletes it.
 */
#include <gio/gio.h>

#include "fw/app.hpp"
#include "plugins/plugins.hpp"

namespace plugins {

namespace {

// Pages read Notification.permission without waiting, so the script caches it: it is 'default'
// until the query made at load is answered, and requestPermission updates it later. The
// constructor cannot return a promise, so it drops a failed send, while
// api.notification.sendNotification passes the failure on to the page.
constexpr const char* kScript = R"JS(
var permission = 'default';
function Notification(title, options) {
  if (!(this instanceof Notification)) throw new TypeError("Failed to construct 'Notification': Please use the 'new' operator.");
  var o = assign({}, options && typeof options === 'object' ? options : {}, { title: String(title) });
  this.title = o.title;
  this.body = o.body === undefined ? '' : String(o.body);
  this.icon = o.icon === undefined ? '' : String(o.icon);
  this.tag = o.tag === undefined ? '' : String(o.tag);
  this.data = o.data === undefined ? null : o.data;
  this.onclick = null; this.onclose = null; this.onerror = null; this.onshow = null;
  invoke('plugin:notification|notify', { options: o }).catch(function () {});
}
Notification.prototype.close = function () {};
Notification.prototype.addEventListener = function () {};
Notification.prototype.removeEventListener = function () {};
define(Notification, 'permission', { get: function () { return permission; }, enumerable: true });
define(Notification, 'maxActions', { value: 0 });
Notification.requestPermission = function (callback) {
  return invoke('plugin:notification|request_permission').then(function (p) {
    permission = p;
    if (typeof callback === 'function') callback(p);
    return p;
  });
};
define(window, 'Notification', { value: Notification, writable: true, configurable: true, enumerable: false });
invoke('plugin:notification|is_permission_granted').then(function (granted) {
  if (granted === true) permission = 'granted';
  else if (granted === false) permission = 'denied';
}, function () {});
api.notification = {
  isPermissionGranted: function () { return invoke('plugin:notification|is_permission_granted'); },
  requestPermission: function () { return Notification.requestPermission(); },
  sendNotification: function (options) {
    var o = typeof options === 'string' ? { title: options } : options;
    return invoke('plugin:notification|notify', { options: o });
  }
};
)JS";

// A missing key and a value that is not a string both give an empty text, so a notification
// without a body is still sent.
std::string text_of(const fw::json& o, const char* key) {
  auto it = o.find(key);
  return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "a & b" becomes "a &amp; b", so a server that renders markup shows the text as written.
std::string markup_escaped(const std::string& text) {
  gchar* e = g_markup_escape_text(text.c_str(), -1);
  std::string out(e);
  g_free(e);
  return out;
}

// freedesktop notifications over the session bus, answered when the server replies.
void notify(fw::Invoke& call) {
  fw::json options;
  if (!fw::read_arg(call, "options", options)) return;
  if (!options.is_object()) return call.responder->reject("notification options must be an object");
  std::string app_name = call.app.config().product_name;
  // Notification servers render a markup subset in bodies; these texts come from outside.
  std::string title = text_of(options, "title"), body = markup_escaped(text_of(options, "body"));
  // GIO callbacks carry one raw pointer, so the shared_ptr itself is put on the heap to keep the
  // responder alive until the reply.
  auto* r = new std::shared_ptr<fw::Responder>(call.responder);
  g_bus_get(G_BUS_TYPE_SESSION, nullptr,
            +[](GObject*, GAsyncResult* res, gpointer data) {
              // This callback owns the pair. The responder pointer inside it is deleted here only
              // on failure; otherwise it passes to the second callback.
              auto* ctx = static_cast<std::pair<std::shared_ptr<fw::Responder>*, fw::json>*>(data);
              GError* err = nullptr;
              GDBusConnection* bus = g_bus_get_finish(res, &err);
              // No second callback follows in this case, so the error, the responder pointer and
              // the pair are all released here.
              if (!bus) {
                (*ctx->first)->reject(std::string("notifications are not available: ") + err->message);
                g_error_free(err);
                delete ctx->first;
                delete ctx;
                return;
              }
              const fw::json& o = ctx->second;
              GVariantBuilder actions, hints;
              // Both arrays stay empty. An empty array has no element to take its type from, so
              // the builders are told it.
              g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
              g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
              // The arguments follow the order of the service's Notify method: 0 asks for a new
              // notification instead of replacing one, and -1 leaves the display time to the
              // server. The call itself waits at most 10000 milliseconds for the reply, then fails
              // and rejects the promise.
              g_dbus_connection_call(
                  bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications", "Notify",
                  g_variant_new("(susssasa{sv}i)", text_of(o, "app").c_str(), 0u, "",
                                text_of(o, "title").c_str(), text_of(o, "body").c_str(), &actions,
                                &hints, -1),
                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                  +[](GObject* src, GAsyncResult* res2, gpointer d) {
                    auto* resp = static_cast<std::shared_ptr<fw::Responder>*>(d);
                    GError* e = nullptr;
                    // Exactly one of `v` and `e` is set, so each branch frees only its own.
                    GVariant* v = g_dbus_connection_call_finish(G_DBUS_CONNECTION(src), res2, &e);
                    if (v) {
                      (*resp)->resolve(nullptr);
                      g_variant_unref(v);
                    } else {
                      (*resp)->reject(std::string("notification failed: ") + e->message);
                      g_error_free(e);
                    }
                    // Runs on success and failure alike, since this callback is the last holder of
                    // the pointer.
                    delete resp;
                  },
                  ctx->first);
              // The pending call keeps its own reference to the connection, and the texts were
              // copied into the message, so both the connection and the pair can be released
              // before the reply.
              g_object_unref(bus);
              delete ctx;
            },
            new std::pair<std::shared_ptr<fw::Responder>*, fw::json>(
                r, fw::json{{"app", app_name}, {"title", title}, {"body", body}}));
}

class NotificationPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "notification"; }
  std::string page_script(fw::App&) const override { return kScript; }
  bool handle(fw::Invoke& call, std::string_view command) override {
    // The comma turns each void call into "handled"; for "notify" the answer comes later, from the
    // bus callbacks.
    if (command == "notify" || command == "show") return notify(call), true;
    // Permission is not asked for: this command answers with a boolean and the two below with the
    // string "granted", the forms the page script expects from each.
    if (command == "is_permission_granted") return call.responder->resolve(true), true;
    if (command == "request_permission" || command == "permission_state")
      return call.responder->resolve("granted"), true;
    return false;
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_notification() { return std::make_unique<NotificationPlugin>(); }

}  // namespace plugins
