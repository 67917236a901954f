#include "fw/app.hpp"
#include "plugins/plugins.hpp"

namespace plugins {

namespace {

constexpr const char* kScript = R"JS(
api.process = { restart: function () { return invoke('plugin:process|restart'); } };
)JS";

class ProcessPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "process"; }
  std::string page_script(fw::App&) const override { return kScript; }
  bool handle(fw::Invoke& call, std::string_view command) override {
    if (command != "restart") return false;
    // The event loop ends first so the web processes can write their data; run() then
    // re-executes the program.
    call.app.request_restart();
    call.responder->resolve(nullptr);
    fw::App* app = &call.app;
    app->post([app] { app->exit(0); });
    return true;
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> make_process() { return std::make_unique<ProcessPlugin>(); }

}  // namespace plugins
