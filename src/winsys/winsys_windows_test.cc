#include <windows.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "winsys/helpers_test.h"
#include "winsys/winsys.h"

namespace winsys {
namespace {

using FirewallWindowsTest = testing::HelperTest;

TEST_F(FirewallWindowsTest, GoesThroughNetsh) {
  ASSERT_TRUE(EnsureFirewallRule("Ombri远程打印", 9640, "TCP", "LocalSubnet"));
  EXPECT_EQ(NetshRules().size(), 1u);
  RemoveFirewallRule("Ombri远程打印");
  EXPECT_EQ(NetshRules().size(), 0u);
  EXPECT_EQ(NetshCalls().size(), 3u);
}

TEST(ServiceStatusWindows, ReadsTheServiceManager) {
  EXPECT_EQ(ServiceStatus("OmbriNoSuchService"), (std::pair<std::string, bool>{"", false}));

  // A service that is installed but never started.
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
  if (!scm) GTEST_SKIP() << "creating a service needs administrator rights";
  std::wstring name = L"OmbriWinsysTest";
  SC_HANDLE svc = CreateServiceW(scm, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_IGNORE, L"C:\\windows\\system32\\notepad.exe",
                                 nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!svc && GetLastError() == ERROR_SERVICE_EXISTS)
    svc = OpenServiceW(scm, name.c_str(), SERVICE_ALL_ACCESS);
  ASSERT_TRUE(svc) << GetLastError();
  EXPECT_EQ(ServiceStatus("OmbriWinsysTest"), (std::pair<std::string, bool>{"Stopped", true}));
  DeleteService(svc);
  CloseServiceHandle(svc);
  CloseServiceHandle(scm);
}

}  // namespace
}  // namespace winsys
