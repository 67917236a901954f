#pragma once
#include <string>
#include <string_view>

#include "fw/invoke.hpp"

namespace fw {

class App;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // Called once, in registration order, with the plugin's configuration object (or null).
  virtual void init(App&, const json& /*config*/) {}
  // Body run inside the page API's closure with `api`, `invoke` and `window` in scope.
  virtual std::string page_script(App&) const { return {}; }
  // `command` is the part after "plugin:<name>|". False: no such command.
  virtual bool handle(Invoke& call, std::string_view command) = 0;
};

}  // namespace fw
