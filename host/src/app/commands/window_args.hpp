#pragma once
// Reading and checking the window commands' arguments. Pure: no windows are
// touched, so the answers for bad arguments are the same whatever is open.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace app {

struct CreateWindowArgs {
  std::string label;
  std::string url;  // an in-app path
  double width = 0;
  double height = 0;
  std::string title;
  bool center = false;
};

// The arguments, or the text the page is answered with.
template <typename T>
struct Parsed {
  std::optional<T> value;
  std::string error;  // set when there is no value
};

Parsed<CreateWindowArgs> read_create_window_args(const nlohmann::json& args);
// `close_window` and `focus_window`: {label}.
Parsed<std::string> read_label_arg(std::string_view command, const nlohmann::json& args);

// Only paths of the application itself: no scheme (https:, javascript:,
// file:, ...), no network-path reference, no backslashes or control
// characters.
bool is_in_app_path(std::string_view url);

std::string label_characters_error();
std::string duplicate_label_error(std::string_view label);

}  // namespace app
