#pragma once
#include <glib.h>

namespace platform {
// Sets `name` for this process's own libraries unless it is set already.
// What is set here does not reach the programs the process starts.
void set_own_variable(const char* name, const char* value);
// The environment a program started by this process gets (free with g_strfreev).
gchar** environment_for_programs();
}  // namespace platform
