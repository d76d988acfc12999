// The runtime applies config.json as it changes, against a real file in a
// temporary data folder and real servers on loopback ports.
#include "rprint/runtime.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "base/file.h"
#include "base/httpd.h"
#include "base/log.h"
#include "support/fake_pdf.h"
#include "support/fake_spool.h"
#include "support/gz.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/local_client.h"
#include "rprint/host.h"
#include <boost/asio.hpp>
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using testsupport::WaitUntil;

class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
  int Count(const std::string& prefix) { return log.Count(prefix); }
  // Waits until the poll has looked at the file once more since it was
  // last written: the second look from now began after the write.
  bool PollSawTheFile() {
    int n = rt.TEST_Polls();
    return WaitUntil([&] { return rt.TEST_Polls() >= n + 2; });
  }
  bool Serves(int port, const std::string& key = "") {
    auto a = testsupport::Get(port, "/v1/info", {{"X-OmbriPrint-Key", key}});
    return a.status == 200 && a.body.find("\"authorized\":true") != std::string::npos;
  }

  testsupport::LogCapture log;
  testsupport::TempDir dir;
  std::shared_ptr<testsupport::FakeSpooler> spool;
  Runtime rt;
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
  ASSERT_TRUE(PollSawTheFile());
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
  ASSERT_TRUE(PollSawTheFile());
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

namespace rprint {
namespace {

// The forwarder set, through real config.json edits on a running runtime.
class ForwarderSetTest : public RuntimeTest {
 protected:
  std::string Entry(const std::string& id, int local_port, const std::string& addrs,
                    const std::string& driver = "d1") {
    return "{\"id\":\"" + id + "\",\"hostName\":\"PC-R\",\"addrs\":[" + addrs +
           "],\"port\":" + std::to_string(remote_port) + ",\"printer\":\"HP\",\"driver\":\"" +
           driver + "\",\"localName\":\"L" + id + "\",\"localPort\":" +
           std::to_string(local_port) + "}";
  }
  void Remotes(const std::vector<std::string>& entries) {
    std::string list;
    for (auto& e : entries) list += (list.empty() ? "" : ",") + e;
    Write("{\"remotes\":[" + list + "]}");
  }
  bool Listening(int port) {
    namespace asio = boost::asio;
    asio::io_context ioc;
    asio::ip::tcp::socket s(ioc);
    boost::system::error_code ec;
    s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    return !ec;
  }
  int remote_port = 9;
};

TEST_F(ForwarderSetTest, FollowsTheFile) {
  int p1 = testsupport::FreePort(), p2 = testsupport::FreePort(), p3 = testsupport::FreePort();
  Remotes({Entry("a", p1, "\"10.0.0.1\",\"10.0.0.2\""), Entry("b", p2, "\"10.0.0.3\"")});
  rt.Start();
  EXPECT_EQ(rt.ForwarderIDs(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Count("远程打印机「La」→ PC-R「HP」已就绪（本机端口 " + std::to_string(p1) + "）"), 1);
  EXPECT_TRUE(Listening(p1) && Listening(p2));
  auto ready = [&] { return Count("远程打印机「"); };

  // Unchanged, and changed only in Driver: nothing happens, no log line.
  Remotes({Entry("a", p1, "\"10.0.0.1\",\"10.0.0.2\""), Entry("b", p2, "\"10.0.0.3\"")});
  Remotes({Entry("a", p1, "\"10.0.0.1\",\"10.0.0.2\"", "d2"), Entry("b", p2, "\"10.0.0.3\"")});
  ASSERT_TRUE(PollSawTheFile());
  EXPECT_EQ(ready(), 2);

  // Reordered addresses restart the forwarder on the same port.
  Remotes({Entry("a", p1, "\"10.0.0.2\",\"10.0.0.1\""), Entry("b", p2, "\"10.0.0.3\"")});
  ASSERT_TRUE(WaitUntil([&] { return ready() == 3; }));
  EXPECT_TRUE(Listening(p1));

  // A new local port moves the listener within one application.
  Remotes({Entry("a", p1, "\"10.0.0.2\",\"10.0.0.1\""), Entry("b", p3, "\"10.0.0.3\"")});
  ASSERT_TRUE(WaitUntil([&] { return ready() == 4; }));
  EXPECT_FALSE(Listening(p2));
  EXPECT_TRUE(Listening(p3));

  // Two entries on one port: one starts, the other logs the failure.
  Remotes({Entry("a", p1, "\"10.0.0.2\",\"10.0.0.1\""), Entry("b", p3, "\"10.0.0.3\""),
           Entry("c", p3, "\"10.0.0.4\"")});
  ASSERT_TRUE(WaitUntil([&] { return Count("远程打印机「Lc」转发启动失败: 本机端口 " +
                                           std::to_string(p3) + " 被占用: ") == 1; }));
  EXPECT_EQ(rt.ForwarderIDs(), (std::vector<std::string>{"a", "b"}));

  // Same ID twice: the later entry is the one served.
  Remotes({Entry("a", p1, "\"10.0.0.2\",\"10.0.0.1\""), Entry("a", p2, "\"10.0.0.9\"")});
  ASSERT_TRUE(WaitUntil([&] { return Listening(p2) && !Listening(p1) && !Listening(p3); }));
  EXPECT_EQ(rt.ForwarderIDs(), (std::vector<std::string>{"a"}));

  rt.Stop();
  EXPECT_FALSE(Listening(p2));
}

// What the runtime hands to the servers it starts: its job options to a
// "pdf" forwarder, its spool folder and busy count to the share host. The
// forwarder sends to the runtime's own host.
TEST_F(ForwarderSetTest, HandsItsPartsToTheServers) {
  auto pdf = std::make_shared<testsupport::FakePDF>();
  rt.PDF = pdf;
  rt.HostTempDir = dir.Join("host-spool");
  rt.JobOptions = [](const std::string& queue) {
    PDFOptions o;
    o.Copies = 2;
    o.Sides = queue == "Lp" ? "two-sided-long-edge" : "";
    o.Pages = "1-3";
    return std::make_pair(o, true);
  };
  int hp = testsupport::FreePort(), lp = testsupport::FreePort();
  Write("{\"share\":{\"enabled\":true,\"port\":" + std::to_string(hp) +
        ",\"printers\":[\"HP\"]},\"remotes\":[{\"id\":\"p\",\"hostName\":\"PC-R\","
        "\"addrs\":[\"127.0.0.1\"],\"port\":" + std::to_string(hp) +
        ",\"printer\":\"HP\",\"localName\":\"Lp\",\"localPort\":" + std::to_string(lp) +
        ",\"mode\":\"pdf\"}]}");
  rt.Start();
  ASSERT_EQ(rt.HostPort(), hp);
  ASSERT_EQ(rt.ForwarderIDs(), (std::vector<std::string>{"p"}));

  EXPECT_EQ(testsupport::SendLocalJob(lp, {"%PDF-1.4 forwarded"}), testsupport::Ending::kOrderly);
  auto calls = pdf->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].printer, "HP");
  EXPECT_EQ(calls[0].data, "%PDF-1.4 forwarded");
  EXPECT_EQ(calls[0].opts, (PDFOptions{2, "two-sided-long-edge", "", "", "", "1-3"}));
  EXPECT_EQ(base::DirName(calls[0].path), rt.HostTempDir);

