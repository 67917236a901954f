/*
 * Starts the application and, when asked, replaces the process with a fresh one. run makes the
 * context, then the builder, opens the display, lets the caller adjust both, and hands them to
 * build, which consumes them. The order matters: the steps before gtk_init_check are meant to be
 * done or under way when the display opens. A failed step ends in platform::fatal, not in a return
 * code.
 */
#include "app/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>

#include <gtk/gtk.h>

#include "app/commands/command_dispatcher.hpp"
#include "app/context.hpp"
#include "app/downloads.hpp"
#include "app/menu.hpp"
#include "fw/render_policy.hpp"
#include "platform/fatal.hpp"
#include "platform/environment.hpp"
#include "plugins/plugins.hpp"
#include "update/package.hpp"
#include "vault/host_setup.hpp"

namespace app {

namespace {
void* context_thread(void* out) {
  *static_cast<fw::Context*>(out) = make_app_context();
  return nullptr;
}
}  // namespace

fw::Context make_app_context_on_thread() {
  fw::Context ctx;
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 8u * 1024 * 1024) != 0 ||
      pthread_create(&thread, &attr, context_thread, &ctx) != 0)
    platform::fatal("unable to create thread with 8MiB stack");
  pthread_attr_destroy(&attr);
  pthread_setname_np(thread, "gen-app-context");
  // The thread writes into the local ctx, so the function must not return before the join.
  if (int rc = pthread_join(thread, nullptr); rc != 0)
    platform::fatal(std::string("waiting for the context thread failed: ") + std::strerror(rc));
  return ctx;
}

fw::Builder make_builder() {
  fw::Builder b;
  // The dialog and fs plugins get the same SaveGrants object, so what one records there the other
  // can see.
  auto grants = std::make_shared<plugins::SaveGrants>();
  b.plugin(plugins::make_os())
      .plugin(plugins::make_dialog(grants))
      .plugin(plugins::make_fs(grants))
      .plugin(plugins::make_updater())
      .plugin(plugins::make_process())
      .plugin(plugins::make_notification());
  b.menu(build_menu);
  b.on_menu_event(handle_menu_event);
  b.invoke_handler(command_dispatcher());
  b.setup([](fw::App& a, std::string&) {
    watch_downloads(a);
    return true;
  });
  b.sandbox(true);
  return b;
}

int run(int argc, char** argv, const Adjust& adjust) {
  // Read before an update can replace the file.
  const std::string executable = update::running_executable();
  fw::Context ctx = make_app_context_on_thread();
  // Chosen before the display opens, which then loads no GL it will not use.
  fw::choose_acceleration_before_display(ctx.config.hardware_acceleration);
  fw::Builder builder = make_builder();
  // Before the display opens: the vault's key is looked up meanwhile.
  vault::install_vault(builder, std::string(g_get_user_data_dir()) + "/" + ctx.config.identifier);
  if (!gtk_init_check(&argc, &argv))
    platform::fatal("running the application failed: cannot open the display");
  // The last moment for changes: build moves the context and the builder's parts into the App.
  if (adjust) adjust(builder, ctx);
  int code = 0;
  bool restart = false;
  try {
    auto application = builder.build(std::move(ctx));
    code = application->run();
    restart = application->restart_requested();
  } catch (const std::exception& e) {
    platform::fatal(std::string("running the application failed: ") + e.what());
  }
  // The App was destroyed at the end of the try block, so its windows and web context are gone
  // before the new program starts.
  if (restart) {
    // Without what this launch set for its own views: the new one chooses afresh.
    gchar** env = platform::environment_for_programs();
    if (!executable.empty()) update::exec_installed(executable, argv, env);
    else execve("/proc/self/exe", argv, env);
    // Reached only if the exec failed, since a successful one never returns.
    platform::fatal(std::string("restarting failed: ") + std::strerror(errno));
  }
  return code;
}

}  // namespace app
