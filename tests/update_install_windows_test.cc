// The whole road of an update under Wine: the package comes from the local
// update server, the detached script runs through Wine's cmd, a stand-in
// installer (tests/helpers/ombri_setup.cc) records how it was called, and a
// test service (tests/helpers/ombri_testsvc_windows.cc) under Wine's
// service manager records that the script started it again.
#include "printsvc/autoupdate.h"
#include "support/lines.h"
#include "support/test_service_windows.h"
#include "support/wait.h"
#include "update_attempt_test.h"

namespace printsvc::testing {
namespace {

using namespace std::chrono_literals;
using testsupport::WaitUntil;

std::string Beside(const std::string& name) {
  return base::JoinPath(base::DirName(base::ExePath()), name);
}

class UpdateInstallTest : public UpdateAttemptTest {
 protected:
  void SetUp() override {
    UpdateAttemptTest::SetUp();
    if (IsSkipped()) return;
    svc = testsupport::TestService::Install(s.Name, dir.Join("service.txt"));
    if (!svc) GTEST_SKIP() << "registering a service needs administrator rights";
  }
  void TearDown() override {
    svc.reset();
    UpdateAttemptTest::TearDown();
  }
  std::unique_ptr<testsupport::TestService> svc;
};

TEST_F(UpdateInstallTest, InstalledCopyRunsTheInstallerSilentlyAndStartsTheService) {
  Installed();
  auto standIn = base::ReadFile(Beside("ombri_setup.exe"));
  ASSERT_TRUE(standIn);
  // The package's name differs from the installer's only in letter case:
  // on Windows that is the same file, which must survive the renaming.
  Offer("CS1.0.6", *standIn, "Print-Setup-CS1.0.6.exe");

  // Three automatic attempts were made for this version already: the loop
  // leaves it alone, the user can still install it.
  writeTries("CS1.0.6", 3);
  auto automatic = TryUpdate(nullptr, false, s);
  ASSERT_TRUE(automatic) << automatic.error().text();
  EXPECT_EQ(*automatic, "");
  EXPECT_EQ(PackageRequests(), 0);

  auto got = TryUpdate(nullptr, true, s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "CS1.0.6");
  EXPECT_EQ(PackageRequests(), 1);
  EXPECT_EQ(readTries("CS1.0.6"), 3);
  EXPECT_EQ(log.Count("自动更新: 发现新版本 CS1.0.6（当前 CS1.0.5，setup），开始下载"), 1);
  EXPECT_EQ(log.Count("自动更新: 已启动 CS1.0.6 静默安装"), 1);

  std::string installer = InUpdateDir("print-setup-CS1.0.6.exe");
  std::string setupLog = InUpdateDir("setup.log");
  EXPECT_EQ(Read(InUpdateDir("run-update.cmd")),
            "@echo off\r\n\"" + installer +
                "\" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /autoupdate=1 /LOG=\"" + setupLog +
                "\"\r\nsc start " + s.Name + " >nul 2>&1\r\ndel /q \"" + installer +
                "\" >nul 2>&1\r\n");

  // The detached script: the installer ran with exactly these switches,
  // then the service was started, then the installer was deleted.
  ASSERT_TRUE(WaitUntil([&] { return !testsupport::FileLines(setupLog).empty(); }, 60s));
  auto args = testsupport::FileLines(setupLog);
  ASSERT_EQ(args.size(), 7u) << Read(setupLog);
  EXPECT_TRUE(base::EqualFold(args[0], installer)) << args[0];
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-",
                                      "/autoupdate=1", "/LOG=" + setupLog}));
  EXPECT_TRUE(WaitUntil([&] { return svc->Record() == std::vector<std::string>{"start"}; }, 60s))
      << svc->Record().size();
  EXPECT_TRUE(WaitUntil([&] { return svc->State() == "Running"; }, 60s));
  EXPECT_TRUE(WaitUntil([&] { return !base::Exists(installer); }, 60s));
  EXPECT_FALSE(base::Exists(InUpdateDir("Print-Setup-CS1.0.6.exe.part")));
}

TEST_F(UpdateInstallTest, PortableCopySwapsItselfAndRestartsTheService) {
  s.SetupOnly = false;
  ASSERT_TRUE(svc->Start());
  Offer("CS1.0.6", "new program", "ombrihost-CS1.0.6.exe");
  auto got = TryUpdate(nullptr, false, s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "CS1.0.6");
  EXPECT_EQ(readTries("CS1.0.6"), 1);
  EXPECT_EQ(log.Count("自动更新: 已换上 CS1.0.6，正在重启服务"), 1);
  EXPECT_EQ(Read(exe), "new program");
  EXPECT_EQ(Read(exe + ".old"), "old program");
  EXPECT_FALSE(base::Exists(base::JoinPath(app, "ombrihost-CS1.0.6.exe")));
  EXPECT_TRUE(WaitUntil(
      [&] { return svc->Record() == std::vector<std::string>{"start", "stop", "start"}; }, 60s))
      << svc->Record().size();
}

TEST(LaunchDetachedScript, RunsInItsFolderWhateverTheFolderIsCalled) {
  testsupport::TempDir dir;
  std::string folder = dir.Join("更新 (x86) & co");
  ASSERT_TRUE(LaunchDetachedScript(folder, "@echo off\r\necho ran> marker.txt\r\n"));
  EXPECT_TRUE(WaitUntil([&] { return base::Exists(base::JoinPath(folder, "marker.txt")); }, 30s));
  EXPECT_TRUE(base::Exists(base::JoinPath(folder, "run-update.cmd")));
}

}  // namespace
}  // namespace printsvc::testing
