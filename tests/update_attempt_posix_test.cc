// Update attempts on a system that cannot run the Windows update scripts:
// everything up to the script happens as on Windows (download, check,
// counter, installer name, script text, swap), then the launch fails and a
// swapped program is put back.
#include "update_attempt_test.h"

namespace printsvc::testing {
namespace {

TEST_F(UpdateAttemptTest, InstalledCopyCountsDownloadsAndWritesTheScript) {
  Installed();
  Offer("CS1.0.6", "installer bytes", "Print Setup.exe");
  ASSERT_TRUE(base::MkdirAll(updateDir()));
  ASSERT_TRUE(base::WriteFile(InUpdateDir("tries-CS1.0.6"), "2\n"));

  auto got = TryUpdate(nullptr, false, s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text().starts_with("启动安装包失败: 这个系统不能运行 Windows 更新脚本"))
      << got.error().text();
  EXPECT_EQ(Read(InUpdateDir("tries-CS1.0.6")), "3");
  EXPECT_EQ(log.Count("自动更新: 发现新版本 CS1.0.6（当前 CS1.0.5，setup），开始下载"), 1);

  std::string installer = InUpdateDir("print-setup-CS1.0.6.exe");
  EXPECT_EQ(Read(installer), "installer bytes");
  EXPECT_FALSE(base::Exists(InUpdateDir("Print Setup.exe")));
  EXPECT_EQ(Read(InUpdateDir("run-update.cmd")),
            "@echo off\r\n\"" + installer +
                "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /autoupdate=1 /LOG=\"" +
                InUpdateDir("setup.log") + "\"\r\nsc start " + s.Name + " >nul 2>&1\r\ndel /q \"" +
                installer + "\" >nul 2>&1\r\n");

  // The third automatic attempt was that one; a user-started one still
  // downloads, and is not counted.
  auto again = TryUpdate(nullptr, false, s);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, "");
  EXPECT_EQ(PackageRequests(), 1);
  auto user = TryUpdate(nullptr, true, s);
  ASSERT_FALSE(user);
  EXPECT_TRUE(user.error().text().starts_with("启动安装包失败: ")) << user.error().text();
  EXPECT_EQ(PackageRequests(), 2);
  EXPECT_EQ(Read(InUpdateDir("tries-CS1.0.6")), "3");
}

TEST_F(UpdateAttemptTest, FailedDownloadUsesUpAnAttempt) {
  Installed();
  Offer("CS1.0.6", "tampered", "print-setup.exe", std::string(64, 'a'));
  auto got = TryUpdate(nullptr, false, s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "下载失败: 校验失败：文件 sha256 与清单不符，已丢弃（可能下载损坏或被篡改）");
  EXPECT_EQ(readTries("CS1.0.6"), 1);
  EXPECT_FALSE(base::Exists(InUpdateDir("print-setup.exe.part")));
  EXPECT_FALSE(base::Exists(InUpdateDir("run-update.cmd")));
}

TEST_F(UpdateAttemptTest, PortableSwapIsRolledBackWhenTheRestartCannotStart) {
  s.SetupOnly = false;
  Offer("CS1.0.6", "new program", "ombrihost-CS1.0.6.exe");
  auto got = TryUpdate(nullptr, true, s);
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().text().starts_with("重启服务失败，已回滚: ")) << got.error().text();
  EXPECT_EQ(log.Count("自动更新: 发现新版本 CS1.0.6（当前 CS1.0.5，portable），开始下载"), 1);
  EXPECT_EQ(Read(exe), "old program");
  EXPECT_FALSE(base::Exists(exe + ".old"));
  EXPECT_FALSE(base::Exists(base::JoinPath(app, "ombrihost-CS1.0.6.exe")));
  EXPECT_EQ(Read(InUpdateDir("run-update.cmd")),
            "@echo off\r\nnet stop " + s.Name + " >nul 2>&1\r\nping -n 3 127.0.0.1 >nul\r\nnet start " +
                s.Name + " >nul 2>&1\r\n");
}

}  // namespace
}  // namespace printsvc::testing
