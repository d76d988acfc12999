#include <algorithm>

#include "support/cups_env.h"

namespace testsupport {

// Wine maps the Unix root to drive Z:.
std::string HostPath(const std::string& unixPath) {
  std::string p = "Z:" + unixPath;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

}  // namespace testsupport
