// A trading server of this build, started for one test: "--port 0" and the
// given arguments. Its first line of output is the port; the rest is drained,
// so it never blocks on a full pipe. It goes with the test process (also when
// a time-out kills that) and is stopped with SIGTERM at the latest when the
// holder goes.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ServerProcess {
 public:
  ServerProcess() = default;
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // False, with a test failure, when it does not start or prints no port.
  bool start(const std::string& binary, const std::vector<std::string>& args);
  unsigned short port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Its exit status after SIGTERM; -1 when it was not running or died of a signal.
  int stop();
  // SIGKILL, as a crash or a power cut would end it: no shutdown of its own.
  void kill_now();
  // Stops reading its output, as a starter that goes away does.
  void close_output();

 private:
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  int out_ = -1;
  std::atomic<bool> draining_{false};
  std::thread drain_;
};

// The seeded demo (--seed 7) with the test-control routes, and `extra`.
std::vector<std::string> with_test_control(std::vector<std::string> extra = {});

}  // namespace testsupport
