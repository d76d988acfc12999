#include "rprint/paths.h"

namespace rprint {

// The service keeps its settings and job log across reboots, where
// programs keep their state; a temporary folder may be emptied at boot.
std::string defaultDataRoot() { return "/var/lib"; }

}  // namespace rprint
