#pragma once
#include <string>

#include <glib.h>

namespace platform {
// Opens a web page in the system browser: xdg-open with an argument list, never a shell.
// Returns at once; a failure to start is ignored.
void open_url(const std::string& url);
// The program that open_url starts (a setting for tests; default "xdg-open").
void set_url_opener(std::string program);

// Sets `name` for this process's own libraries unless it is set already.
// What is set here does not reach the programs the process starts.
void set_own_variable(const char* name, const char* value);
// The environment a program started by this process gets (free with g_strfreev).
gchar** environment_for_programs();
}  // namespace platform
