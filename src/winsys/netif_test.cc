#include "winsys/netif.h"

#include <gtest/gtest.h>

#include "support/netif_print.h"
#include "support/ztcli.h"
#include "winsys/child.h"
#include "winsys/helpers_test.h"

namespace winsys {
namespace {

// The columns are Windows ZeroTier, Windows virtual, Linux ZeroTier and Linux virtual, so each row
// checks one name against all four tests.
TEST(NameClasses, WindowsAndLinuxNames) {
  struct Case {
    const char* name;
    bool winZeroTier, winVirtual, linuxZeroTier, linuxVirtual;
  } cases[] = {
      // Windows connection names.
      {"ZeroTier One [8056c2e21c000001]", true, true, true, true},
      {"ZEROTIER One", true, true, true, true},
      {"以太网", false, false, false, false},
      {"WLAN", false, false, false, false},
      {"Wi-Fi 2", false, false, false, false},
      {"vEthernet (WSL)", false, true, false, true},
      {"vEthernet (Default Switch)", false, true, false, true},
      {"Hyper-V Virtual Ethernet Adapter", false, true, false, true},
      {"VMware Network Adapter VMnet8", false, true, false, true},
      {"VirtualBox Host-Only Network", false, true, false, true},
      {"以太网 2 (VBox)", false, true, false, true},
      {"Docker NAT", false, true, false, true},
      {"TAP-Windows Adapter V9", false, true, false, true},
      {"Tailscale", false, true, false, true},
      {"WireGuard Tunnel", false, true, false, true},
      {"OpenVPN Data Channel Offload", false, true, false, true},
      {"Npcap Loopback Adapter", false, true, false, true},
      {"Loopback Pseudo-Interface 1", false, true, false, true},
      {"tap", false, false, false, true},  // "tap-" is a Windows word, "tap*" a Linux name
      // Linux interface names.
      {"ztk4jq2xyz", false, false, true, true},
      {"zt0", false, false, true, true},
      {"ZT5U4ABCDE", false, false, true, true},
      {"zt", false, false, false, true},
      {"zt-office", false, false, false, true},
      {"lo", false, false, false, true},
      {"lo0", false, false, false, false},
      {"docker0", false, true, false, true},
      {"br-3f2a9c1d0e7b", false, false, false, true},
      {"veth12ab34c", false, false, false, true},
      {"virbr0", false, false, false, true},
      {"vboxnet0", false, true, false, true},
      {"vmnet1", false, true, false, true},
      {"tun0", false, false, false, true},
      {"tap0", false, false, false, true},
      {"wg0", false, false, false, true},
      {"tailscale0", false, true, false, true},
      {"eth0", false, false, false, false},
      {"enp3s0", false, false, false, false},
      {"wlp2s0", false, false, false, false},
      {"bridge0", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(windowsZeroTierName(c.name), c.winZeroTier);
    EXPECT_EQ(windowsVirtualName(c.name), c.winVirtual);
    EXPECT_EQ(linuxZeroTierName(c.name), c.linuxZeroTier);
    EXPECT_EQ(linuxVirtualName(c.name), c.linuxVirtual);
  }
}

// mapped builds the ::ffff:a.b.c.d form, the only 16-byte input that is accepted.
TEST(IsPrivateIPv4, OnlyTheThreePrivateBlocks) {
  auto mapped = [](uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, a, b, c, d};
  };
  struct Case {
    std::vector<uint8_t> ip;
    bool want;
  } cases[] = {
      {{10, 0, 0, 0}, true},
      {{10, 255, 255, 255}, true},
      {{172, 16, 0, 1}, true},
      {{172, 31, 255, 255}, true},
      {{172, 15, 0, 1}, false},
      {{172, 32, 0, 1}, false},
      {{192, 168, 1, 20}, true},
      {{192, 169, 1, 20}, false},
      {{100, 64, 0, 1}, false},
      {{169, 254, 10, 20}, false},
      {{127, 0, 0, 1}, false},
      {{58, 1, 2, 3}, false},
      {{11, 0, 0, 1}, false},
      {mapped(192, 168, 1, 5), true},
      {mapped(8, 8, 8, 8), false},
      // Not IPv4: other lengths, IPv6, and the old IPv4-compatible form.
      {{}, false},
      {{10, 0, 0}, false},
      {{10, 0, 0, 1, 0}, false},
      {{0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, false},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 1}, false},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFE, 10, 0, 0, 1}, false},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Prints the bytes with dots so that a failing row can be told apart.
    for (auto b : c.ip) shown += std::to_string(b) + ".";
    EXPECT_EQ(IsPrivateIPv4(c.ip), c.want) << shown;
  }
}

