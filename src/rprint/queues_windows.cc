#include "rprint/queues.h"

namespace rprint {

// The Windows queue prints to a Standard TCP/IP port that the user or the
// installer points at the forwarder.
void SyncForwardQueues(const std::vector<Remote>&, std::set<std::string>&) {}

}  // namespace rprint
