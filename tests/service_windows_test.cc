// State and Uninstall against Wine's (or Windows') service manager, on a
// stand-in service registered under a name of the test's own, so that the
// program's real service is never touched.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/text.h"
#include "printsvc/printsvc.h"
#include "printsvc/service.h"
#include "support/tempdir.h"
#include "support/test_service_windows.h"
#include "support/wait.h"

namespace printsvc {
namespace {

using testsupport::WaitUntil;

Spec testSpec() {
  Spec s = spec();
  s.Name = base::Sprintf("OmbriSvcTest%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  return s;
}

TEST(WindowsServiceTest, StateAndUninstallOfARunningService) {
  testsupport::TempDir dir;
  Spec s = testSpec();
  EXPECT_EQ(State(s), "未安装");
  auto svc = testsupport::TestService::Install(s.Name, dir.Join("record.txt"));
  if (!svc) GTEST_SKIP() << "registering a service needs administrator rights";
  EXPECT_EQ(State(s), "已停止");
  ASSERT_TRUE(svc->Start());
  EXPECT_EQ(State(s), "运行中");

  // Stopped (the stand-in saw the stop request), then deleted.
  base::Status st = Uninstall(s);
  EXPECT_TRUE(st) << st.error().text();
  EXPECT_EQ(svc->Record(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_TRUE(WaitUntil([&] { return State(s) == "未安装"; }));

  st = Uninstall(s);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text(), "服务未安装");
}

TEST(WindowsServiceTest, UninstallOfAStoppedServiceDeletesIt) {
  testsupport::TempDir dir;
  Spec s = testSpec();
  auto svc = testsupport::TestService::Install(s.Name, dir.Join("record.txt"));
  if (!svc) GTEST_SKIP() << "registering a service needs administrator rights";
  base::Status st = Uninstall(s);
  EXPECT_TRUE(st) << st.error().text();
  EXPECT_EQ(State(s), "未安装");
  EXPECT_TRUE(svc->Record().empty());
}

}  // namespace
}  // namespace printsvc