// v4 and v6 each build one adapter address. v6 begins with a nonzero byte, so it can never read as
// IPv4-mapped.
adapterInfo::unicast v4(uint8_t a, uint8_t b, uint8_t c, uint8_t d, int prefix) {
  return {{a, b, c, d}, prefix};
}
adapterInfo::unicast v6(uint8_t first, int prefix) {
  return {{first, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, prefix};
}
// rec builds an expected record, always with a broadcast address.
ZTAddr rec(const char* iface, const char* ip, const char* cidr, const char* bc) {
  return {iface, boost::asio::ip::make_address_v4(ip), cidr,
          boost::asio::ip::make_address_v4(bc)};
}

// A Windows PC with ZeroTier, Wi-Fi, WSL, a cable without link, the
// loopback pseudo-interface and an adapter with a public address.
std::vector<adapterInfo> windowsPC() {
  return {
      {"Loopback Pseudo-Interface 1", true, true, {v4(127, 0, 0, 1, 8)}},
      {"WLAN", true, false, {v6(0xFE, 64), v4(192, 168, 1, 20, 24), v4(169, 254, 3, 4, 16)}},
      {"ZeroTier One [8056c2e21c000001]", true, false,
       {v4(10, 147, 17, 5, 24), v6(0xFD, 88), v4(10, 147, 20, 3, 32)}},
      {"vEthernet (WSL)", true, false, {v4(172, 22, 0, 1, 20)}},
      {"以太网", false, false, {v4(192, 168, 50, 2, 24)}},
      {"以太网 3", true, false, {v4(58, 1, 2, 3, 24)}},
      {"仅自动地址", true, false, {v4(169, 254, 10, 20, 16), v6(0xFE, 64)}},
      // The same address as the ZeroTier adapter's, on a second adapter.
      {"以太网 4", true, false, {v4(10, 147, 17, 5, 16)}},
  };
}

TEST(AdapterAddrs, RecordsOfAdaptersThatAreUp) {
  // Three adapters vanish entirely: the loopback-flagged one, the one that is down and the one
  // with only automatic addresses. IPv6 and 169.254 addresses fall out of the rest. The /32 gives
  // a network and broadcast equal to the address, and "以太网 4" stays despite repeating the ZeroTier
  // IP.
  auto all = addrsOf(windowsPC(), anyName);
  std::vector<ZTAddr> want = {
      rec("WLAN", "192.168.1.20", "192.168.1.0/24", "192.168.1.255"),
      rec("ZeroTier One [8056c2e21c000001]", "10.147.17.5", "10.147.17.0/24", "10.147.17.255"),
      rec("ZeroTier One [8056c2e21c000001]", "10.147.20.3", "10.147.20.3/32", "10.147.20.3"),
      rec("vEthernet (WSL)", "172.22.0.1", "172.22.0.0/20", "172.22.15.255"),
      rec("以太网 3", "58.1.2.3", "58.1.2.0/24", "58.1.2.255"),
      rec("以太网 4", "10.147.17.5", "10.147.0.0/16", "10.147.255.255"),
  };
  EXPECT_EQ(all, want);

  auto zt = addrsOf(windowsPC(), windowsZeroTierName);
  EXPECT_EQ(ipList(zt), (std::vector<std::string>{"10.147.17.5", "10.147.20.3"}));
  // Only the private address of a physical adapter that ZeroTier does not
  // also have.
  auto lan = lanFrom(zt, all, windowsVirtualName);
  EXPECT_EQ(lan, (std::vector<ZTAddr>{want[0]}));
}

TEST(AdapterAddrs, OddPrefixesAndNoAdapters) {
  // Prefix 0 exercises the zero-mask case. Prefix 33 is out of range, so the CIDR keeps the
  // address and the raw number and no broadcast is set.
  auto got = addrsOf({{"eth0", true, false, {v4(10, 1, 2, 3, 0), v4(10, 1, 2, 4, 33)}}}, anyName);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].CIDR, "0.0.0.0/0");
  EXPECT_EQ(got[0].Broadcast, boost::asio::ip::make_address_v4("255.255.255.255"));
  EXPECT_EQ(got[1].CIDR, "10.1.2.4/33");
  EXPECT_FALSE(got[1].Broadcast);
  // An empty adapter list gives empty results at each stage.
  EXPECT_TRUE(addrsOf({}, anyName).empty());
  EXPECT_TRUE(lanFrom({}, {}, windowsVirtualName).empty());
}

