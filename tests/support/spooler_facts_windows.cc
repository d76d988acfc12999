#include "support/spooler_facts.h"

namespace testsupport {

SpoolerFacts SystemSpoolerFacts() {
  SpoolerFacts f;
  f.portPrefix = "CUPS:";  // Wine's port for a CUPS queue: "CUPS:<queue>"
  f.driverEnv = "Windows x64";
  f.listedByName = true;
  f.schedulerIds = false;
  f.schedulerJobTitle = [](int64_t) { return std::optional<std::string>(); };
  return f;
}

}  // namespace testsupport
