// The cold figure of a bench: what a fresh process of the same program prints
// when asked for one pass of `kind` (`self --one-pass kind`), or -1.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

inline double fresh_pass(const char* self, const char* kind) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    execl(self, self, "--one-pass", kind, nullptr);
    _exit(127);
  }
  close(fds[1]);
  char line[64] = {};
  FILE* out = fdopen(fds[0], "r");
  const bool got = fgets(line, sizeof line, out) != nullptr;
  fclose(out);
  int status = 0;
  waitpid(pid, &status, 0);
  return got && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? std::atof(line) : -1;
}
