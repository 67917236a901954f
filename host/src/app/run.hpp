#pragma once
#include <functional>

#include "fw/app.hpp"

namespace app {

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
fw::Context make_app_context_on_thread();

// Registers the plugins, menu, listener, handler and setup step, in that order.
fw::Builder make_builder();

// Changes a test host makes to the product's builder and context before the build.
using Adjust = std::function<void(fw::Builder&, fw::Context&)>;

// The whole application: does not return while it runs. A restart runs the executable
// this process started from again, the one an update put there if there is one.
int run(int argc, char** argv, const Adjust& adjust = {});

}  // namespace app
