// One update attempt up to the point where it would install: what it asks
// the update server, when it gives up, what it counts, and that two
// attempts never overlap.
#include <boost/asio.hpp>
#include <thread>

#include "rprint/runtime.h"
#include "support/fake_spool.h"
#include "support/gz.h"
#include "support/wait.h"
#include "update_attempt_test.h"

namespace printsvc::testing {
namespace {

using testsupport::WaitUntil;

// A portable copy whose spec keeps SetupOnly set does not update. Both the automatic and the
// user-started attempt return an empty version and do no work.
TEST_F(UpdateAttemptTest, PortableCopyThatMayNotUpdateAsksNothing) {
  Offer("CS1.0.6", "new program", "ombrihost-CS1.0.6.exe");
  ASSERT_TRUE(s.SetupOnly);
  for (bool user : {false, true}) {
    auto got = TryUpdate(nullptr, user, s);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, "");
  }
  // Not even the version check reaches the server.
  EXPECT_TRUE(site->Requests().empty());
}

// Neither an up-to-date answer nor a failed check spends an attempt. No update folder is created,
// so no tries file exists either.
TEST_F(UpdateAttemptTest, NothingNewerAndFailedChecksAreNotCounted) {
  Installed();
  Offer("CS1.0.5", "same version", "print-setup.exe");
  auto same = TryUpdate(nullptr, false, s);
  ASSERT_TRUE(same) << same.error().text();
  EXPECT_EQ(*same, "");

  // The body says success false, and the rule makes the server send it with status 503. The error
  // is then taken from the status code.
  site->Put("api/projects/latest", R"({"success":false,"message":""})");
  site->Rule("api/projects/latest", R"({"status":503})");
  auto failed = TryUpdate(nullptr, false, s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "检查失败: HTTP 503");

  EXPECT_EQ(site->Requests().size(), 2u);
  // The running version comes from the fixture spec, and the check is asked on the beta channel.
  EXPECT_EQ(site->Requests()[0], site->Folder() + "/api/projects/latest?channel=beta");
  EXPECT_EQ(PackageRequests(), 0);
  // The update folder is created only once a download starts.
  EXPECT_FALSE(base::Exists(updateDir()));
}

// The runtime is counted as busy while an upload is half received. An automatic attempt then backs
// off without using up one of its tries.
TEST_F(UpdateAttemptTest, PrintJobUnderWayPutsItOffWithoutCounting) {
  Installed();
  Offer("CS1.0.6", "installer", "print-setup.exe");
  // A runtime sharing one printer, with an upload half sent.
  int port = testsupport::FreePort();
  rprint::Config c;
  c.Share.Enabled = true;
  c.Share.Port = port;
  c.Share.Printers = std::vector<std::string>{"HP"};
  WriteConfig(c);
  auto spool = std::make_shared<testsupport::FakeSpooler>();
  spool->SetPrinters({{"HP", "drv", "p", "就绪", true, 0, true}});
  rprint::Runtime rt;
  rt.CfgPath = rprint::ConfigPath();
  rt.Spool = spool;
  rt.HostTempDir = dir.Join("spool");
  rt.Start();
  ASSERT_EQ(rt.HostPort(), port);

  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::socket sock(ioc);
  sock.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  // 200,000 bytes are gzipped, and only half of the compressed body is sent, so the request stays
  // open.
  std::string gz = testsupport::Gzip(std::string(200000, 'j'));
  std::string head = "POST /v1/print?printer=HP HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     std::to_string(gz.size()) + "\r\n\r\n";
  asio::write(sock, asio::buffer(head + gz.substr(0, gz.size() / 2)));
  ASSERT_TRUE(WaitUntil([&] { return rt.Busy() >= 1; }));

  // Passing the runtime lets the attempt see its busy count. The attempt finds CS1.0.6 and then
  // refuses before downloading.
  auto got = TryUpdate(&rt, false, s);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "发现 CS1.0.6，但正在收打印作业，稍后再试");
  EXPECT_EQ(readTries("CS1.0.6"), 0);
  EXPECT_FALSE(base::Exists(InUpdateDir("tries-CS1.0.6")));
  EXPECT_EQ(PackageRequests(), 0);

  // The rest of the body lets the job finish, so Stop does not cut off an open upload.
  asio::write(sock, asio::buffer(gz.substr(gz.size() / 2)));
  EXPECT_TRUE(WaitUntil([&] { return rt.Busy() == 0; }));
  rt.Stop();
}

// Three recorded tries stop the automatic loop before it logs or downloads, and the count stays at
// 3.
TEST_F(UpdateAttemptTest, VersionTriedThreeTimesIsLeftAloneAutomatically) {
  Installed();
  Offer("CS1.0.6", "installer", "print-setup.exe");
  writeTries("CS1.0.6", 3);
  auto got = TryUpdate(nullptr, false, s);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(*got, "");
  EXPECT_EQ(PackageRequests(), 0);
  EXPECT_EQ(readTries("CS1.0.6"), 3);
  EXPECT_EQ(log.Count("自动更新: 发现新版本"), 0);
}

// Only one attempt may run at a time. A second one, even when started by the user, is refused at
// once instead of waiting.
TEST_F(UpdateAttemptTest, SecondAttemptMeanwhileIsRefused) {
  Installed();
  Offer("CS1.0.5", "same version", "print-setup.exe");
  // The hold rule keeps the check unanswered until Release. The first attempt is therefore still
  // in progress when the second begins.
  site->Rule("api/projects/latest", R"({"hold":true})");
  base::Result<std::string> first = std::string("unset");
  std::thread t([&] { first = TryUpdate(nullptr, false, s); });
  ASSERT_TRUE(WaitUntil([&] { return !site->Requests().empty(); }));

  // Release comes after the second call, so the refusal cannot be explained by the first having
  // already finished.
  auto second = TryUpdate(nullptr, true, s);
  site->Release("api/projects/latest");
  t.join();
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), "已有一次更新正在进行，请稍后再试");
  // The refused attempt sent nothing to the server.
  EXPECT_EQ(site->Requests().size(), 1u);
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, "");

  // Once the first is over, the next one runs.
  auto third = TryUpdate(nullptr, true, s);
  ASSERT_TRUE(third) << third.error().text();
  EXPECT_EQ(site->Requests().size(), 2u);
}

}  // namespace
}  // namespace printsvc::testing
