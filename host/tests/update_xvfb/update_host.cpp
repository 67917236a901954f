// The product as the update tests start it: their updater endpoint and public key, the
// UI's account-server requests sent to their trading server, and its main window driven
// over stdin/stdout: one request a line, {"id", "js"}, answered as {"id", "result"}.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <glib-unix.h>

#include "app/run.hpp"
#include "fw_testing.hpp"
#include "redirect_ext.hpp"
#include "update/package.hpp"

namespace {

// An unset variable becomes an empty string, as a std::string must not be built from a null
// pointer.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// dump() escapes line breaks inside strings, so a message is one line. The flush is needed because
// stdout is fully buffered on a pipe and the test would wait for the answer.
void say(const fw::json& line) {
  const std::string text = line.dump() + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Holds the start of a line whose end has not arrived yet, between calls of on_input.
std::string pending_input;

void answer(fw::App& app, const std::string& line) {
  // With exceptions off, bad JSON gives a discarded value, which fails the object test below. Such
  // a line gets no answer, as there is no id to answer under.
  const fw::json request = fw::json::parse(line, nullptr, false);
  if (!request.is_object() || !request.contains("id")) return;
  fw::Window* main = app.find_window("main");
  std::string result = "error: no main window";
  if (main) {
    if (auto r = fwtest::run_js(main->web_view(), request.value("js", std::string()), 60000)) result = *r;
    else result = "error: timed out";
  }
  say({{"id", request["id"]}, {"result", result}});
}

gboolean on_input(gint fd, GIOCondition, gpointer data) {
  auto* app = static_cast<fw::App*>(data);
  char buf[65536];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) pending_input.append(buf, static_cast<std::size_t>(n));
  // Complete lines are handled before the end of input is looked at, so requests sent just before
  // the pipe closed are still run.
  for (std::size_t nl; (nl = pending_input.find('\n')) != std::string::npos;) {
    const std::string line = pending_input.substr(0, nl);
    pending_input.erase(0, nl + 1);
    answer(*app, line);
  }
  if (n == 0) {  // the test went away
    app->exit(0);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  // Printed before the product starts, and again by a program that replaces this one, so counting
  // these lines counts the starts.
  say({{"started", static_cast<int>(getpid())}});
  return app::run(argc, argv, [](fw::Builder& b, fw::Context& ctx) {
    ctx.config.plugins["updater"]["endpoints"] = fw::json::array({env("TRADER_TEST_UPDATE_ENDPOINT")});
    ctx.config.plugins["updater"]["pubkey"] = env("TRADER_TEST_UPDATE_PUBKEY");
    vault::Key key;
    // The cast keeps the low eight bits: index 19 gives 252, index 20 gives 265 and so 9.
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 13 + 5);
    const auto webext = std::filesystem::path(update::running_executable()).parent_path() / "webext";
    b.web_extensions(webext, fwtest::redirect_init_data(key, fwtest::kBuiltAccountServer,
                                                        env("TRADER_TEST_ACCOUNT_SERVER") + "/"));
    b.setup([](fw::App& app, std::string&) {
      // on_input reads until read() stops returning data; on a blocking descriptor that last read
      // would hold up the main loop.
      g_unix_set_fd_nonblocking(0, TRUE, nullptr);
      g_unix_fd_add(0, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), on_input, &app);
      return true;
    });
  });
}
