// The local printer queues that feed the forwarders. On Linux the program
// keeps one CUPS queue per remote entry, named as the entry's queue name,
// whose device is the entry's forwarder spoken to in the line printer
// protocol; it makes and updates such queues and removes them when their
// entry goes while it runs, but never touches a queue it did not make. On Windows the
// queue's Standard TCP/IP port is set up outside the program.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "rprint/config.h"

namespace rprint {

// The device of a forwarder's queue; the path "/ombrihost" marks the
// queues this program made.
std::string ForwardDeviceURI(int64_t localPort);
bool IsForwardDeviceURI(const std::string& uri);

// Makes or updates the queue of each entry, and removes the queues of
// entries that are gone. mine holds the queues this process has made or
// kept for an entry; only those are ever removed, so that another copy of
// the program on the same PC (or a queue someone else pointed at a
// forwarder) keeps its queues. Problems are logged, once each.
void SyncForwardQueues(const std::vector<Remote>& remotes, std::set<std::string>& mine);

}  // namespace rprint
