#include "fw/render_policy.hpp"

#include <cstdlib>
#include <mutex>

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <glib.h>

#include "platform/environment.hpp"

namespace fw {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(g_ascii_tolower(c));
  return out;
}

std::optional<Acceleration> parse(std::string_view v) {
  std::string s = lower(v);
  if (s == "never" || s == "off" || s == "0") return Acceleration::Never;
  if (s == "always" || s == "on" || s == "1") return Acceleration::Always;
  if (s.empty() || s == "auto") return Acceleration::Default;
  return std::nullopt;
}

bool software_renderer(const std::string& renderer) {
  std::string r = lower(renderer);
  for (const char* sw : {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"})
    if (r.find(sw) != std::string::npos) return true;
  return false;
}

}  // namespace

AccelerationChoice choose_acceleration(const std::optional<std::string>& renderer, std::string_view setting,
                                       std::string_view env) {
  std::string note;
  for (auto [value, from] : {std::pair{env, kAccelerationEnv}, std::pair{setting, "the setting"}}) {
    auto forced = parse(value);
    if (!forced) {
      note += std::string("; ignored ") + from + " \"" + std::string(value) + "\" (auto, never or always)";
      continue;
    }
    if (*forced == Acceleration::Default) continue;
    return {*forced, std::string(*forced == Acceleration::Never ? "never" : "always") + " (set by " + from + ")" + note};
  }
  if (!renderer) return {Acceleration::Never, "never (no GL available)" + note};
  if (software_renderer(*renderer)) return {Acceleration::Never, "never (software GL: " + *renderer + ")" + note};
  return {Acceleration::Default, "default (GPU: " + *renderer + ")" + note};
}

bool gpu_device_present(const std::string& dev) {
  auto has_entry = [](const std::string& dir, auto&& match) {
    GDir* d = g_dir_open(dir.c_str(), 0, nullptr);
    if (!d) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(d))
      if (match(std::string_view(name))) {
        found = true;
        break;
      }
    g_dir_close(d);
    return found;
  };
  auto numbered = [](std::string_view name, std::string_view prefix) {
    return name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix &&
           g_ascii_isdigit(name[prefix.size()]);
  };
  return has_entry(dev + "/dri", [&](std::string_view n) { return numbered(n, "renderD"); }) ||
         has_entry(dev, [&](std::string_view n) { return numbered(n, "nvidia") || n == "dxg"; });
}

std::optional<std::string> probe_gl_renderer() {
  // Surfaceless where Mesa offers it: the GPU's render node, else its software rasteriser.
  if (!epoxy_has_egl()) return std::nullopt;
  EGLDisplay dpy = EGL_NO_DISPLAY;
  // Client extensions; the EXT entry point, since EGL 1.5 is not everywhere.
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") &&
      epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
    dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY) dpy = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (dpy == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) return std::nullopt;
  std::optional<std::string> out;
  const EGLint config_attrs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  const char* ext = eglQueryString(dpy, EGL_EXTENSIONS);
  bool no_config = ext && std::string_view(ext).find("EGL_KHR_no_config_context") != std::string_view::npos;
  if (eglBindAPI(EGL_OPENGL_ES_API) &&
      ((eglChooseConfig(dpy, config_attrs, &config, 1, &n) && n == 1) || no_config)) {
    const EGLint ctx_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, n == 1 ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ctx_attrs);
    if (ctx != EGL_NO_CONTEXT) {
      if (eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
        if (const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) out = r;
        eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      }
      eglDestroyContext(dpy, ctx);
    }
  }
  eglTerminate(dpy);
  eglReleaseThread();
  return out;
}

const AccelerationChoice& process_acceleration(std::string_view setting) {
  static AccelerationChoice choice;
  static std::once_flag once;
  std::call_once(once, [&] {
    const char* env = std::getenv(kAccelerationEnv);
    std::string_view e = env ? env : "";
    // A forced choice needs no probe.
    bool forced = false;
    for (auto v : {e, setting})
      if (auto p = parse(v); p && *p != Acceleration::Default) forced = true;
    // Making a GL context costs a fifth of a second of start-up on software GL;
    // without a GPU device there is nothing else to find.
    std::optional<std::string> renderer;
    if (!forced) renderer = gpu_device_present() ? probe_gl_renderer()
                                       : std::optional<std::string>("software rasterizer (no GPU device)");
    choice = choose_acceleration(renderer, setting, e);
    g_printerr("hardware acceleration: %s\n", choice.reason.c_str());
  });
  return choice;
}

void choose_acceleration_before_display(std::string_view setting) {
  if (process_acceleration(setting).policy != Acceleration::Never) return;
  // Values the user set are left alone. GDK otherwise loads GL at display
  // start only to pick its visuals. WebKit otherwise starts GL in this process
  // to check that it can take GPU buffers from the web process, and again to
  // find the GPU device the web process should draw on: views drawn without
  // GL use neither, and on software GL each costs a tenth of a second before
  // the web process is started.
  platform::set_own_variable("GDK_GL", "disable");
  platform::set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  platform::set_own_variable("WEBKIT_WEB_RENDER_DEVICE_FILE", kNoRenderDevice);
}

}  // namespace fw
