#include "app/commands/command_dispatcher.hpp"

#include <string_view>

#include "app/commands/window_args.hpp"
#include "app/downloads.hpp"

namespace app {
namespace {

void create_window(const fw::Invoke& call) {
  const auto parsed = read_create_window_args(call.args);
  if (!parsed.value) return call.responder->reject(parsed.error);
  const CreateWindowArgs& a = *parsed.value;
  // A page opens only windows the capability set has rights for.
  if (!call.app.context().acl.names_window(a.label)) {
    call.responder->reject("the window label `" + a.label + "` is not in the capability set");
    return;
  }
  if (call.app.find_window(a.label)) {
    call.responder->reject(duplicate_label_error(a.label));
    return;
  }
  fw::WindowConfig cfg;
  cfg.label = a.label;
  cfg.url = a.url;
  cfg.title = a.title;
  cfg.width = a.width;
  cfg.height = a.height;
  cfg.center = a.center;
  std::string error;
  if (!call.app.create_window(cfg, &error)) {
    call.responder->reject(error.empty() ? "the window could not be created" : error);
    return;
  }
  call.responder->resolve(nullptr);
}

// The window of this label (none: null), or the page's answer when the
// label is unreadable or names another window than the caller's own, which
// only the main window may act on.
Parsed<fw::Window*> target(const fw::Invoke& call) {
  const auto label = read_label_arg(call.command, call.args);
  if (!label.value) return {{}, label.error};
  if (*label.value != call.label && call.label != "main")
    return {{}, "Command " + call.command + " refused: a window may act only on itself"};
  return {call.app.find_window(*label.value), {}};
}

// The answer goes out before the request: a window that closes itself
// would otherwise take the reply's view with it.
void close_window(const fw::Invoke& call) {
  const auto w = target(call);
  if (!w.value) return call.responder->reject(w.error);
  call.responder->resolve(nullptr);
  if (fw::Window* window = *w.value) window->close();
}

void focus_window(const fw::Invoke& call) {
  const auto w = target(call);
  if (!w.value) return call.responder->reject(w.error);
  if (fw::Window* window = *w.value) window->present();
  call.responder->resolve(nullptr);
}

using WindowCommand = void (*)(const fw::Invoke&);

WindowCommand window_command(std::string_view name) {
  if (name == "create_window") return create_window;
  if (name == "close_window") return close_window;
  if (name == "focus_window") return focus_window;
  return nullptr;
}

}  // namespace

fw::CommandHandler command_dispatcher(std::shared_ptr<const platform::DeviceProbe> probe) {
  return [probe = std::move(probe)](fw::Invoke& call) -> bool {
    const std::string_view name = call.command;
    if (name == "get_device_info") {
      call.responder->resolve(fw::json(platform::device_info(*probe)));
      return true;
    }
    if (name == "get_hardware_info") {
      call.responder->resolve(fw::json(platform::hardware_info()));
      return true;
    }
    if (name == "open_download_folder") {
      open_download_folder(call);
      return true;
    }
    if (WindowCommand run = window_command(name)) {
      auto task = std::make_shared<fw::Invoke>(call);
      call.app.post([run, task] { run(*task); });
      return true;
    }
    return false;
  };
}

}  // namespace app
