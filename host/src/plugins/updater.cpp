#include "fw/app.hpp"
#include "plugins/plugins.hpp"

namespace plugins {

namespace {

constexpr const char* kScript = R"JS(
api.updater = {
  check: function () { return invoke('plugin:updater|check'); },
  downloadAndInstall: function () { return invoke('plugin:updater|download_and_install'); }
};
)JS";

class UpdaterPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "updater"; }
  void init(fw::App&, const fw::json& cfg) override {
    if (!cfg.is_object()) return;
    for (const auto& e : cfg.value("endpoints", fw::json::array()))
      if (e.is_string()) settings_.endpoints.push_back(e.get<std::string>());
    settings_.pubkey = cfg.value("pubkey", std::string());
    if (auto w = cfg.find("windows"); w != cfg.end() && w->is_object())
      settings_.install_mode = w->value("installMode", std::string());
  }
  std::string page_script(fw::App&) const override { return kScript; }
  // check and download_and_install come with the version check.
  bool handle(fw::Invoke&, std::string_view) override { return false; }
  const UpdaterSettings& settings() const { return settings_; }

 private:
  UpdaterSettings settings_;
};

}  // namespace

std::unique_ptr<fw::Plugin> make_updater() { return std::make_unique<UpdaterPlugin>(); }

const UpdaterSettings* updater_settings(const fw::Plugin* p) {
  auto* u = dynamic_cast<const UpdaterPlugin*>(p);
  return u ? &u->settings() : nullptr;
}

}  // namespace plugins
