#pragma once
// Where the host saves what a page downloads.
#include <functional>
#include <string>

namespace platform {
// The desktop's download folder, else ~/Downloads; made when missing.
std::string download_folder();
// The folder download_folder answers instead (a setting for tests; empty: the desktop's).
void set_download_folder(std::string folder);
// A path in `folder` for a file a page offers as `name`: its last path component
// without control characters or leading dots ("download" when nothing is left),
// with " (2)", " (3)"… before the extension while `taken` says the path is in use.
std::string unique_file_path(const std::string& folder, const std::string& name,
                             const std::function<bool(const std::string&)>& taken);
}  // namespace platform
