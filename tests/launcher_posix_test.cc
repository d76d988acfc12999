// The desktop launcher on Linux, in this process: the service through the
// stand-in systemctl (tests/helpers, first on PATH), the browser through a
// stand-in xdg-open that records the address, and the settings server
// through a listener of the test's own.
#include "ombrihost/launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <boost/asio.hpp>

#include "base/file.h"
#include "base/json.h"
#include "base/proc.h"
#include "printsvc/service_posix.h"
#include "support/lines.h"
#include "winsys/helpers_test.h"

namespace ombrihost {
namespace {

using base::Json;

// Everything written to standard error while fn runs.
std::string StderrOf(const std::function<void()>& fn, const std::string& file) {
  // Standard error is saved in a spare descriptor, and the file takes descriptor 2 while fn runs.
  // Writes by fn and by any child it starts land there, and the original is put back before
  // reading.
  int saved = ::dup(2);
  int f = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(f, 2);
  ::close(f);
  fn();
  ::dup2(saved, 2);
  ::close(saved);
  // If the file cannot be read, the result is empty.
  return base::ReadFile(file).value_or("");
}

class LauncherTest : public winsys::testing::HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    units = base::JoinPath(dir_, "system");
    booted = base::JoinPath(dir_, "booted");
    ASSERT_TRUE(base::MkdirAll(units));
    ASSERT_TRUE(base::MkdirAll(booted));
    base::Setenv("OMBRI_SYSTEMCTL_UNIT_DIR", units);
    printsvc::TEST_SetSystemdPlaces(units, booted);

    bin = base::JoinPath(dir_, "bin");
    ASSERT_TRUE(base::MkdirAll(bin));
    std::string xdg = base::JoinPath(bin, "xdg-open");
    ASSERT_TRUE(base::WriteFile(
        xdg, "#!/bin/sh\necho \"$@\" >>\"" + base::JoinPath(dir_, "opened") + "\"\nexit ${OMBRI_XDG_EXIT:-0}\n"));
    ASSERT_EQ(::chmod(xdg.c_str(), 0755), 0);
    oldPath = base::Getenv("PATH");
    base::Setenv("PATH", bin + ":" + oldPath);

    acceptor.open(boost::asio::ip::tcp::v4());
    acceptor.bind({boost::asio::ip::make_address_v4("127.0.0.1"), 0});
    acceptor.listen();
    hooks.port = acceptor.local_endpoint().port();
    hooks.pause = std::chrono::milliseconds(10);
  }
  void TearDown() override {
    // PATH and the variables set in SetUp are restored so that later tests see the original
    // environment.
    base::Setenv("PATH", oldPath);
    base::Unsetenv("OMBRI_XDG_EXIT");
    base::Unsetenv("OMBRI_SYSTEMCTL_UNIT_DIR");
    printsvc::TEST_SetSystemdPlaces("", "");
    HelperTest::TearDown();
  }
  // Each non-blank line of "calls" is a JSON array whose first element is the systemctl verb.
  std::vector<std::string> Verbs() {
    std::vector<std::string> out;
    for (const auto& l : Lines("calls"))
      if (!l.empty()) out.push_back(Json::parse(l)[0]);
    return out;
  }
  std::vector<std::string> Opened() { return testsupport::FileLines(base::JoinPath(dir_, "opened")); }
  void Unit(const std::string& active) {
    ASSERT_TRUE(base::WriteFile(base::JoinPath(units, "OmbriRemotePrint.service"), "x"));
    ASSERT_TRUE(base::WriteFile(base::JoinPath(dir_, "units"),
                                Json{{"OmbriRemotePrint.service",
                                      {{"LoadState", "loaded"}, {"ActiveState", active}}}}
                                    .dump()));
  }

  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor acceptor{ioc};
  launcherTestHooks hooks;
  std::string units, booted, bin, oldPath;
};

TEST_F(LauncherTest, ARunningServiceIsLeftAloneAndThePageOpened) {
  Unit("active");
  openUI(hooks);
  EXPECT_EQ(Verbs(), (std::vector<std::string>{"show"}));
  EXPECT_EQ(Opened(), (std::vector<std::string>{"http://127.0.0.1:9641/"}));
}

TEST_F(LauncherTest, AStoppedServiceIsInstalledAndStartedFirst) {
  Unit("inactive");
  openUI(hooks);
  // An inactive service is reloaded, enabled, checked again and then started, and only after that
  // is the page opened.
  EXPECT_EQ(Verbs(), (std::vector<std::string>{"show", "daemon-reload", "enable", "show", "start"}));
  EXPECT_EQ(Opened(), (std::vector<std::string>{"http://127.0.0.1:9641/"}));
}

TEST_F(LauncherTest, FailuresGoToStandardError) {
  // Without systemd: no browser, the reason and what to do.
  ASSERT_TRUE(base::RemoveAll(booted));
  std::string err = StderrOf([&] { openUI(hooks); }, base::JoinPath(dir_, "err1"));
  EXPECT_EQ(err,
            "启动后台服务失败：本机没有运行 systemd，无法管理系统服务（可以用 -console 在前台运行）"
            "\n\n请用 root 身份运行本程序（例如 sudo ombrihost）。\n");
  EXPECT_TRUE(Opened().empty());

  // A browser that cannot be started: the address to open by hand.
  ASSERT_TRUE(base::MkdirAll(booted));
  Unit("active");
  base::Setenv("OMBRI_XDG_EXIT", "3");
  err = StderrOf([&] { openUI(hooks); }, base::JoinPath(dir_, "err2"));
  EXPECT_EQ(err, "打不开浏览器，请手动在浏览器里打开 http://127.0.0.1:9641/\n");
  EXPECT_EQ(Opened().size(), 1u);
}

// uiAlive is true while a socket listens on the port and false once it is closed.
TEST(UiAliveTest, OnlyWhenSomethingListens) {
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::acceptor a(ioc, {boost::asio::ip::make_address_v4("127.0.0.1"), 0});
  int port = a.local_endpoint().port();
  EXPECT_TRUE(uiAlive(port));
  a.close();
  EXPECT_FALSE(uiAlive(port));
}

}  // namespace
}  // namespace ombrihost
