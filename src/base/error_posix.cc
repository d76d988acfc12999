#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace base {

std::string SysErrorText(long code) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* s = strerror_r(static_cast<int>(code), buf, sizeof buf);
  return s ? s : "error " + std::to_string(code);
}

long LastSysError() { return errno; }

}  // namespace base
