// The name a spooler job carries, as the spooler itself stores it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testsupport {

// The title of job id in the queue (completed jobs too); nullopt when the
// platform cannot tell (under Wine job ids are Wine's own) or the job is
// not found.
std::optional<std::string> SpoolerJobTitle(const std::string& queue, int64_t id);

}  // namespace testsupport
