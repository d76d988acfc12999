#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "base/file.h"
#include "base/proc.h"

namespace base {
namespace {

Status writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::LastSys());
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace

std::vector<std::string> Args(int argc, char** argv) { return {argv, argv + argc}; }

Status Setenv(const std::string& name, const std::string& value) {
  if (::setenv(name.c_str(), value.c_str(), 1) != 0) return Fail(Error::LastSys());
  return {};
}

Status Unsetenv(const std::string& name) {
  if (::unsetenv(name.c_str()) != 0) return Fail(Error::LastSys());
  return {};
}

int64_t ProcessId() { return ::getpid(); }

bool ProcessAlive(int64_t pid) {
  // The state letter follows the command name, which ends with the last ')'.
  auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (stat) {
    size_t p = stat->rfind(')');
    if (p == std::string::npos || p + 2 >= stat->size()) return false;
    char state = (*stat)[p + 2];
    return state != 'Z' && state != 'X';
  }
  if (IsDir("/proc/self")) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

Status WriteStdout(std::string_view data) { return writeAll(1, data); }
Status WriteStderr(std::string_view data) { return writeAll(2, data); }

}  // namespace base
