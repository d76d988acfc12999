// This PC's addresses read from real interfaces. tests/e2e/netif.sh makes a
// network namespace with these links and runs this test inside it, with
// OMBRI_NETNS_TEST=1 (the Windows build in a Wine session started inside
// the namespace, since Wine lists the adapters in its own service process):
//
//   lo            127.0.0.1/8       loopback
//   ZeroTier-One  10.147.17.5/24    ZeroTier by its name on both builds
//   ztk4jq2xyz    10.147.20.3/32    ZeroTier's Linux name: ZeroTier on Linux,
//                                   an ordinary adapter on Windows
//   eth1          192.168.1.20/24, 169.254.10.20/16, fd00::20/64
//   docker0       172.17.0.1/16     a bridge with a port, up
//   eth2          192.168.50.2/24   down
//   eth3          58.1.2.3/24       public
//   eth4          10.147.17.5/16    the ZeroTier address again
//
// Links may come with a second end (a veth peer) that has no IPv4 address.
#include <gtest/gtest.h>

#include "base/file.h"
#include "printsvc/zt.h"
#include "rprint/discover.h"
#include "support/netif_print.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/ztcli.h"
#include "winsys/netif.h"

namespace winsys {
namespace {

ZTAddr rec(const char* iface, const char* ip, const char* cidr, const char* bc) {
  return {iface, boost::asio::ip::make_address_v4(ip), cidr,
          boost::asio::ip::make_address_v4(bc)};
}

TEST(InterfacesInNamespace, AddressesByKind) {
  if (base::Getenv("OMBRI_NETNS_TEST") != "1")
    GTEST_SKIP() << "runs inside the network namespace of tests/e2e/netif.sh";
  const ZTAddr zt = rec("ZeroTier-One", "10.147.17.5", "10.147.17.0/24", "10.147.17.255");
  const ZTAddr ztLinux = rec("ztk4jq2xyz", "10.147.20.3", "10.147.20.3/32", "10.147.20.3");
  const ZTAddr eth1 = rec("eth1", "192.168.1.20", "192.168.1.0/24", "192.168.1.255");
  const ZTAddr docker = rec("docker0", "172.17.0.1", "172.17.0.0/16", "172.17.255.255");
  const ZTAddr eth3 = rec("eth3", "58.1.2.3", "58.1.2.0/24", "58.1.2.255");
  const ZTAddr eth4 = rec("eth4", "10.147.17.5", "10.147.0.0/16", "10.147.255.255");

  EXPECT_EQ(AllIPv4Addrs(), (std::vector<ZTAddr>{zt, ztLinux, eth1, docker, eth3, eth4}));
  if (testsupport::WindowsBuild()) {
    EXPECT_EQ(ZeroTierAddrs(), (std::vector<ZTAddr>{zt}));
    EXPECT_EQ(LANAddrs(), (std::vector<ZTAddr>{ztLinux, eth1}));
  } else {
    EXPECT_EQ(ZeroTierAddrs(), (std::vector<ZTAddr>{zt, ztLinux}));
    EXPECT_EQ(LANAddrs(), (std::vector<ZTAddr>{eth1}));
  }
  // Either way the ZeroTier address comes first and once.
  EXPECT_EQ(rprint::LocalAddrs(),
            (std::vector<std::string>{"10.147.17.5", "10.147.20.3", "192.168.1.20"}));
}

// With an address on a ZeroTier adapter the client counts as connected,
// whatever its network list says, and the page hides the setup form.
TEST(InterfacesInNamespace, ZeroTierReadyHint) {
  if (base::Getenv("OMBRI_NETNS_TEST") != "1")
    GTEST_SKIP() << "runs inside the network namespace of tests/e2e/netif.sh";
  testsupport::TempDir dir;
  testsupport::ZeroTierStandIn cli(dir.Join("zt"));
  cli.SetState({{"networks", base::Json::array()}});
  std::vector<std::string> ips{"10.147.17.5"};
  if (!testsupport::WindowsBuild()) ips.push_back("10.147.20.3");
  printsvc::ZTView v = printsvc::ZTState("8056C2E21C000001");
  EXPECT_TRUE(v.Installed);
  EXPECT_TRUE(v.Ready);
  EXPECT_TRUE(v.Joined);
  EXPECT_EQ(v.IPs, ips);
  EXPECT_EQ(v.NetworkID, "8056c2e21c000001");
  EXPECT_EQ(v.Hint, testsupport::WindowsBuild()
                        ? "已连上 ZeroTier，本机地址 10.147.17.5。"
                        : "已连上 ZeroTier，本机地址 10.147.17.5、10.147.20.3。");
}

}  // namespace
}  // namespace winsys
