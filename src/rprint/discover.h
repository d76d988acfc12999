// The addresses this PC publishes to its peers.
#pragma once

#include <string>
#include <vector>

#include "winsys/netif.h"

namespace rprint {

// This PC's addresses as dotted-decimal texts: the ZeroTier adapters' first,
// then the private LAN's, each address once. Looked up afresh on every call.
std::vector<std::string> LocalAddrs();

// LocalAddrs from the two lists.
std::vector<std::string> localAddrsFrom(const std::vector<winsys::ZTAddr>& zerotier,
                                        const std::vector<winsys::ZTAddr>& lan);

}  // namespace rprint
