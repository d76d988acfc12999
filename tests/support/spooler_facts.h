// What the system spooler of each platform shows of the test environment's
// queues (tests/env/up.sh), where the bindings may differ: the CUPS binding
// talks to the private cupsd, the Windows one to Wine's winspool, which in
// turn sits on that cupsd.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace testsupport {

struct SpoolerFacts {
  std::string portPrefix;  // how a queue's port begins
  std::string driverEnv;   // the environment named for a queue's driver
  bool listedByName;       // the list comes in order of the names
  // Whether PrintRaw's job id is the scheduler's (Wine numbers jobs
  // itself), and the title the scheduler holds for a job id (nullopt: it
  // has no such job).
  bool schedulerIds;
  std::function<std::optional<std::string>(int64_t id)> schedulerJobTitle;
};

SpoolerFacts SystemSpoolerFacts();

}  // namespace testsupport
