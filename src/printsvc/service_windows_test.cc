// What the service manager is handed for the service's recovery. Wine
// accepts the failure actions but does not keep them, so the structure we
// pass is checked here instead of being read back.
#include <gtest/gtest.h>

#include "printsvc/service_windows.h"

namespace printsvc {
namespace {

TEST(FailureActionsTest, RestartAfter5And15And60SecondsResetAfterADay) {
  failureActions fa(serviceRecovery());
  SERVICE_FAILURE_ACTIONSW* f = fa.get();
  EXPECT_EQ(f->dwResetPeriod, 86400u);
  EXPECT_EQ(f->lpRebootMsg, nullptr);
  EXPECT_EQ(f->lpCommand, nullptr);
  struct Want {
    SC_ACTION_TYPE type;
    DWORD delayMs;
  } want[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 15000}, {SC_ACTION_RESTART, 60000}};
  ASSERT_EQ(f->cActions, 3u);
  for (DWORD i = 0; i < f->cActions; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(f->lpsaActions[i].Type, want[i].type);
    EXPECT_EQ(f->lpsaActions[i].Delay, want[i].delayMs);
  }
}

}  // namespace
}  // namespace printsvc
