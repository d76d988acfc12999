// The runtime applies config.json as it changes, against a real file in a
// temporary data folder and real servers on loopback ports.
#include "rprint/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "base/httpd.h"
#include "base/log.h"
#include "support/fake_spool.h"
#include "support/http_client.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using testsupport::WaitUntil;

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::SetLogHook([this](const std::string& l) {
      std::lock_guard<std::mutex> g(mu);
      logs.push_back(l);
    });
    spool = std::make_shared<testsupport::FakeSpooler>();
    spool->SetPrinters({{"HP", "drv", "p", "就绪", true, 0, true}});
    rt.CfgPath = dir.Join("config.json");
    rt.Spool = spool;
    rt.Name = "PC";
    rt.Version = "CS1.0.5";
    rt.PollInterval = std::chrono::milliseconds(50);
  }
  void TearDown() override {
    rt.Stop();
    base::SetLogHook(nullptr);
  }

  // Writes the file and gives it a modification time of its own, so two
  // writes within the file system's time granularity still differ.
  void Write(const std::string& text) {
    ASSERT_TRUE(base::WriteFile(rt.CfgPath, text));
    static int bump = 0;
    std::filesystem::last_write_time(
        rt.CfgPath, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(++bump));
  }
  void Share(bool on, int port, const std::string& key = "") {
    Write("{\"share\":{\"enabled\":" + std::string(on ? "true" : "false") +
          ",\"port\":" + std::to_string(port) + ",\"key\":\"" + key + "\",\"printers\":[\"hp\"]}}");
  }
  int Count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(mu);
    int n = 0;
    for (auto& l : logs) n += l.rfind(prefix, 0) == 0;
    return n;
  }
  bool Serves(int port, const std::string& key = "") {
    auto a = testsupport::Get(port, "/v1/info", {{"X-OmbriPrint-Key", key}});
    return a.status == 200 && a.body.find("\"authorized\":true") != std::string::npos;
  }

  testsupport::TempDir dir;
  std::shared_ptr<testsupport::FakeSpooler> spool;
  Runtime rt;
  std::mutex mu;
  std::vector<std::string> logs;
};

TEST_F(RuntimeTest, AppliesEveryChangeOfTheFile) {
  rt.Start();
  EXPECT_EQ(rt.HostPort(), 0);
  EXPECT_EQ(rt.Busy(), 0);

  int p1 = testsupport::FreePort();
  Share(true, p1);
  ASSERT_TRUE(WaitUntil([&] { return rt.HostPort() == p1; }));
  EXPECT_TRUE(Serves(p1));
  EXPECT_EQ(Count("共享端已在端口 " + std::to_string(p1) + " 监听，共享 [hp]"), 1);

  // A new key reconfigures the running host without a restart or a log line.
  Share(true, p1, "k1");
  ASSERT_TRUE(WaitUntil([&] { return !Serves(p1) && Serves(p1, "k1"); }));
  EXPECT_EQ(Count("共享端已在端口"), 1);

  // A new port restarts the host there and frees the old one.
  int p2 = testsupport::FreePort();
  Share(true, p2, "k1");
  ASSERT_TRUE(WaitUntil([&] { return rt.HostPort() == p2; }));
  EXPECT_TRUE(Serves(p2, "k1"));
  EXPECT_EQ(testsupport::Get(p1, "/v1/info").status, 0);
  EXPECT_EQ(Count("共享已关闭"), 0);

  // A broken file keeps the running host and is logged on every poll.
  Write("{\"share\":{\"enabled\":\"yes\"}}");
  ASSERT_TRUE(WaitUntil([&] { return Count("读设置失败: ") >= 2; }));
  EXPECT_TRUE(Serves(p2, "k1"));

  // Sharing off logs once; saving it off again logs nothing.
  Share(false, p2);
  ASSERT_TRUE(WaitUntil([&] { return rt.HostPort() == 0; }));
  EXPECT_EQ(Count("共享已关闭"), 1);
  Share(false, p2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count("共享已关闭"), 1);
  EXPECT_EQ(rt.Busy(), 0);
}

TEST_F(RuntimeTest, DeletingTheFileStopsSharing) {
  int p = testsupport::FreePort();
  Share(true, p);
  rt.Start();
  ASSERT_EQ(rt.HostPort(), p);
  ASSERT_TRUE(base::RemoveFile(rt.CfgPath));
  ASSERT_TRUE(WaitUntil([&] { return rt.HostPort() == 0; }));
  EXPECT_EQ(Count("共享已关闭"), 1);
  EXPECT_EQ(testsupport::Get(p, "/v1/info").status, 0);
}

TEST_F(RuntimeTest, BusyPortIsLoggedAndRetriedOnlyAfterAChange) {
  // Hold the port with a server of our own.
  base::HttpServer blocker([](base::HttpRequest&, base::HttpResponse& w) { w.SendEmpty(204); });
  ASSERT_TRUE(blocker.Listen("", 0));
  int p = blocker.Port();
  Share(true, p);
  rt.Start();
  EXPECT_EQ(rt.HostPort(), 0);
  EXPECT_EQ(Count("共享端启动失败: 监听端口 " + std::to_string(p) + " 失败（可能被占用）: "), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count("共享端启动失败"), 1);  // not retried while the file stays the same
  blocker.Close();
  Share(true, p);
  ASSERT_TRUE(WaitUntil([&] { return rt.HostPort() == p; }));
}

TEST_F(RuntimeTest, StopEndsEverything) {
  int p = testsupport::FreePort();
  Share(true, p);
  rt.Start();
  ASSERT_TRUE(Serves(p));
  rt.Stop();
  EXPECT_EQ(testsupport::Get(p, "/v1/info").status, 0);
  EXPECT_EQ(rt.Busy(), 0);
}

}  // namespace
}  // namespace rprint