  // The count drops just after the answer is out. Then a raw upload, held
  // after its head: busy, with its file in the folder.
  ASSERT_TRUE(WaitUntil([&] { return rt.Busy() == 0; }));
  testsupport::HttpCall call;
  call.method = "POST";
  call.target = "/v1/print?printer=HP";
  call.body = testsupport::Gzip("raw job");
  bool held = false;
  call.before_body = [&] {
    held = WaitUntil([&] {
      auto files = base::ReadDir(rt.HostTempDir);
      return rt.Busy() == 1 && files && files->size() == 1;
    });
  };
  EXPECT_EQ(testsupport::Http(hp, call).status, 200);
  EXPECT_TRUE(held) << "busy " << rt.Busy();
  EXPECT_TRUE(WaitUntil([&] { return rt.Busy() == 0; }));
  ASSERT_EQ(spool->Jobs().size(), 1u);
  EXPECT_EQ(spool->Jobs()[0].data, "raw job");
  EXPECT_TRUE(WaitUntil([&] {
    auto files = base::ReadDir(rt.HostTempDir);
    return files && files->empty();
  }));
}

TEST_F(ForwarderSetTest, RemovedEntryClosesItsPortButItsJobFinishes) {
  // A share host to forward to.
  auto remoteSpool = std::make_shared<testsupport::FakeSpooler>();
  remoteSpool->SetPrinters({{"HP", "drv", "p", "就绪", true, 0, true}});
  auto host = std::make_shared<Host>();
  host->Spool = remoteSpool;
  host->TempDir = dir.Join("remote-spool");
  ShareConfig sc;
  sc.Enabled = true;
  sc.Printers = std::vector<std::string>{"HP"};
  host->SetConfig(sc);
  ASSERT_TRUE(host->Start(0));
  remote_port = host->Port();

  int p = testsupport::FreePort();
  Remotes({Entry("a", p, "\"127.0.0.1\"")});
  rt.Start();
  ASSERT_TRUE(Listening(p));
  std::string data(2 << 20, 'j');
  testsupport::Ending ending = testsupport::Ending::kTimeout;
  std::thread job([&] {
    ending = testsupport::SendLocalJob(p, {data, true, std::chrono::milliseconds(1000)});
  });
  ASSERT_TRUE(WaitUntil([&] { return host->Busy() == 1; }));
  Remotes({});
  ASSERT_TRUE(WaitUntil([&] { return rt.ForwarderIDs().empty() && !Listening(p); }));
  job.join();
  EXPECT_EQ(ending, testsupport::Ending::kOrderly);
  ASSERT_EQ(remoteSpool->Jobs().size(), 1u);
  EXPECT_EQ(remoteSpool->Jobs()[0].size, static_cast<int64_t>(data.size()));
  host->Stop();
}

}  // namespace
}  // namespace rprint
