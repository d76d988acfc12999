#include <unistd.h>

#include "support/platform.h"

namespace testsupport {

bool UnderWine() { return false; }
bool WindowsBuild() { return false; }

std::shared_ptr<void> MakeUnreadable(const std::string& path) {
  if (::symlink("/nonexistent/ombri-test-file", path.c_str()) != 0) return nullptr;
  return std::make_shared<std::string>(path);
}

}  // namespace testsupport
