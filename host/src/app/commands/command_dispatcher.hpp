#pragma once
// The host's own commands. The information commands and the download folder's
// answer at once; the window commands are handed to the main loop and answer from there.
// Every other name goes on to the framework and the plugins.
#include <memory>

#include "fw/app.hpp"
#include "platform/device_info.hpp"

namespace app {

fw::CommandHandler command_dispatcher(std::shared_ptr<const platform::DeviceProbe> probe =
                                          std::make_shared<platform::LinuxDeviceProbe>());

}  // namespace app
