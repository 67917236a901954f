#pragma once
#include "fw/app.hpp"

namespace app {

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
fw::Context make_app_context_on_thread();

// Registers the plugins, menu, listener, handler and setup step, in that order.
fw::Builder make_builder();

// The whole application: does not return while it runs.
int run(int argc, char** argv);

}  // namespace app
