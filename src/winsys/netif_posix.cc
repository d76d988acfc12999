/*
 * Linux side of the adapter code. The name tests resolve to the Linux rules, and listAdapters
 * merges the per-address entries of getifaddrs into one record per interface, holding its flags,
 * its IPv4 and IPv6 addresses and their prefix lengths. FindZeroTierCli searches PATH and then
 * /usr/sbin, and runBatch hands the file and its arguments to cmd /c through RunHidden.
 */
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

#include "base/file.h"
#include "winsys/child.h"
#include "winsys/netif.h"
#include "winsys/winsys.h"

namespace winsys {

bool IsZeroTierIface(std::string_view name) { return linuxZeroTierName(name); }
bool IsVirtualIface(std::string_view name) { return linuxVirtualName(name); }
const char* zeroTierService() { return "zerotier-one"; }

namespace {

int prefixLength(const sockaddr* mask) {
  if (!mask) return -1;
  const unsigned char* p;
  size_t n;
  if (mask->sa_family == AF_INET) {
    p = reinterpret_cast<const unsigned char*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else if (mask->sa_family == AF_INET6) {
    p = reinterpret_cast<const unsigned char*>(
        &reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  } else {
    return -1;
  }
  int bits = 0;
  for (size_t i = 0; i < n; ++i) bits += __builtin_popcount(p[i]);
  return bits;
}

bool isExecutableFile(const std::string& path) {
  struct stat st;
  // The path must exist, be a regular file and be executable by this process, so a directory named
  // zerotier-cli is passed over.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<adapterInfo> listAdapters() {
  std::vector<adapterInfo> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  // getifaddrs gives one entry per address; the link entries come first, in
  // the kernel's order of the interfaces. An address with a label
  // ("eth0:1") belongs to the interface before the colon.
  std::map<std::string, size_t> index;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name) continue;
    std::string name = a->ifa_name;
    if (size_t colon = name.find(':'); colon != std::string::npos) name.resize(colon);
    // The first entry for a name appends its record and stores the index, and later entries reuse
    // it, so adapters keep the order in which they first appear.
    auto [it, added] = index.try_emplace(name, out.size());
    if (added) {
      adapterInfo info;
      info.name = name;
      out.push_back(std::move(info));
    }
    adapterInfo& info = out[it->second];
    // Up and running: the link is up and has its carrier.
    info.up = (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING);
    info.loopback = a->ifa_flags & IFF_LOOPBACK;
    // An entry without an address, or with a family other than IPv4 and IPv6 such as a link entry,
    // adds no address, but its adapter has already been listed.
    if (!a->ifa_addr) continue;
    adapterInfo::unicast u;
    if (a->ifa_addr->sa_family == AF_INET) {
      auto* p = reinterpret_cast<const unsigned char*>(
          &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr);
      u.addr.assign(p, p + 4);
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      auto* p = reinterpret_cast<const unsigned char*>(
          &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr);
      u.addr.assign(p, p + 16);
    } else {
      continue;
    }
    u.prefix = prefixLength(a->ifa_netmask);
    info.addrs.push_back(std::move(u));
  }
  ::freeifaddrs(list);
  return out;
}

std::string FindZeroTierCli() {
  std::string path = base::Getenv("PATH");
  size_t start = 0;
  // Using start <= size visits a final empty entry too, so "/bin:" gives "/bin" and then "". An
  // empty PATH gives a single empty entry, which leaves the fixed path below as the fallback.
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    std::string dir = path.substr(start, end - start);
    // An empty entry would mean the current folder; it is not searched.
    if (!dir.empty()) {
      std::string p = base::JoinPath(dir, "zerotier-cli");
      if (isExecutableFile(p)) return p;
    }
    start = end + 1;
  }
  if (isExecutableFile("/usr/sbin/zerotier-cli")) return "/usr/sbin/zerotier-cli";
  return "";
}

RunResult runBatch(std::chrono::milliseconds limit, const std::string& bat,
                   const std::vector<std::string>& args) {
  std::vector<std::string> full = {"/c", bat};
  full.insert(full.end(), args.begin(), args.end());
  return RunHidden(limit, "cmd", full);
}

}  // namespace winsys
