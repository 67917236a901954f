// The main window as the product opens it, and the executable itself.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/context.hpp"
#include "fw_testing.hpp"

namespace {

TEST(MainWindow, OpensTitledAtItsSizeAndKeepsItsMinimum) {
  fwtest::TempDir dir;
  auto app = fwtest::make_app(app::make_app_context(), dir.path);
  std::string err;
  ASSERT_TRUE(app->start(&err)) << err;
  ASSERT_EQ(app->windows().size(), 1u);
  fw::Window* w = app->find_window("main");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->title(), "Divudud Erodaz");
  ASSERT_TRUE(fwtest::wait_ready(w));
  int width = 0, height = 0;
  gtk_window_get_size(w->gtk_window(), &width, &height);
  EXPECT_EQ(width, 1920);
  EXPECT_EQ(height, 1080);
  // The document the window opened: the page's router may since have renamed it.
  EXPECT_EQ(*fwtest::run_js(w->web_view(), "return performance.getEntriesByType('navigation')[0].name;"),
            "\"trader://localhost/index.html\"");
  // run_js gives its result as JSON, so a string comes back inside its own quotes.
  EXPECT_EQ(*fwtest::run_js(w->web_view(), "return document.title;"), "\"Divudud Erodaz\"");

  // Asks for less than the minimum on both axes: 1000x600 must come back as 1280x720, while the
  // 2400x1500 asked for later must be granted as it is.
  gtk_window_resize(w->gtk_window(), 1000, 600);
  // A resize is only a request to the display. The size GTK reports changes once the main loop has
  // handled the answer, so it has to run before the next read.
  fwtest::pump_for(500);
  gtk_window_get_size(w->gtk_window(), &width, &height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 720);
  gtk_window_resize(w->gtk_window(), 2400, 1500);  // no maximum
  fwtest::pump_for(500);
  gtk_window_get_size(w->gtk_window(), &width, &height);
  EXPECT_EQ(width, 2400);
  EXPECT_EQ(height, 1500);
}

// Starts a child process and turns the main loop until it has ended, then hands over its wait
// status and its stderr through the out parameters. An env entry "NAME=value" sets a variable on
// top of the inherited environment, and a bare "NAME" removes it.
std::string run_capture(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* status,
                        std::string* err_out, int timeout_ms = 0, std::function<bool()> until = nullptr) {
  std::vector<const char*> a;
  for (auto& s : argv) a.push_back(s.c_str());
  // The spawn call finds the end of the list by this null. The pointers before it borrow from
  // argv, which outlives the call.
  a.push_back(nullptr);
  gchar** envp = g_get_environ();
  for (auto& e : env) {
    // Splits at the first '=' only, so a value that contains '=' itself stays whole.
    auto eq = e.find('=');
    if (eq == std::string::npos) envp = g_environ_unsetenv(envp, e.c_str());
    else envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
  }
  GPid pid;
  gint err_fd;
  GError* error = nullptr;
  // The child must not be reaped by GLib here, or the watch below could not collect its status. Of
  // the three standard streams only stderr gets a pipe.
  bool ok = g_spawn_async_with_pipes(nullptr, const_cast<gchar**>(a.data()), envp, G_SPAWN_DO_NOT_REAP_CHILD,
                                     nullptr, nullptr, &pid, nullptr, nullptr, &err_fd, &error);
  g_strfreev(envp);
  if (!ok) {
    *err_out = error->message;
    g_error_free(error);
    return {};
  }
  bool exited = false;
  int code = -1;
  struct W {
    bool* e;
    int* c;
  } watch{&exited, &code};
  // The callback runs from the main loop, so the flag can change only while one of the pumps below
  // is running. It stores the raw wait status, which callers take apart with WIFEXITED and
  // WIFSIGNALED.
  g_child_watch_add(pid, +[](GPid, gint st, gpointer d) {
    auto* w = static_cast<W*>(d);
    *w->c = st;
    *w->e = true;
  }, &watch);
  // With a condition, the child runs until that holds or timeout_ms is over, and is then asked to
  // end. A child that ended by itself gets no signal and keeps its own status.
  if (until) {
    fwtest::pump_until([&] { return exited || until(); }, timeout_ms);
    if (!exited) kill(pid, SIGTERM);
  }
  // Without a condition this is the only wait: such a child gets 15 seconds and timeout_ms plays
  // no part.
  fwtest::pump_until([&] { return exited; }, 15000);
  GIOChannel* ch = g_io_channel_unix_new(err_fd);
  gchar* text = nullptr;
  gsize len = 0;
  // Reads up to end of file, which comes only when the write end of the pipe is closed, hence
  // after the wait for the exit.
  g_io_channel_read_to_end(ch, &text, &len, nullptr);
  *err_out = text ? text : "";
  g_free(text);
  g_io_channel_unref(ch);
  close(err_fd);
  g_spawn_close_pid(pid);
  *status = code;
  return {};
}

