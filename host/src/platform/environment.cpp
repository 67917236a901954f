/*
 * Remembers the variables this process set for itself and removes them from the environment handed
 * to child programs.
 */
#include "platform/environment.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {
std::mutex mu;
std::vector<std::string> own;  // names set by set_own_variable
}  // namespace

void set_own_variable(const char* name, const char* value) {
  std::lock_guard<std::mutex> lock(mu);
  // A variable that was already set stays off the list, so child programs still inherit it.
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  own.emplace_back(name);
}

gchar** environment_for_programs() {
  std::lock_guard<std::mutex> lock(mu);
  gchar** env = g_get_environ();
  for (const auto& name : own) env = g_environ_unsetenv(env, name.c_str());
  return env;
}

}  // namespace platform
