// One launch of a program on the X display: exec it, wait until the login page
// is on screen, then read the total PSS of its process tree and, with --idle,
// the CPU the tree uses while nothing happens. Prints one JSON line.
//
// usage: bench-startup [--idle SECONDS] [--shot FILE.png] [--timeout SECONDS] -- COMMAND ARGS...
//
// "Drawn" means the login card's accent colour covers a few hundred pixels of
// the screen: the start-up loader has none of it.
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gdk/gdk.h>

namespace {

using Clock = std::chrono::steady_clock;

// pid -> parent pid of every process
std::map<int, int> parents() {
  std::map<int, int> out;
  DIR* d = opendir("/proc");
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    int ppid;
    if (rest >> state >> ppid) out[pid] = ppid;
  }
  closedir(d);
  return out;
}

std::set<int> tree(int root) {
  auto p = parents();
  std::set<int> out{root};
  for (bool grew = true; grew;) {
    grew = false;
    for (auto [pid, ppid] : p)
      if (out.count(ppid) && out.insert(pid).second) grew = true;
  }
  return out;
}

long pss_kib(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value;
  std::string unit;
  while (f >> key) {
    if (key == "Pss:") {
      f >> value;
      return value;
    }
    std::getline(f, unit);
  }
  return 0;
}

// user + system clock ticks of one process
long cpu_ticks(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(f, line)) return 0;
  std::istringstream rest(line.substr(line.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) stime = std::atol(field.c_str());
  }
  return utime + stime;
}

std::map<int, long> cpu_of(const std::set<int>& pids) {
  std::map<int, long> out;
  for (int p : pids) out[p] = cpu_ticks(p);
  return out;
}

// Pixels of the accent colour #09ada9 on the whole screen.
long accent_pixels(GdkPixbuf** keep) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* pb = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!pb) return 0;
  const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
  const int stride = gdk_pixbuf_get_rowstride(pb), n = gdk_pixbuf_get_n_channels(pb);
  const guchar* px = gdk_pixbuf_read_pixels(pb);
  long count = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const guchar* c = px + y * stride + x * n;
      if (std::abs(c[0] - 9) < 14 && std::abs(c[1] - 173) < 14 && std::abs(c[2] - 169) < 14) ++count;
    }
  if (keep) *keep = pb;
  else g_object_unref(pb);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  double idle = 0, timeout = 60;
  const char* shot = nullptr;
  int i = 1;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--idle") && i + 1 < argc) idle = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--shot") && i + 1 < argc) shot = argv[++i];
    else if (!std::strcmp(argv[i], "--timeout") && i + 1 < argc) timeout = std::atof(argv[++i]);
  }
  if (i + 1 >= argc) {
    std::fprintf(stderr, "usage: bench-startup [--idle S] [--shot FILE] [--timeout S] -- COMMAND ARGS...\n");
    return 2;
  }
  // The command as given: GDK's own option parsing must not see it.
  std::vector<char*> command(argv + i + 1, argv + argc);
  command.push_back(nullptr);
  int gdk_argc = 1;
  char** gdk_argv = argv;
  if (!gdk_init_check(&gdk_argc, &gdk_argv)) {
    std::fprintf(stderr, "bench-startup: no display\n");
    return 2;
  }
  const long before = accent_pixels(nullptr);
  const auto t0 = Clock::now();
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execvp(command[0], command.data());
    std::perror("exec");
    _exit(127);
  }
  setpgid(child, child);
  double drawn_ms = -1;
  while (std::chrono::duration<double>(Clock::now() - t0).count() < timeout) {
    if (waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "bench-startup: %s ended before drawing\n", command[0]);
      return 1;
    }
    if (accent_pixels(nullptr) > before + 400) {
      drawn_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  int status = 0;
  if (drawn_ms >= 0) {
    // Let the page settle before reading memory, as a user would see it.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    if (shot) {
      GdkPixbuf* pb = nullptr;
      accent_pixels(&pb);
      if (pb) {
        gdk_pixbuf_save(pb, shot, "png", nullptr, nullptr);
        g_object_unref(pb);
      }
    }
    auto pids = tree(child);
    long pss = 0;
    for (int p : pids) pss += pss_kib(p);
    double cores = -1;
    if (idle > 0) {
      auto a = cpu_of(pids);
      const auto ta = Clock::now();
      std::this_thread::sleep_for(std::chrono::duration<double>(idle));
      auto b = cpu_of(tree(child));
      const double wall = std::chrono::duration<double>(Clock::now() - ta).count();
      long ticks = 0;
      for (auto [p, t] : b) ticks += t - (a.count(p) ? a[p] : 0);
      cores = double(ticks) / double(sysconf(_SC_CLK_TCK)) / wall;
    }
    std::printf("{\"drawn_ms\":%.1f,\"pss_kib\":%ld,\"processes\":%zu,\"cpu_cores\":%.4f}\n", drawn_ms, pss,
                pids.size(), cores);
  } else {
    std::fprintf(stderr, "bench-startup: nothing drawn within %.0f s\n", timeout);
    status = 1;
  }
  // Only what this tool started: its child's group and the child's descendants.
  const auto started = tree(child);
  kill(-child, SIGTERM);
  for (int k = 0; k < 50 && waitpid(child, nullptr, WNOHANG) != child; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(-child, SIGKILL);
  for (int p : started)
    if (p != child) kill(p, SIGKILL);
  waitpid(child, nullptr, 0);
  std::fflush(stdout);
  return status;
}
