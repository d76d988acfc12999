#include <gtest/gtest.h>

#include "base/file.h"
#include "base/json.h"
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

using ServiceStatusLinux = testing::HelperTest;

// The state of a unit as systemctl (the stand-in, first on PATH) reports
// it. ServiceStatus asks only where systemd is the init system.
TEST_F(ServiceStatusLinux, AsSystemctlShowsIt) {
  using State = std::pair<std::string, bool>;
  ASSERT_TRUE(base::WriteFile(base::JoinPath(dir_, "units"), R"({
    "ombri-run.service": {"LoadState": "loaded", "ActiveState": "active"},
    "ombri-stop.service": {"LoadState": "loaded", "ActiveState": "inactive"},
    "ombri-start.service": {"LoadState": "loaded", "ActiveState": "activating"}})"));
  struct Case {
    const char* title;
    std::string program, unit;
    State want;
    bool called;  // the stand-in ran
  } cases[] = {
      {"running", "systemctl", "ombri-run", {"Running", true}, true},
      {"stopped", "systemctl", "ombri-stop", {"Stopped", true}, true},
      {"starting", "systemctl", "ombri-start", {"StartPending", true}, true},
      {"unknown unit", "systemctl", "ombri-no-such-unit", {"", false}, true},
      {"no systemctl", "ombri-no-systemctl", "ombri-run", {"", false}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    (void)base::RemoveFile(base::JoinPath(dir_, "calls"));
    EXPECT_EQ(unitStatus(c.program, c.unit), c.want);
    auto calls = Lines("calls");
    if (!c.called) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(base::Json::parse(calls[0]),
              (base::Json{"show", "--property=LoadState,ActiveState", "--", c.unit}));
    // ServiceStatus finds systemctl on the search path like any program.
    bool systemd = base::IsDir("/run/systemd/system");
    EXPECT_EQ(ServiceStatus(c.unit), systemd ? c.want : (State{"", false}));
    EXPECT_EQ(Lines("calls").size(), systemd ? 2u : 1u) << "systemctl asked without systemd";
  }

  // A machine whose init system is not systemd: systemctl refuses.
  ASSERT_TRUE(base::WriteFile(base::JoinPath(dir_, "units"), R"({"booted": false,
    "ombri-run.service": {"LoadState": "loaded", "ActiveState": "active"}})"));
  EXPECT_EQ(unitStatus("systemctl", "ombri-run"), (State{"", false}));
  // The real program says the same where systemd does not run.
  if (!base::IsDir("/run/systemd/system") && base::Exists("/usr/bin/systemctl")) {
    EXPECT_EQ(unitStatus("/usr/bin/systemctl", "cups"), (State{"", false}));
  }
}

using FirewallLinuxTest = testing::HelperTest;

TEST_F(FirewallLinuxTest, RulesAreLeftToTheAdministrator) {
  EXPECT_TRUE(EnsureFirewallRule("Ombri远程打印", 9640, "TCP", "LocalSubnet"));
  RemoveFirewallRule("Ombri远程打印");
  EXPECT_TRUE(NetshCalls().empty()) << "netsh must not be run on Linux";
}

}  // namespace
}  // namespace winsys
