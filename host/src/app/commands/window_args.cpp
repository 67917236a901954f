#include "app/commands/window_args.hpp"

#include <cctype>
#include <cmath>

#include "fw/app.hpp"
#include "fw/invoke.hpp"

namespace app {

bool is_in_app_path(std::string_view url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  if (url.starts_with("//")) return false;
  // A scheme is letters, digits, "+", "-", "." before the first ":" that
  // comes ahead of any "/", "?" or "#".
  const auto stop = url.find_first_of("/?#");
  const auto colon = url.find(':');
  if (colon != std::string_view::npos && (stop == std::string_view::npos || colon < stop)) return false;
  return !url.starts_with(' ');
}

std::optional<std::string> label_error(std::string_view label) {
  if (fw::valid_label(label)) return std::nullopt;
  return "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";
}

std::optional<std::string> duplicate_label_error(std::string_view label) {
  return "a window with label `" + std::string(label) + "` already exists";
}

std::optional<std::string> url_error(std::string_view url) {
  if (is_in_app_path(url) && fw::is_app_uri(fw::app_url(url))) return std::nullopt;
  return fw::invalid_args_message("create_window", "url", "not an in-app path of the application");
}

std::optional<std::string> size_error(std::string_view key, double value) {
  if (std::isfinite(value) && value > 0) return std::nullopt;
  return fw::invalid_args_message("create_window", key, "expected a finite positive number");
}

}  // namespace app
