#pragma once
#include <string_view>

namespace platform {
// Writes the message to stderr and ends the process at once, without unwinding.
[[noreturn]] void fatal(std::string_view message);
}  // namespace platform
