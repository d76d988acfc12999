#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include "base/file.h"
#include "base/text.h"
#include "winsys/child.h"
#include "winsys/netif.h"
#include "winsys/winsys.h"

namespace winsys {

bool IsZeroTierIface(std::string_view name) { return windowsZeroTierName(name); }
bool IsVirtualIface(std::string_view name) { return windowsVirtualName(name); }
const char* zeroTierService() { return "ZeroTierOneService"; }

std::vector<adapterInfo> listAdapters() {
  const ULONG flags =
      GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // The list may grow between the size query and the call; try a few times.
  std::vector<unsigned char> buf(16 * 1024);
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  for (int i = 0; i < 4 && rc == ERROR_BUFFER_OVERFLOW; ++i) {
    ULONG size = static_cast<ULONG>(buf.size());
    rc = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                              reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
    if (rc == ERROR_BUFFER_OVERFLOW) buf.resize(size);
  }
  std::vector<adapterInfo> out;
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    adapterInfo info;
    info.name = a->FriendlyName ? base::Utf16ToUtf8(std::wstring_view(a->FriendlyName)) : "";
    info.up = a->OperStatus == IfOperStatusUp;
    info.loopback = a->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      adapterInfo::unicast addr;
      addr.prefix = u->OnLinkPrefixLength;
      if (sa->sa_family == AF_INET) {
        auto* p = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
        addr.addr.assign(p, p + 4);
      } else if (sa->sa_family == AF_INET6) {
        auto* p = reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
        addr.addr.assign(p, p + 16);
      } else {
        continue;
      }
      info.addrs.push_back(std::move(addr));
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::string FindZeroTierCli() {
  // A folder variable that is not set gives no candidate: a bare relative
  // path would be looked up in whatever the current folder is.
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"}) {
    std::string dir = base::Getenv(var);
    if (dir.empty()) continue;
    for (const char* name : {"ZeroTier\\One\\zerotier-cli.bat", "ZeroTier\\One\\zerotier-cli.exe"}) {
      std::string p = base::JoinPath(dir, name);
      if (base::Exists(p) && !base::IsDir(p)) return p;
    }
  }
  auto found = lookPath("zerotier-cli");
  return found ? base::Utf16ToUtf8(std::wstring_view(*found)) : "";
}

}  // namespace winsys
