/*
 * Builds IPv4 address records from an adapter list, sorts them into ZeroTier and private-LAN sets,
 * and runs the ZeroTier command-line tool. The name tests for both platforms are defined here;
 * IsZeroTierIface and IsVirtualIface map to one platform's pair, and listAdapters,
 * FindZeroTierCli, runBatch and zeroTierService come from the platform side. addrsOf filters
 * adapters and derives each network and broadcast, and lanFrom narrows a full list against the
 * ZeroTier one. LANAddrs reads the adapters once and feeds both lists from that one reading.
 */
#include "winsys/netif.h"

#include <set>

#include "base/text.h"
#include "winsys/child.h"
#include "winsys/winsys.h"

namespace winsys {

namespace {

bool hasAny(std::string_view lower, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (lower.find(w) != std::string_view::npos) return true;
  return false;
}

bool startsWithAny(std::string_view lower, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (lower.starts_with(p)) return true;
  return false;
}

// Lower-case letters and digits only, since callers pass lowercased names: "ZT5U4ABCDE" passes
// after lowering, and "zt-office" fails at the dash.
bool isAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// 4 bytes, or the IPv4-mapped form ::ffff:a.b.c.d reduced to them.
std::optional<std::array<uint8_t, 4>> ipv4Bytes(std::span<const uint8_t> ip) {
  // Among 16-byte addresses only ::ffff:a.b.c.d counts as IPv4, meaning ten zero bytes and then
  // two 0xFF. The IPv4-compatible ::a.b.c.d and any other length give nullopt.
  if (ip.size() == 4) return std::array<uint8_t, 4>{ip[0], ip[1], ip[2], ip[3]};
  if (ip.size() != 16) return std::nullopt;
  for (int i = 0; i < 10; ++i)
    if (ip[i] != 0) return std::nullopt;
  if (ip[10] != 0xFF || ip[11] != 0xFF) return std::nullopt;
  return std::array<uint8_t, 4>{ip[12], ip[13], ip[14], ip[15]};
}

}  // namespace

bool windowsZeroTierName(std::string_view name) {
  return base::ToLower(name).find("zerotier") != std::string::npos;
}

bool windowsVirtualName(std::string_view name) {
  std::string n = base::ToLower(name);
  return hasAny(n, {"zerotier", "vethernet", "hyper-v", "vmware", "vmnet", "virtualbox", "vbox",
                    "docker", "wsl", "tap-", "tailscale", "wireguard", "openvpn", "npcap",
                    "loopback"});
}

// On Linux a name is ZeroTier if "zerotier" appears anywhere, or if it is zt followed by at least
// one character and all the rest are letters or digits. So "zt" alone and "zt-office" are not
// ZeroTier names.
bool linuxZeroTierName(std::string_view name) {
  std::string n = base::ToLower(name);
  if (n.find("zerotier") != std::string::npos) return true;
  if (n.size() <= 2 || !n.starts_with("zt")) return false;
  for (size_t i = 2; i < n.size(); ++i)
    if (!isAlnum(n[i])) return false;
  return true;
}

// "lo" must match the whole name, so "lo0" is not virtual. The prefixes, zt among them, also catch
// names the ZeroTier test rejects, such as "zt-office".
bool linuxVirtualName(std::string_view name) {
  if (windowsVirtualName(name) || linuxZeroTierName(name)) return true;
  std::string n = base::ToLower(name);
  return n == "lo" || startsWithAny(n, {"docker", "br-", "veth", "virbr", "vboxnet", "vmnet",
                                        "tun", "tap", "wg", "tailscale", "zt"});
}

bool IsPrivateIPv4(std::span<const uint8_t> ip) {
  auto b = ipv4Bytes(ip);
  if (!b) return false;
  auto& a = *b;
  return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

std::vector<ZTAddr> addrsOf(const std::vector<adapterInfo>& adapters,
                            const std::function<bool(std::string_view)>& pred) {
  std::vector<ZTAddr> out;
  for (const auto& a : adapters) {
    if (!a.up || a.loopback || !pred(a.name)) continue;
    for (const auto& u : a.addrs) {
      auto b = ipv4Bytes(u.addr);
      if (!b || (*b)[0] == 169) continue;  // IPv6, and the automatic 169.254.x.x
      ZTAddr z;
      z.Iface = a.name;
      z.IP = boost::asio::ip::address_v4(*b);
      if (u.prefix >= 0 && u.prefix <= 32) {
        uint32_t mask = u.prefix == 0 ? 0 : ~uint32_t{0} << (32 - u.prefix);
        uint32_t ip = z.IP.to_uint();
        z.CIDR = boost::asio::ip::address_v4(ip & mask).to_string() + "/" +
                 std::to_string(u.prefix);
        z.Broadcast = boost::asio::ip::address_v4(ip | ~mask);
      } else {
        // A prefix outside 0..32, such as the -1 given for an unreadable mask or 33, is written as
        // it is after the address itself, and Broadcast stays empty.
        z.CIDR = z.IP.to_string() + "/" + std::to_string(u.prefix);
      }
      out.push_back(std::move(z));
    }
  }
  return out;
}

std::vector<ZTAddr> lanFrom(const std::vector<ZTAddr>& zerotier, const std::vector<ZTAddr>& all,
                            const std::function<bool(std::string_view)>& isVirtual) {
  // Addresses are matched by their text, so a second adapter holding a ZeroTier adapter's IP is
  // dropped whatever its prefix.
  std::set<std::string> zt;
  for (const auto& z : zerotier) zt.insert(z.IP.to_string());
  std::vector<ZTAddr> out;
  for (const auto& a : all) {
    auto bytes = a.IP.to_bytes();
    if (zt.count(a.IP.to_string()) || isVirtual(a.Iface) || !IsPrivateIPv4(bytes)) continue;
    out.push_back(a);
  }
  return out;
}

std::vector<ZTAddr> adaptersMatching(const std::function<bool(std::string_view)>& pred) {
  return addrsOf(listAdapters(), pred);
}

std::vector<ZTAddr> ZeroTierAddrs() { return adaptersMatching(IsZeroTierIface); }

bool anyName(std::string_view) { return true; }

std::vector<ZTAddr> AllIPv4Addrs() { return adaptersMatching(anyName); }

std::vector<ZTAddr> LANAddrs() {
  auto adapters = listAdapters();  // one look for both lists
  return lanFrom(addrsOf(adapters, IsZeroTierIface), addrsOf(adapters, anyName), IsVirtualIface);
}

std::vector<std::string> ipList(const std::vector<ZTAddr>& addrs) {
  std::vector<std::string> out;
  for (const auto& a : addrs) out.push_back(a.IP.to_string());
  return out;
}

// Without a tool nothing runs and the result is "". A .bat in any letter case goes through
// runBatch and anything else runs directly. Only the output text is kept, whatever error the run
// reports.
std::string RunZeroTierCli(const std::vector<std::string>& args) {
  std::string cli = FindZeroTierCli();
  if (cli.empty()) return "";
  const auto limit = std::chrono::seconds(10);
  if (base::ToLower(cli).ends_with(".bat")) return runBatch(limit, cli, args).text;
  return RunHidden(limit, cli, args).text;
}

bool ZeroTierInstalled() {
  // The tool search runs only when the service check fails.
  return ServiceStatus(zeroTierService()).second || !FindZeroTierCli().empty();
}

std::string ZeroTierJoin(const std::string& nwid) { return RunZeroTierCli({"join", nwid}); }

}  // namespace winsys
