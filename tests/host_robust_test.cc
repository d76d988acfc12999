// The share host against peers that break the protocol, stall, vanish,
// flood the spool folder, or get refused halfway through an upload.
#include <gtest/gtest.h>

#include <thread>

#include "base/file.h"
#include "base/gzip.h"
#include "base/text.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "support/fake_spool.h"
#include "support/gate.h"
#include "support/gz.h"
#include "support/http_client.h"
#include "support/raw_client.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using testsupport::Gzip;
using testsupport::RawClient;
using testsupport::WaitUntil;

// A spooler whose PrintRaw waits at a gate, open unless the test closes it.
class GatedSpooler : public testsupport::FakeSpooler {
 public:
  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                 base::Reader& data) override {
    gate.Wait();
    return FakeSpooler::PrintRaw(printer, doc, data);
  }
  testsupport::Gate gate{true};
};

// gzip without compression: as many bytes on the wire as in the document.
std::string Stored(const std::string& data) {
  base::StringWriter out;
  base::GzipWriter w(out, 0);
  (void)w.Write(data.data(), data.size());
  (void)w.Close();
  return out.s;
}

std::string PostHead(const std::string& target, size_t length, const std::string& extra = "") {
  return "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) +
         "\r\n" + extra + "\r\n";
}

class HostRobust : public ::testing::Test {
 protected:
  void SetUp() override {
    spool = std::make_shared<GatedSpooler>();
    spool->SetPrinters({{"Office Laser", "drv", "p", "就绪", true, 0, true}});
    spool->SetJobID(7);
    log = NewJobLog(dir.Join("jobs.log"), 300);
    host = std::make_shared<Host>();
    host->Spool = spool;
    host->Log = log;
    host->TempDir = dir.Join("spool");
    Configure("");
  }
  void Start() {
    ASSERT_TRUE(host->Start(0));
    port = host->Port();
  }
  void TearDown() override {
    spool->gate.Open();
    host->Stop();
  }
  void Configure(const std::string& key) {
    ShareConfig c;
    c.Enabled = true;
    c.Key = key;
    c.Printers = std::vector<std::string>{"Office Laser"};
    host->SetConfig(c);
  }
  bool Alive() { return testsupport::Get(port, "/v1/info").status == 200; }
  std::vector<JobRecord> Records() { return RecentJobs(log->path(), 100); }
  bool SpoolEmpty() {
    return WaitUntil([&] {
      auto entries = base::ReadDir(dir.Join("spool"));
      return !entries || entries->empty();
    });
  }
  static base::Json Result(const testsupport::HttpAnswer& a) {
    return base::Json::parse(a.body, nullptr, false);
  }

  testsupport::TempDir dir;
  std::shared_ptr<GatedSpooler> spool;
  std::shared_ptr<JobLog> log;
  std::shared_ptr<Host> host;
  int port = 0;
};

TEST_F(HostRobust, HugeKeyHeaderIs431) {
  Configure("s3cret");
  Start();
  for (size_t size : {size_t{65534}, size_t{200000}}) {
    for (int round = 0; round < 2; ++round) {
      RawClient cl(port);
      ASSERT_TRUE(cl.Send("GET /v1/info HTTP/1.1\r\nHost: x\r\nX-OmbriPrint-Key: " +
                          std::string(size, 'k') + "\r\n\r\n"));
      cl.EndSend();
      EXPECT_EQ(cl.Answer().status, 431) << size;
      EXPECT_TRUE(Alive());
    }
  }
}

TEST_F(HostRobust, HugeTrailerIsA400PrintResultWithRecord) {
  Start();
  std::string gz = Gzip("hello printer");
  std::string body = base::Sprintf("%zx\r\n", gz.size()) + gz + "\r\n0\r\nX-T: " +
                     std::string(65536, 't') + "\r\n\r\n";
  for (int round = 0; round < 2; ++round) {
    RawClient cl(port);
    ASSERT_TRUE(cl.Send("POST /v1/print?printer=Office+Laser HTTP/1.1\r\nHost: x\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n" + body));
    cl.EndSend();
    auto a = cl.Answer();
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, "{\"ok\":false,\"job\":0,\"error\":\"打印数据传输中断: 请求尾部字段过长\"}\n");
    auto recs = Records();
    ASSERT_EQ(recs.size(), static_cast<size_t>(round + 1));
    EXPECT_EQ(recs[0].Error, "打印数据传输中断: 请求尾部字段过长");
    EXPECT_TRUE(Alive());
  }
  EXPECT_TRUE(spool->Jobs().empty());
  EXPECT_TRUE(SpoolEmpty());
}

