#pragma once
// Checks of the window commands' arguments that the framework's argument
// reader does not make. Each returns the text the page is answered with, or
// nothing when the value is acceptable.
#include <optional>
#include <string>
#include <string_view>

namespace app {

// Only paths of the application itself: no scheme (https:, javascript:,
// file:, ...), no network-path reference, no backslashes or control
// characters.
bool is_in_app_path(std::string_view url);

std::optional<std::string> label_error(std::string_view label);
std::optional<std::string> duplicate_label_error(std::string_view label);
std::optional<std::string> url_error(std::string_view url);
std::optional<std::string> size_error(std::string_view key, double value);

}  // namespace app
