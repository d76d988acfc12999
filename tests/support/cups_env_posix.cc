#include "support/cups_env.h"

namespace testsupport {

std::string HostPath(const std::string& unixPath) { return unixPath; }

}  // namespace testsupport
