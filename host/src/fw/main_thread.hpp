// Hopping onto the GTK main thread (internal to the framework).
#pragma once
#include <functional>

namespace fw {

// Runs `fn` once on the default main context, from any thread.
void post_main(std::function<void()> fn);

}  // namespace fw
