#pragma once
#include <string>

namespace platform {
// Opens a web page in the system browser: xdg-open with an argument list, never a shell.
// Returns at once; a failure to start is ignored.
void open_url(const std::string& url);
// Opens an existing folder (an absolute path) in the desktop's file manager, the same way.
void open_folder(const std::string& path);
// The program that open_url and open_folder start (a setting for tests; default "xdg-open").
void set_url_opener(std::string program);
}  // namespace platform
