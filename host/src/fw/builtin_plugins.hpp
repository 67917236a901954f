// The framework's own command groups as plugins: "app" (name, version,
// identifier), "event" (listen, unlisten, emit, emit_to) and "window" (the
// calling window: close, focus, state, size). The app registers them ahead of
// its own plugins (internal to the framework).
#pragma once
#include <memory>
#include <vector>

#include "fw/plugin.hpp"

namespace fw {

std::vector<std::unique_ptr<Plugin>> builtin_plugins();

}  // namespace fw
