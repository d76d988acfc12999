#include "support/job_title.h"

namespace testsupport {

std::optional<std::string> SpoolerJobTitle(const std::string&, int64_t) { return std::nullopt; }

}  // namespace testsupport
