#pragma once
// What a page downloads (a link with a download name, a blob export) is saved
// by the host into the desktop's download folder under a name no file has yet.
// The page that started it then hears "download:saved" {name, path, folder}, or
// "download:failed" {name, error}; `name` is the name the page offered.
#include "fw/app.hpp"

namespace app {

void watch_downloads(fw::App& app);

// The command "open_download_folder": opens that folder in the desktop's file manager.
void open_download_folder(const fw::Invoke& call);

}  // namespace app
