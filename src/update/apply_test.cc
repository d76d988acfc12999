// Swapping a portable executable and rolling it back, on real files.
#include "update/apply.h"

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/text.h"
#include "support/tempdir.h"
#include "update/update.h"

namespace update {
namespace {

class ApplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = dir.Join("ombrihost.exe");
    fresh = dir.Join("ombrihost-CS1.0.6.exe");
    ASSERT_TRUE(base::WriteFile(exe, "old program"));
    ASSERT_TRUE(base::WriteFile(fresh, "new program"));
  }
  void TearDown() override { TEST_SetExePath(""); }
  std::string Read(const std::string& path) { return base::ReadFile(path).value_or("<missing>"); }

  testsupport::TempDir dir;
  std::string exe, fresh;
};

TEST_F(ApplyTest, SwapKeepsTheOldProgramAndRollbackPutsItBack) {
  ASSERT_TRUE(base::WriteFile(exe + ".old", "older program"));
  ASSERT_TRUE(applyPortableAt(fresh, exe));
  EXPECT_EQ(Read(exe), "new program");
  EXPECT_EQ(Read(exe + ".old"), "old program");  // the earlier .old is replaced
  EXPECT_FALSE(base::Exists(fresh));

  ASSERT_TRUE(RollbackPortable(exe));
  EXPECT_EQ(Read(exe), "old program");
  EXPECT_FALSE(base::Exists(exe + ".old"));

  // Without a .old file a rollback changes nothing and fails.
  auto again = RollbackPortable(exe);
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(base::ErrKind::kNotExist)) << again.error().text();
  EXPECT_EQ(Read(exe), "old program");
}

TEST_F(ApplyTest, ApplyPortableSwapsTheRunningProgram) {
  TEST_SetExePath(exe);
  auto got = ApplyPortable(fresh);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, exe);
  EXPECT_EQ(Read(exe), "new program");
  EXPECT_EQ(Read(exe + ".old"), "old program");
}

TEST_F(ApplyTest, FailuresLeaveTheOldProgramInPlace) {
  // The package took the program's own name (letter case aside).
  std::string upper = dir.Join("OMBRIHOST.EXE");
  auto same = applyPortableAt(upper, exe);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().text(), "更新包文件名与当前程序冲突，请手动到面板下载");
  EXPECT_EQ(Read(exe), "old program");
  EXPECT_TRUE(base::Exists(fresh));

  // The second rename fails (the new file went away): the old program is
  // moved back under its own name.
  ASSERT_TRUE(base::RemoveFile(fresh));
  auto second = applyPortableAt(fresh, exe);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().text().starts_with("替换失败（无法写入新程序）: ")) << second.error().text();
  EXPECT_EQ(Read(exe), "old program");
  EXPECT_FALSE(base::Exists(exe + ".old"));

  // The first rename fails (no program to move aside): the new file goes.
  ASSERT_TRUE(base::WriteFile(fresh, "new program"));
  std::string missing = dir.Join("gone.exe");
  auto first = applyPortableAt(fresh, missing);
  ASSERT_FALSE(first);
  EXPECT_TRUE(first.error().text().starts_with("替换失败（无法重命名当前程序）: ")) << first.error().text();
  EXPECT_FALSE(base::Exists(fresh));
  EXPECT_FALSE(base::Exists(missing));
}

}  // namespace
}  // namespace update
