/*
 * Answers page calls for application facts, global events and control of the calling window. The
 * plugins hold no state of their own: a call reads the App or finds its Window by the call's
 * label, and the set of events a page listens to lives in that Window. A handler returns true once
 * the call has been answered, rejections included; false leaves the responder untouched.
 */
#include "fw/builtin_plugins.hpp"

#include <string>

#include <gtk/gtk.h>

#include "fw/app.hpp"

namespace fw {

namespace {

class AppPlugin final : public Plugin {
 public:
  std::string name() const override { return "app"; }
  bool handle(Invoke& call, std::string_view command) override {
    const Config& c = call.app.config();
    // The comma operator sends the answer first and then yields true, so one statement both
    // resolves the call and reports it as handled.
    if (command == "name") return call.responder->resolve(c.product_name), true;
    if (command == "version") return call.responder->resolve(c.version), true;
    if (command == "identifier") return call.responder->resolve(c.identifier), true;
    return false;
  }
};

// The event hub: a view hears the global events it listens to, from every
// other view.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  bool handle(Invoke& call, std::string_view command) override {
    Window* w = call.app.find_window(call.label);
    auto& r = call.responder;
    std::string event;
    if (command == "listen" || command == "unlisten") {
      // When read_arg fails it has already rejected the call, so returning true here avoids a
      // second answer.
      if (!read_arg(call, "event", event)) return true;
      if (!valid_label(event)) return r->reject("invalid event name"), true;
      // A call whose window has gone still resolves; only the change to the set is skipped.
      if (w) {
        if (command == "listen") w->listen(event);
        else w->unlisten(event);
      }
      return r->resolve(nullptr), true;
    }
    if (command == "emit" || command == "emit_to") {
      std::string target;
      if (command == "emit_to" && !read_arg(call, "target", target)) return true;
      if (!read_arg(call, "event", event)) return true;
      if (!valid_label(event)) return r->reject("invalid event name"), true;
      // A missing payload is sent as JSON null. With emit the sender is passed as the exception
      // and does not hear its own event; emit_to goes by label alone.
      json payload = call.args.value("payload", json());
      if (command == "emit") call.app.emit(event, payload, w);
      else call.app.emit_to(target, event, payload);
      return r->resolve(nullptr), true;
    }
    return false;
  }
};

// The calling window itself; no command of a window that is gone.
class WindowPlugin final : public Plugin {
 public:
  std::string name() const override { return "window"; }
  bool handle(Invoke& call, std::string_view command) override {
    Window* w = call.app.find_window(call.label);
    if (!w) return false;
    auto& r = call.responder;
    GtkWindow* gw = w->gtk_window();
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(gw));
    // An unrealised window has no GdkWindow; its state then counts as zero, so is_minimized and
    // is_fullscreen answer false.
    auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gw));
    if (command == "close") {
      // Closing is posted so the window is not torn down while this handler is using it. The label
      // is captured and looked up again because w may be dangling by then.
      App* app = &call.app;
      std::string label = w->label();
      app->post([app, label] {
        if (Window* win = app->find_window(label)) win->close();
      });
      return r->resolve(nullptr), true;
    }
    if (command == "set_focus") return w->present(), r->resolve(nullptr), true;
    if (command == "is_focused") return r->resolve(bool(gtk_window_is_active(gw))), true;
    if (command == "title") return r->resolve(w->title()), true;
    if (command == "scale_factor") return r->resolve(scale), true;
    if (command == "is_maximized") return r->resolve(bool(gtk_window_is_maximized(gw))), true;
    if (command == "is_minimized") return r->resolve(bool(state & GDK_WINDOW_STATE_ICONIFIED)), true;
    if (command == "is_fullscreen") return r->resolve(bool(state & GDK_WINDOW_STATE_FULLSCREEN)), true;
    if (command == "is_visible") return r->resolve(bool(gtk_widget_get_visible(GTK_WIDGET(gw)))), true;
    if (command == "is_resizable") return r->resolve(bool(gtk_window_get_resizable(gw))), true;
    if (command == "is_decorated") return r->resolve(bool(gtk_window_get_decorated(gw))), true;
    if (command == "inner_size" || command == "outer_size") {
      // GTK reports logical pixels and the scale factor turns them into device pixels: 800 by 600
      // at scale 2 is answered as 1600 by 1200.
      int width = 0, height = 0;
      gtk_window_get_size(gw, &width, &height);
      return r->resolve(json{{"width", width * scale}, {"height", height * scale}}), true;
    }
    if (command == "internal_toggle_maximize") {
      if (gtk_window_is_maximized(gw)) gtk_window_unmaximize(gw);
      else gtk_window_maximize(gw);
      return r->resolve(nullptr), true;
    }
    return false;
  }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> builtin_plugins() {
  std::vector<std::unique_ptr<Plugin>> out;
  out.push_back(std::make_unique<AppPlugin>());
  out.push_back(std::make_unique<EventPlugin>());
  out.push_back(std::make_unique<WindowPlugin>());
  return out;
}

}  // namespace fw