// A peer that stops sending, or goes away, in the middle of an upload
// ends its job: recorded, its file gone, Busy back to 0.
TEST_F(HostRobust, StalledOrVanishedUploadEndsTheJob) {
  host->BodySilence = std::chrono::seconds(1);
  Start();
  std::string gz = Stored(std::string(300000, 'x'));
  struct Case {
    bool vanish;
    const char* error;
  } cases[] = {{false, "打印数据传输中断: 超过 1 秒没有收到数据"},
               {true, "打印数据传输中断: 连接提前断开"}};
  size_t n = 0;
  for (const auto& c : cases) {
    RawClient cl(port);
    ASSERT_TRUE(cl.Send(PostHead("/v1/print?printer=Office+Laser", gz.size()) + gz.substr(0, gz.size() / 2)));
    ASSERT_TRUE(WaitUntil([&] { return host->Busy() == 1; }));
    if (c.vanish) cl.Close();
    ASSERT_TRUE(WaitUntil([&] { return Records().size() == n + 1; })) << c.error;
    ++n;
    EXPECT_EQ(Records()[0].Error, c.error);
    EXPECT_TRUE(WaitUntil([&] { return host->Busy() == 0; }));
    EXPECT_TRUE(SpoolEmpty());
    if (!c.vanish) {
      EXPECT_TRUE(cl.Closed());  // a silent peer is taken for gone
    }
  }
  EXPECT_TRUE(Alive());
}

TEST_F(HostRobust, SpoolBudgetAndDiskReserve) {
  host->SpoolBudget = 1 << 20;
  Start();
  // Job A holds 600 KB in the spool folder and stalls; job B would take
  // the folder past 1 MiB: 507, its file removed at once, while A goes on.
  std::string a_gz = Stored(std::string(600000, 'a'));
  RawClient a(port);
  ASSERT_TRUE(a.Send(PostHead("/v1/print?printer=Office+Laser", a_gz.size()) + a_gz.substr(0, a_gz.size() - 100)));
  ASSERT_TRUE(WaitUntil([&] {
    auto e = base::ReadDir(dir.Join("spool"));
    if (!e || e->size() != 1) return false;
    auto size = base::FileSize(base::JoinPath(dir.Join("spool"), (*e)[0].name));
    return size && *size >= 500000;
  }));
  auto b = testsupport::Http(port, [] {
    testsupport::HttpCall c;
    c.method = "POST";
    c.target = "/v1/print?printer=Office+Laser&doc=B";
    c.body = Stored(std::string(600000, 'b'));
    return c;
  }());
  EXPECT_EQ(b.status, 507);
  EXPECT_EQ(Result(b)["error"], "共享端暂存空间已满（同时接收的打印数据太多），请稍后再打印");
  EXPECT_EQ(base::ReadDir(dir.Join("spool"))->size(), 1u);
  ASSERT_TRUE(a.Send(a_gz.substr(a_gz.size() - 100)));
  EXPECT_EQ(a.Answer().status, 200);
  ASSERT_EQ(spool->Jobs().size(), 1u);
  EXPECT_EQ(spool->Jobs()[0].size, 600000);
  EXPECT_TRUE(SpoolEmpty());

  // With the budget free again a job fits; with the disk short of its
  // reserve nothing does.
  testsupport::HttpCall c;
  c.method = "POST";
  c.target = "/v1/print?printer=Office+Laser";
  c.body = Gzip("small job");
  EXPECT_EQ(testsupport::Http(port, c).status, 200);
  host->DiskReserve = int64_t{1} << 62;
  auto full = testsupport::Http(port, c);
  EXPECT_EQ(full.status, 507);
  EXPECT_EQ(Result(full)["error"], "共享端电脑磁盘空间不足，请清理后再打印");
  auto recs = Records();
  ASSERT_EQ(recs.size(), 4u);
  EXPECT_EQ(recs[0].Error, "共享端电脑磁盘空间不足，请清理后再打印");
  EXPECT_EQ(recs[3].Error, "共享端暂存空间已满（同时接收的打印数据太多），请稍后再打印");
  EXPECT_TRUE(SpoolEmpty());
}

// A refusal given before the body was read reaches a sender that goes on
// pushing its whole body first (lingering close), and the host lives on.
TEST_F(HostRobust, RefusalsReachTheSender) {
  Configure("s3cret");
  host->MaxJobBytes = 1000;
  Start();
  const std::string doc = testsupport::PatternBytes(12 << 20, 3);
  const std::string gz = Stored(doc);
  struct Case {
    const char* target;
    const char* key;
    int status;
    const char* error;
  } cases[] = {
      {"/v1/print?printer=Office+Laser", "wrong", 401, "访问口令不对"},
      {"/v1/print?printer=Other", "s3cret", 404, "共享端没有共享打印机「Other」"},
      {"/v1/print?printer=Office+Laser", "s3cret", 413, "打印数据超过 4 GB"},
  };
  for (const auto& c : cases) {
    RawClient cl(port);
    EXPECT_TRUE(cl.Send(PostHead(c.target, gz.size(), std::string("X-OmbriPrint-Key: ") + c.key + "\r\n") + gz))
        << c.status;
    cl.EndSend();
    auto a = cl.Answer();
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(Result(a)["error"], c.error);
    EXPECT_TRUE(cl.Closed());
  }
  EXPECT_TRUE(spool->Jobs().empty());
  EXPECT_TRUE(SpoolEmpty());
}

