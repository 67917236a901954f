/*
 * Uses raw write calls and _exit, so no stdio buffer, exit handler or destructor is involved.
 */
#include "platform/fatal.hpp"

#include <unistd.h>

namespace platform {

[[noreturn]] void fatal(std::string_view message) {
  std::string_view nl = "\n";
  ssize_t rc = ::write(STDERR_FILENO, message.data(), message.size());
  rc = ::write(STDERR_FILENO, nl.data(), nl.size());
  (void)rc;
  _exit(1);
}

}  // namespace platform
