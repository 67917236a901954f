#pragma once
#include <string>
#include <string_view>

namespace fw {

// The whole script injected at document start into a top frame of the app origin: the
// core API with `key` and `label` held in its closure, then each plugin's body in order.
std::string build_page_script(std::string_view key, std::string_view label,
                              std::string_view plugin_bodies);

// Wraps one plugin body so that it runs in the API closure.
std::string wrap_plugin_script(std::string_view plugin, std::string_view body);

}  // namespace fw
