/*
 * Follows each WebKit download with one heap record that all its signal handlers share. started
 * makes the record and connects it, decide picks and reserves a path, failed notes the error, and
 * finished gives the path back, tells the window and deletes the record. WebKit emits "finished"
 * after "failed" as well, so finished is the one end of both outcomes.
 */
#include "app/downloads.hpp"

#include <set>
#include <string>

#include <glib/gstdio.h>
#include <webkit2/webkit2.h>

#include "platform/downloads.hpp"
#include "platform/open_url.hpp"

namespace app {

namespace {

// Paths chosen for downloads still running: the file appears only once it is written.
std::set<std::string>& reserved() {
  static std::set<std::string> paths;
  return paths;
}

struct Download {
  fw::App* app;  // null once the page's view is gone
  WebKitWebView* view;
  std::string label, name, path, error;
  bool failed = false;
};

// The download itself goes on; with app null, finished just sends no event.
void view_gone(GtkWidget*, gpointer data) { static_cast<Download*>(data)->app = nullptr; }

gboolean decide(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* d = static_cast<Download*>(data);
  d->name = suggested ? suggested : "";
  d->path = platform::unique_file_path(platform::download_folder(), d->name, [](const std::string& p) {
    // If two downloads of "a.csv" overlap, the second may find no such file on disk yet; the
    // reserved set still counts the name as taken.
    return reserved().count(p) > 0 || g_file_test(p.c_str(), G_FILE_TEST_EXISTS);
  });
  reserved().insert(d->path);
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, d->path.c_str());
  return TRUE;
}

void failed(WebKitDownload*, GError* error, gpointer data) {
  auto* d = static_cast<Download*>(data);
  d->failed = true;
  d->error = error && error->message ? error->message : "the download failed";
}

void finished(WebKitDownload* download, gpointer data) {
  auto* d = static_cast<Download*>(data);
  // The path is still empty if the download failed before decide ran, and erasing it then changes
  // nothing.
  reserved().erase(d->path);
  g_signal_handlers_disconnect_by_data(download, d);
  if (d->view) g_signal_handlers_disconnect_by_func(d->view, reinterpret_cast<gpointer>(view_gone), d);
  // The label is empty when the download had no view or its view belongs to none of the app's
  // windows; then there is nobody to tell.
  if (d->app && !d->label.empty()) {
    if (d->failed)
      d->app->emit_to(d->label, "download:failed", {{"name", d->name}, {"error", d->error}});
    else
      d->app->emit_to(d->label, "download:saved",
                      {{"name", d->name}, {"path", d->path}, {"folder", platform::download_folder()}});
  }
  delete d;
}

void started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* app = static_cast<fw::App*>(data);
  auto* d = new Download{app, webkit_download_get_web_view(download), {}, {}, {}, {}};
  if (d->view) {
    // Keeps the label and not the Window pointer: emit_to looks the window up again at the end,
    // when it may be closed.
    for (fw::Window* w : app->windows())
      if (w->web_view() == d->view) d->label = w->label();
    g_signal_connect(d->view, "destroy", G_CALLBACK(view_gone), d);
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide), d);
  g_signal_connect(download, "failed", G_CALLBACK(failed), d);
  g_signal_connect(download, "finished", G_CALLBACK(finished), d);
}

}  // namespace

void watch_downloads(fw::App& app) {
  g_signal_connect(app.web_context(), "download-started", G_CALLBACK(started), &app);
}

void open_download_folder(const fw::Invoke& call) {
  platform::open_folder(platform::download_folder());
  call.responder->resolve(nullptr);
}

}  // namespace app
