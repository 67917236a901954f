#include "app/commands/command_dispatcher.hpp"

#include <string_view>

#include "app/commands/window_args.hpp"

namespace app {
namespace {

void create_window(const fw::Invoke& call) {
  std::string label, url, title;
  double width = 0, height = 0;
  bool center = false;
  if (!fw::read_arg(call, "label", label) || !fw::read_arg(call, "url", url) ||
      !fw::read_arg(call, "width", width) || !fw::read_arg(call, "height", height) ||
      !fw::read_arg(call, "title", title) || !fw::read_arg(call, "center", center))
    return;
  std::optional<std::string> refusal = label_error(label);
  if (!refusal) refusal = url_error(url);
  if (!refusal) refusal = size_error("width", width);
  if (!refusal) refusal = size_error("height", height);
  if (!refusal && call.app.find_window(label)) refusal = duplicate_label_error(label);
  if (refusal) {
    call.responder->reject(*refusal);
    return;
  }
  fw::WindowConfig cfg;
  cfg.label = label;
  cfg.url = url;
  cfg.title = title;
  cfg.width = width;
  cfg.height = height;
  cfg.center = center;
  std::string error;
  if (!call.app.create_window(cfg, &error)) {
    call.responder->reject(error.empty() ? "the window could not be created" : error);
    return;
  }
  call.responder->resolve(nullptr);
}

// The answer goes out before the request: a window that closes itself
// would otherwise take the reply's view with it.
void close_window(const fw::Invoke& call) {
  std::string label;
  if (!fw::read_arg(call, "label", label)) return;
  fw::Window* w = call.app.find_window(label);
  call.responder->resolve(nullptr);
  if (w) w->close();
}

void focus_window(const fw::Invoke& call) {
  std::string label;
  if (!fw::read_arg(call, "label", label)) return;
  fw::Window* w = call.app.find_window(label);
  if (w) w->present();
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
    if (WindowCommand run = window_command(name)) {
      auto task = std::make_shared<fw::Invoke>(call);
      call.app.post([run, task] { run(*task); });
      return true;
    }
    return false;
  };
}

}  // namespace app