// Blocks until the command has ended. If it cannot be started, out stays null and the result is an
// empty string.
std::string command_output(const std::string& cmd) {
  gchar* out = nullptr;
  g_spawn_command_line_sync(cmd.c_str(), &out, nullptr, nullptr, nullptr);
  std::string s = out ? out : "";
  g_free(out);
  return s;
}

// Pixels of the sign-in card's accent colour (#09ada9) on the screen.
long accent_pixels() {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!pb) return 0;
  // Rows may be padded, so the stride is used and not width times channels. With 3 channels and a
  // stride of 5760, pixel (2, 1) starts at byte 5760 + 6 = 5766.
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  long count = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(pb); ++y)
    for (int x = 0; x < gdk_pixbuf_get_width(pb); ++x) {
      const guchar* c = px + y * stride + x * n;
      // Each channel may be off by up to 13, which lets through red 0 to 22, green 160 to 186 and
      // blue 156 to 182.
      if (std::abs(c[0] - 9) < 14 && std::abs(c[1] - 173) < 14 && std::abs(c[2] - 169) < 14) ++count;
    }
  g_object_unref(pb);
  return count;
}

// Without a GPU here the executable draws its views without GL: the sign-in
// page must still reach the screen.
TEST(Executable, OpensTheMainWindowOnTheDisplayAndDrawsItsPage) {
  fwtest::TempDir dir;
  int status = 0;
  std::string err;
  bool seen = false, drawn = false;
  run_capture({TRADER_HOST_EXE}, {"XDG_DATA_HOME=" + dir.path, "XDG_CACHE_HOME=" + dir.path}, &status, &err, 30000,
              [&] {
                // The condition starts a process each time it is asked, so it pauses for 200 ms
                // first.
                g_usleep(200 * 1000);
                std::string tree = command_output("xwininfo -root -tree");
                seen = tree.find("\"Divudud Erodaz\": (\"divudud-erodaz\"") != std::string::npos &&
                       tree.find("1920x1080") != std::string::npos;
                // Pixels are counted only once the window is listed. More than 1000 of them are
                // wanted, so a few stray ones of a like colour do not pass for the page.
                drawn = seen && accent_pixels() > 1000;
                return drawn;
              });
  EXPECT_TRUE(seen) << err;
  EXPECT_TRUE(drawn) << err;
  // Ended by the test's SIGTERM, not by a start-up failure of its own.
  EXPECT_TRUE(WIFSIGNALED(status)) << status << " " << err;
}

TEST(Executable, FatalStartUpErrorGoesToStderr) {
  int status = 0;
  std::string err;
  // With both variables removed the child has no display to connect to. No condition is passed, so
  // no signal is sent and the exit code is the child's own.
  run_capture({TRADER_HOST_EXE}, {"DISPLAY", "WAYLAND_DISPLAY"}, &status, &err);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(err.find("running the application failed"), std::string::npos) << err;
}

}  // namespace

namespace {

// The program saves nothing itself at exit: what a page wrote must still be there next launch.
TEST(Executable, LocalStorageOutlivesTheProcess) {
  fwtest::TempDir dir;
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  int status = -1;
  std::string err;
  run_capture({self, "--write-local-storage-and-quit", dir.path}, {}, &status, &err);
  g_free(self);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << err;
  auto app = fwtest::make_app(fwtest::test_context(), dir.path);
  ASSERT_TRUE(app->start(&err)) << err;
  fw::Window* w = app->find_window("main");
  ASSERT_TRUE(fwtest::wait_ready(w));
  EXPECT_EQ(*fwtest::run_js(w->web_view(), "return localStorage.getItem('@trader/settings');"),
            "\"{\\\"zoom\\\":1.1}\"");
}

}  // namespace

// A second process for the test above (see main.cpp): writes and quits as the menu's Quit does.
int write_local_storage_and_quit(const char* dir) {
  auto app = fwtest::make_app(fwtest::test_context(), dir);
  std::string err;
  fw::Window* w = app->start(&err) ? app->find_window("main") : nullptr;
  if (!w || !fwtest::wait_ready(w)) return 2;
  fwtest::run_js(w->web_view(), "localStorage.setItem('@trader/settings', '{\"zoom\":1.1}'); return 0;");
  // The exit is queued as a timer so that it happens inside run(), once the loop is turning.
  g_timeout_add(0, +[](gpointer a) -> gboolean {
    static_cast<fw::App*>(a)->exit(0);
    return G_SOURCE_REMOVE;
  }, app.get());
  return app->run();
}