// The expected form is cmd /s /c followed by the whole command inside one more pair of quotes,
// with the path quoted within. An argument with a blank and an empty argument are quoted; the
// others are not. A path holding % or a quote is refused.
TEST(BatchCommandLine, QuotesThePathWholeAndRefusesCommandText) {
  const std::string bat = "C:\\Program Files (x86)\\ZeroTier\\One\\zerotier-cli.bat";
  struct Case {
    std::string bat;
    std::vector<std::string> args;
    std::optional<std::string> want;
  } cases[] = {
      {bat, {"join", "8056c2e21c000001"},
       "cmd /s /c \"\"" + bat + "\" join 8056c2e21c000001\""},
      {bat, {}, "cmd /s /c \"\"" + bat + "\"\""},
      {bat, {"a b", ""}, "cmd /s /c \"\"" + bat + "\" \"a b\" \"\"\""},
      {"C:\\100%\\zerotier-cli.bat", {"info"}, std::nullopt},
      {"C:\\a\"b\\zerotier-cli.bat", {"info"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(batchCommandLine(c.bat, c.args), c.want) << c.bat;
  // Any of cmd's special characters or a line break in an argument refuses the whole command line,
  // even when the other argument is plain.
  for (const char* arg : {"8056c2e21c000001&calc", "a|b", "x>y", "x<y", "%PATH%", "!v!",
                          "\"q\"", "(x)", "a^b", "a\nb", "a\rb"})
    EXPECT_EQ(batchCommandLine(bat, {"join", arg}), std::nullopt) << arg;
}

// The stand-in tool as this platform finds it: the batch form under
// "Program Files (x86)" on Windows, the script on PATH on Linux.
class ZeroTierCliTest : public testing::HelperTest {};
using testsupport::ZeroTierStandIn;

TEST_F(ZeroTierCliTest, RunsTheToolAndReturnsItsTrimmedOutput) {
  ZeroTierStandIn zt(dir_);
  zt.SetState({{"networks",
                {{{"nwid", "8056c2e21c000001"}, {"status", "ACCESS_DENIED"}},
                 {{"nwid", "1c33c1ced015c144"},
                  {"status", "OK"},
                  {"ips", "10.147.17.5/24"}}}}});
  EXPECT_EQ(FindZeroTierCli(), zt.PathOf(ZeroTierStandIn::Form::kBatAndExe,
                                         ZeroTierStandIn::Where::kProgramFilesX86));
  EXPECT_TRUE(ZeroTierInstalled());
  EXPECT_EQ(RunZeroTierCli({"info"}), "200 info 89e92ceeff 1.6.6 ONLINE");
  std::string list = RunZeroTierCli({"listnetworks"});
  EXPECT_NE(list.find("<nwid>"), std::string::npos) << list;
  EXPECT_NE(list.find("200 listnetworks 8056c2e21c000001 - 02:11:22:33:44:55 ACCESS_DENIED"),
            std::string::npos)
      << list;
  EXPECT_TRUE(list.ends_with("ztk4jq2xyz 10.147.17.5/24")) << list;

  auto calls = zt.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2]["argv"], base::Json::array({"info"}));
  EXPECT_EQ(calls.back()["argv"], base::Json::array({"listnetworks"}));
}

// joinFailures 2 makes the first two joins print joinFailText. Each call returns whatever the tool
// printed, so the failure text is the result, and the third join succeeds.
TEST_F(ZeroTierCliTest, JoinGivesWhatTheToolSaysEachTime) {
  ZeroTierStandIn zt(dir_);
  zt.SetState({{"joinFailures", 2}, {"joinFailText", "400 join invalid"}});
  EXPECT_EQ(ZeroTierJoin("8056c2e21c000001"), "400 join invalid");
  EXPECT_EQ(ZeroTierJoin("8056c2e21c000001"), "400 join invalid");
  EXPECT_EQ(ZeroTierJoin("8056c2e21c000001"), "200 join OK");
  for (const auto& c : zt.Calls())
    EXPECT_EQ(c["argv"], base::Json::array({"join", "8056c2e21c000001"}));
  EXPECT_EQ(zt.Calls().size(), 3u);
  // The joined network now shows as waiting for the administrator.
  EXPECT_NE(RunZeroTierCli({"listnetworks"}).find("8056c2e21c000001 - 02:11:22:33:44:55 "
                                                 "REQUESTING_CONFIGURATION"),
            std::string::npos);

  // Without a running service the tool prints its complaint, and fails.
  zt.SetState({{"installed", false}});
  EXPECT_TRUE(ZeroTierJoin("8056c2e21c000001").starts_with("Error connecting to the ZeroTier "
                                                          "service"));
}

TEST_F(ZeroTierCliTest, WithoutAToolNothingRuns) {
  // A real zerotier-cli would be found by the search, so this test runs only where none is
  // installed. With no tool, nothing is called and ZeroTierInstalled is expected to be false.
  if (ZeroTierStandIn::RealToolPresent()) GTEST_SKIP() << "ZeroTier is installed here";
  ZeroTierStandIn zt(dir_, ZeroTierStandIn::Form::kNone);
  EXPECT_EQ(FindZeroTierCli(), "");
  EXPECT_EQ(RunZeroTierCli({"info"}), "");
  EXPECT_EQ(ZeroTierJoin("8056c2e21c000001"), "");
  EXPECT_TRUE(zt.Calls().empty());
  EXPECT_FALSE(ZeroTierInstalled());
}

}  // namespace
}  // namespace winsys
