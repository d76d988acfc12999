// Runs a shell command line in tests and collects what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct ShellOutput {
  int status = -1;
  std::string out;  // standard output and standard error
};

inline ShellOutput Shell(const std::string& cmd) {
  ShellOutput r;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

inline bool Have(const std::string& program) {
  return Shell("command -v " + program + " >/dev/null").status == 0;
}

}  // namespace testsupport
