#include <gtest/gtest.h>

#include "base/file.h"
#include "winsys/helpers_test.h"
#include "winsys/systemd.h"
#include "winsys/winsys.h"

namespace winsys {
namespace {

TEST(UnitState, MapsSystemdStatesToServiceWords) {
  struct Case {
    const char* show;
    const char* word;
    bool ok;
  } cases[] = {
      {"LoadState=loaded\nActiveState=active\n", "Running", true},
      {"ActiveState=active\nLoadState=loaded", "Running", true},  // any order
      {"LoadState=loaded\nActiveState=reloading\n", "Running", true},
      {"LoadState=loaded\nActiveState=activating\n", "StartPending", true},
      {"LoadState=loaded\nActiveState=deactivating\n", "StopPending", true},
      {"LoadState=loaded\nActiveState=inactive\n", "Stopped", true},
      {"LoadState=loaded\nActiveState=failed\n", "Stopped", true},
      {"LoadState=masked\nActiveState=inactive\n", "Stopped", true},
      {"LoadState=loaded\nActiveState=maintenance\n", "Unknown", true},
      {"LoadState=not-found\nActiveState=inactive\n", "", false},
      {"LoadState=bad-setting\nActiveState=inactive\n", "", false},
      {"LoadState=error\nActiveState=inactive\n", "", false},
      {"LoadState=loaded\n", "", false},
      {"", "", false},
      {"System has not been booted with systemd as init system (PID 1). Can't operate.", "", false},
  };
  for (const auto& c : cases) {
    auto [word, ok] = unitStateWord(c.show);
    EXPECT_EQ(word, c.word) << c.show;
    EXPECT_EQ(ok, c.ok) << c.show;
  }
}

TEST(ServiceStatusLinux, WithoutSystemdNothingIsKnown) {
  if (base::IsDir("/run/systemd/system")) GTEST_SKIP() << "systemd runs here";
  EXPECT_EQ(ServiceStatus("cups"), (std::pair<std::string, bool>{"", false}));
  // systemctl itself refuses to answer when systemd is not the init system.
  EXPECT_EQ(unitStatus("systemctl", "cups"), (std::pair<std::string, bool>{"", false}));
  EXPECT_EQ(unitStatus("ombri-no-systemctl", "cups"), (std::pair<std::string, bool>{"", false}));
}

TEST(ServiceStatusLinux, UnknownUnitIsNotOk) {
  EXPECT_EQ(ServiceStatus("ombri-no-such-unit"), (std::pair<std::string, bool>{"", false}));
}

using FirewallLinuxTest = testing::HelperTest;

TEST_F(FirewallLinuxTest, RulesAreLeftToTheAdministrator) {
  EXPECT_TRUE(EnsureFirewallRule("Ombri远程打印", 9640, "TCP", "LocalSubnet"));
  RemoveFirewallRule("Ombri远程打印");
  EXPECT_TRUE(NetshCalls().empty()) << "netsh must not be run on Linux";
}

}  // namespace
}  // namespace winsys
