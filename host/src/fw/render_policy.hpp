// Whether the web views draw through GL. On software GL the compositor costs
// cores of CPU while idle, so it is only used on a real GPU.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace fw {

enum class Acceleration { Default, Never, Always };

struct AccelerationChoice {
  Acceleration policy;
  std::string reason;  // one line for the start-up log
};

// `renderer` is the GL renderer string, or nullopt when no GL context can be
// made. `setting` and `env` are "auto", "never" or "always" (empty: auto);
// the environment wins over the setting.
AccelerationChoice choose_acceleration(const std::optional<std::string>& renderer, std::string_view setting,
                                       std::string_view env);

// The renderer of a GL context made on this machine, or nullopt.
std::optional<std::string> probe_gl_renderer();

// Whether `dev` holds a device node a GPU driver draws through (a DRM render
// node, NVIDIA's or WSL's). Without one Mesa only has its software rasteriser.
bool gpu_device_present(const std::string& dev = "/dev");

// The choice for this process: probed and logged once, on first use.
const AccelerationChoice& process_acceleration(std::string_view setting);

// Makes the choice before the display opens: when the web views draw without
// GL, GDK and WebKit's side of them in this process are told not to load GL
// either. Call before gtk_init.
void choose_acceleration_before_display(std::string_view setting);

constexpr const char* kAccelerationEnv = "TRADER_HARDWARE_ACCELERATION";
// The web process's render device when the views draw without GL: a file that
// is no GPU, so that none is looked for.
constexpr const char* kNoRenderDevice = "/dev/null";

}  // namespace fw
