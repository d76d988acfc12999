/*
 * Builds this PC's address list from one look at the adapters, with ZeroTier addresses before LAN
 * ones.
 */
#include "rprint/discover.h"

#include <algorithm>

namespace rprint {

std::vector<std::string> localAddrsFrom(const std::vector<winsys::ZTAddr>& zerotier,
                                        const std::vector<winsys::ZTAddr>& lan) {
  std::vector<std::string> out;
  for (const auto* list : {&zerotier, &lan})
    for (const auto& a : *list) {
      std::string ip = a.IP.to_string();
      // The linear search keeps an address at its first place, so one on both lists stays in the
      // ZeroTier part.
      if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(std::move(ip));
    }
  return out;
}

std::vector<std::string> LocalAddrs() {
  // One look at the adapters serves both lists.
  auto adapters = winsys::listAdapters();
  auto zerotier = winsys::addrsOf(adapters, winsys::IsZeroTierIface);
  auto all = winsys::addrsOf(adapters, winsys::anyName);
  return localAddrsFrom(zerotier, winsys::lanFrom(zerotier, all, winsys::IsVirtualIface));
}

}  // namespace rprint
