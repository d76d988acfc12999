#include "base/proc.h"

#include <gtest/gtest.h>

#include "base/file.h"

namespace base {
namespace {

TEST(Proc, EnvironmentRoundTripKeepsUnicode) {
  const std::string name = "OMBRI_PROC_TEST";
  ASSERT_TRUE(Setenv(name, "C:\\数据 folder"));
  EXPECT_EQ(Getenv(name), "C:\\数据 folder");
  ASSERT_TRUE(Unsetenv(name));
  EXPECT_EQ(Getenv(name), "");
  EXPECT_TRUE(Unsetenv(name)) << "removing a missing variable is not an error";
}

TEST(Proc, OwnProcessIsAlive) { EXPECT_TRUE(ProcessAlive(ProcessId())); }

}  // namespace
}  // namespace base
