#include <gtest/gtest.h>

#include "base/file.h"
#include "base/proc.h"
#include "rprint/paths.h"

namespace rprint {
namespace {

// A service's settings and job log must survive a reboot: without
// ProgramData they live under /var/lib, not in a temporary folder.
TEST(DataDirTest, WithoutProgramDataIsUnderVarLib) {
  std::string old = base::Getenv("ProgramData");
  ASSERT_TRUE(base::Setenv("ProgramData", ""));
  EXPECT_EQ(DataDir(), "/var/lib/OmbriRemotePrint");
  ASSERT_TRUE(base::Unsetenv("ProgramData"));
  EXPECT_EQ(DataDir(), "/var/lib/OmbriRemotePrint");
  if (!old.empty()) (void)base::Setenv("ProgramData", old);
}

}  // namespace
}  // namespace rprint
