#include "app/run.hpp"

namespace app {

// The native commands register here as they are built; anything else falls through.
bool command_dispatcher(fw::Invoke& /*call*/) { return false; }

}  // namespace app
