// This PC's IPv4 addresses by kind (ZeroTier network, private LAN) and the
// ZeroTier command-line tool. Nothing here reports an error: an adapter
// list that cannot be read gives empty lists, a missing tool empty output.
// Every call looks afresh; calls from several threads are fine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

namespace winsys {

// One IPv4 address of one network adapter.
struct ZTAddr {
  std::string Iface;                    // the adapter's name as the system shows it
  boost::asio::ip::address_v4 IP;       // the unicast address
  std::string CIDR;                     // its network: "10.147.17.0/24"
  std::optional<boost::asio::ip::address_v4> Broadcast;  // "10.147.17.255"; absent for a bad prefix

  bool operator==(const ZTAddr&) const = default;
};

// The name classes, on the adapter's name. Windows: a ZeroTier adapter's
// name contains "zerotier" (any case); virtual adapters are known by words
// in their names (Hyper-V, VMware, VirtualBox, WSL, VPNs, loopback). Linux
// adds its own names: "zt" followed by letters and digits is ZeroTier, and
// lo, docker*, br-*, veth*, virbr*, vboxnet*, vmnet*, tun*, tap*, wg*,
// tailscale*, zt* are virtual. A ZeroTier adapter is always virtual.
bool IsZeroTierIface(std::string_view name);
bool IsVirtualIface(std::string_view name);

// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, given as 4 bytes or as 16
// bytes in the IPv4-mapped form. Nothing else (not 100.64.0.0/10, not
// 169.254.0.0/16, no other length).
bool IsPrivateIPv4(std::span<const uint8_t> ip);

// The IPv4 addresses of the adapters that are up, are not the loopback
// adapter and whose name the predicate accepts, in the system's order.
// Automatic addresses (169.x.x.x) are left out.
std::vector<ZTAddr> adaptersMatching(const std::function<bool(std::string_view)>& pred);
// The ZeroTier adapters' addresses.
std::vector<ZTAddr> ZeroTierAddrs();
// Every adapter's addresses.
std::vector<ZTAddr> AllIPv4Addrs();
// The private addresses of adapters that are not virtual, less any address
// that a ZeroTier adapter also has.
std::vector<ZTAddr> LANAddrs();

// The addresses as dotted-decimal texts, in order.
std::vector<std::string> ipList(const std::vector<ZTAddr>& addrs);

// The ZeroTier command-line tool, "" when none is found. Windows looks in
// ProgramFiles and then ProgramFiles(x86) under ZeroTier\One for
// zerotier-cli.bat, then zerotier-cli.exe, then on PATH; Linux on PATH,
// then /usr/sbin/zerotier-cli.
std::string FindZeroTierCli();
// Runs the tool (a .bat through "cmd /c") with the arguments, at most 10 s,
// and returns its decoded, trimmed output. Failures are not reported: a
// failed or killed run gives what it printed (nothing after a time-out);
// without a tool it returns "" at once.
std::string RunZeroTierCli(const std::vector<std::string>& args);
// True when the ZeroTier service's state can be read (whatever it is), or
// else when the tool is found. The service is "ZeroTierOneService" on
// Windows and the systemd unit "zerotier-one" on Linux.
bool ZeroTierInstalled();
// zerotier-cli join <nwid>; its output.
std::string ZeroTierJoin(const std::string& nwid);

// --- the pieces behind the operations above, kept apart for tests ---

// One adapter as the system lists it.
struct adapterInfo {
  std::string name;
  bool up = false;
  bool loopback = false;
  struct unicast {
    std::vector<uint8_t> addr;  // 4 bytes, or 16 for IPv6 and IPv4-mapped
    int prefix = 0;             // prefix length of its network
  };
  std::vector<unicast> addrs;
};
// The system's adapters in its order; empty when they cannot be listed
// (platform file).
std::vector<adapterInfo> listAdapters();
// The records adaptersMatching builds from a list.
std::vector<ZTAddr> addrsOf(const std::vector<adapterInfo>& adapters,
                            const std::function<bool(std::string_view)>& pred);
// A predicate that accepts every adapter.
bool anyName(std::string_view name);
// LANAddrs from the two lists and a virtual-name test.
std::vector<ZTAddr> lanFrom(const std::vector<ZTAddr>& zerotier, const std::vector<ZTAddr>& all,
                            const std::function<bool(std::string_view)>& isVirtual);

// The name classes of each platform (both builds test both).
bool windowsZeroTierName(std::string_view name);
bool windowsVirtualName(std::string_view name);
bool linuxZeroTierName(std::string_view name);
bool linuxVirtualName(std::string_view name);

// The platform's ZeroTier service name.
const char* zeroTierService();

}  // namespace winsys
