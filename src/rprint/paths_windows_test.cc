#include <gtest/gtest.h>

#include "base/file.h"
#include "base/proc.h"
#include "rprint/paths.h"

namespace rprint {
namespace {

TEST(DataDirTest, WithoutProgramDataIsInTheTemporaryFolder) {
  std::string old = base::Getenv("ProgramData");
  ASSERT_TRUE(base::Setenv("ProgramData", ""));
  EXPECT_EQ(DataDir(), base::JoinPath(base::TempDir(), "OmbriRemotePrint"));
  if (old.empty()) (void)base::Unsetenv("ProgramData");
  else (void)base::Setenv("ProgramData", old);
}

}  // namespace
}  // namespace rprint
