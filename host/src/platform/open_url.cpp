#include "platform/open_url.hpp"

#include <mutex>

#include <glib.h>

#include "platform/environment.hpp"

namespace platform {

namespace {
std::mutex mu;
std::string opener = "xdg-open";

void start_opener(const std::string& what) {
  std::string prog;
  {
    std::lock_guard<std::mutex> lock(mu);
    prog = opener;
  }
  const gchar* argv[] = {prog.c_str(), what.c_str(), nullptr};
  GError* err = nullptr;
  GPid pid;
  // The browser chooses its own drawing, whatever this process chose for its views.
  gchar** env = environment_for_programs();
  const bool started = g_spawn_async(nullptr, const_cast<gchar**>(argv), env,
                                     GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                                 G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                                     nullptr, nullptr, &pid, &err);
  g_strfreev(env);
  if (started) {
    g_child_watch_add(pid, [](GPid p, gint, gpointer) { g_spawn_close_pid(p); }, nullptr);
  } else {
    g_error_free(err);
  }
}
}  // namespace

void set_url_opener(std::string program) {
  std::lock_guard<std::mutex> lock(mu);
  opener = std::move(program);
}

void open_url(const std::string& url) {
  // Only web addresses: anything else could name a local file or another handler.
  if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) return;
  start_opener(url);
}

void open_folder(const std::string& path) {
  // An absolute folder only; a relative name or an option would be read as something else.
  if (path.empty() || path[0] != '/' || !g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) return;
  start_opener(path);
}

}  // namespace platform
