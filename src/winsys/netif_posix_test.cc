#include <gtest/gtest.h>

#include "support/ztcli.h"
#include "winsys/helpers_test.h"
#include "winsys/netif.h"

namespace winsys {
namespace {

using ZeroTierCliLinuxTest = testing::HelperTest;
using testsupport::ZeroTierStandIn;

TEST_F(ZeroTierCliLinuxTest, ToolOnThePathRunsDirectly) {
  ZeroTierStandIn zt(dir_);
  EXPECT_EQ(FindZeroTierCli(), zt.PathOf(ZeroTierStandIn::Form::kExe,
                                         ZeroTierStandIn::Where::kProgramFiles));
  EXPECT_EQ(ZeroTierJoin("8056c2e21c000001"), "200 join OK");
  auto calls = zt.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["via"], "sh");
  EXPECT_EQ(calls[0]["cmdline"], "");
}

}  // namespace
}  // namespace winsys
