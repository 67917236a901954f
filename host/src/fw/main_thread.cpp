/*
 * Queues a heap-held function as a one-shot idle source at default priority; GLib deletes it
 * through the destroy notify once it has run.
 */
#include "fw/main_thread.hpp"

#include <glib.h>

namespace fw {

namespace {
gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void delete_boxed(gpointer data) { delete static_cast<std::function<void()>*>(data); }
}  // namespace

void post_main(std::function<void()> fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::function<void()>(std::move(fn)), delete_boxed);
}

}  // namespace fw