// Stopping the host cuts off an upload in progress, but a job that has
// been received whole and is with the spooler still gets its answer.
TEST_F(HostRobust, StopAnswersAReceivedJobAndCutsAnUpload) {
  Start();
  spool->gate.Close();
  std::string done = Gzip("all of it");
  std::string half = Stored(std::string(200000, 'h'));
  RawClient owed(port), cut(port);
  ASSERT_TRUE(owed.Send(PostHead("/v1/print?printer=Office+Laser&doc=owed", done.size()) + done));
  ASSERT_TRUE(WaitUntil([&] { return spool->gate.Arrived() == 1; }));
  ASSERT_TRUE(cut.Send(PostHead("/v1/print?printer=Office+Laser&doc=cut", half.size()) + half.substr(0, 1000)));
  ASSERT_TRUE(WaitUntil([&] { return host->Busy() == 2; }));

  std::thread stopper([&] { host->Stop(); });
  ASSERT_TRUE(WaitUntil([&] { return Records().size() == 1; }));
  EXPECT_EQ(Records()[0].Doc, "cut");
  EXPECT_EQ(Records()[0].Error, "打印数据传输中断: 共享端已停止");
  EXPECT_TRUE(cut.Closed());
  spool->gate.Open();
  auto a = owed.Answer();
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.body, "{\"ok\":true,\"job\":7}\n");
  stopper.join();
  auto recs = Records();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].Doc, "owed");
  EXPECT_TRUE(recs[0].OK);
  EXPECT_EQ(host->Busy(), 0);
  EXPECT_TRUE(SpoolEmpty());
}

TEST_F(HostRobust, HeadOnInfoHasNoBody) {
  Start();
  RawClient cl(port);
  ASSERT_TRUE(cl.Send("HEAD /v1/info HTTP/1.1\r\nHost: x\r\n\r\nGET /v1/info HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto head = cl.Answer(true);
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(head.body, "");
  auto get = cl.Answer();
  EXPECT_EQ(get.status, 200);
  EXPECT_EQ(head.Header("content-length"), std::to_string(get.body.size()));
}

// A job sent again under the identity its sender gave it is answered with
// its first job number and not printed again, also after the host was
// made anew; while the first copy is still printing the copy is told to
// come back later. Jobs without an identity (older senders), or with one
// that is not valid, are printed as they come.
TEST_F(HostRobust, AJobSentAgainUnderItsIdentityIsPrintedOnce) {
  host->PrintedFile = dir.Join("printed.log");
  Start();
  auto post = [&](const std::string& id, const std::string& body) {
    testsupport::HttpCall c;
    c.method = "POST";
    c.target = "/v1/print?printer=Office+Laser&doc=a&from=b";
    c.body = Gzip(body);
    if (!id.empty()) c.headers = {{"X-OmbriPrint-Job", id}};
    return testsupport::Http(port, c);
  };
  struct Case {
    const char* name;
    std::string id;
    std::string answer;
    size_t printed;
  } cases[] = {
      {"first", "f00d-1", "{\"ok\":true,\"job\":7}\n", 1},
      {"again", "f00d-1", "{\"ok\":true,\"job\":7}\n", 1},
      {"another job, same content", "f00d-2", "{\"ok\":true,\"job\":8}\n", 2},
      {"no identity", "", "{\"ok\":true,\"job\":9}\n", 3},
      {"no identity again", "", "{\"ok\":true,\"job\":10}\n", 4},
      {"identity not valid", "a b", "{\"ok\":true,\"job\":11}\n", 5},
      {"identity not valid again", "a b", "{\"ok\":true,\"job\":12}\n", 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spool->SetJobID(static_cast<int64_t>(6 + c.printed));
    auto a = post(c.id, "page one");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, c.answer);
    EXPECT_EQ(spool->Jobs().size(), c.printed);
  }
  EXPECT_EQ(Records().size(), 6u);  // the copy left no record

  // The same job while its first copy is still in the spooler.
  spool->gate.Close();
  int arrived = spool->gate.Arrived();
  testsupport::HttpAnswer first;
  std::thread t([&] { first = post("f00d-3", "slow"); });
  EXPECT_TRUE(WaitUntil([&] { return spool->gate.Arrived() == arrived + 1; }));
  auto busy = post("f00d-3", "slow");
  EXPECT_EQ(busy.status, 503);
  EXPECT_EQ(Result(busy)["error"], "这份作业正在共享端打印，稍后自动重试");
  spool->gate.Open();
  t.join();
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(spool->Jobs().size(), 7u);

  // A host made anew (sharing turned off and on again) still knows the jobs.
  host->Stop();
  host = std::make_shared<Host>();
  host->Spool = spool;
  host->Log = log;
  host->TempDir = dir.Join("spool");
  host->PrintedFile = dir.Join("printed.log");
  Configure("");
  Start();
  EXPECT_EQ(post("f00d-1", "page one").body, "{\"ok\":true,\"job\":7}\n");
  EXPECT_EQ(spool->Jobs().size(), 7u);
}

}  // namespace
}  // namespace rprint
