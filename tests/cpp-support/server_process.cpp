/*
 * Runs a server binary as a child process with its standard output on a pipe. start() forks, reads
 * the port from the first line and leaves the rest to a thread that discards it. stop() and
 * kill_now() signal the child, reap it and then call close_output(), which ends the thread. Both
 * reset pid_, so a repeated call signals nothing.
 */
#include "server_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace testsupport {

namespace {
constexpr int kFirstLineMs = 30000;
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> all = {binary, "--port", "0"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `all`, which must not change any more before the exec.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int fds[2];
  // Both ends close at exec, but the copy that dup2 puts on descriptor 1 does not inherit the flag
  // and stays open.
  if (pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe for the server's output";
    return false;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // The kernel ties this to the thread that forked: when that thread ends, the server gets
    // SIGTERM even if the test process lives on.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(fds[1], 1);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // While the parent held a write end, its reads would never see end of file after the child's
  // death.
  close(fds[1]);
  out_ = fds[0];
  if (pid_ < 0) {
    ADD_FAILURE() << "could not start " << binary;
    return false;
  }
  std::string line;
  char c = 0;
  while (line.size() < 8) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, kFirstLineMs) <= 0 || read(out_, &c, 1) != 1 || c == '\n') break;
    line += c;
  }
  // The length is checked before stoi, so the number cannot overflow: 123456 fails by length,
  // 70000 by range.
  if (line.empty() || line.size() > 5 || line.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(line) <= 0 || std::stoi(line) > 65535) {
    ADD_FAILURE() << binary << " printed no port (first line: \"" << line << "\")";
    return false;
  }
  port_ = static_cast<unsigned short>(std::stoi(line));
  draining_ = true;
  drain_ = std::thread([this] {
    char buf[4096];
    while (draining_) {
      pollfd p{out_, POLLIN, 0};
      // Waking every 100 ms lets the thread notice a cleared draining_ even when the server prints
      // nothing.
      if (poll(&p, 1, 100) < 0) break;
      if (p.revents && read(out_, buf, sizeof buf) <= 0) break;
    }
  });
  return true;
}

void ServerProcess::close_output() {
  draining_ = false;
  // The thread must be gone before the descriptor is closed, or it could read from another file
  // that was given the same number.
  if (drain_.joinable()) drain_.join();
  if (out_ >= 0) close(out_);
  out_ = -1;
}

int ServerProcess::stop() {
  int code = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    if (WIFEXITED(status)) code = WEXITSTATUS(status);
  }
  pid_ = -1;
  close_output();
  return code;
}

void ServerProcess::kill_now() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  close_output();
}

std::vector<std::string> with_test_control(std::vector<std::string> extra) {
  std::vector<std::string> args = {"--seed", "7", "--test-control"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

}  // namespace testsupport
