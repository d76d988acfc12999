// Receiving raw and PDF jobs on a real share host on a loopback port.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <boost/asio.hpp>

#include "base/file.h"
#include "base/gzip.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "support/fake_pdf.h"
#include "support/fake_spool.h"
#include "support/gz.h"
#include "support/http_client.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using testsupport::Gzip;
using testsupport::Http;
using testsupport::HttpCall;

// Fixture with a live share host on a free loopback port, backed by a fake spooler, a fake PDF
// engine and a job log in a temporary folder; each test gets a fresh host and TearDown stops it.
class ReceptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool = std::make_shared<testsupport::FakeSpooler>();
    spool->SetPrinters({{"Office Laser", "drv", "p", "就绪", true, 0, true}});
    // Every raw job the fake spooler accepts gets number 42, which is what the success answer
    // reports.
    spool->SetJobID(42);
    pdf = std::make_shared<testsupport::FakePDF>();
    log = NewJobLog(dir.Join("jobs.log"), 300);
    host = std::make_shared<Host>();
    host->Spool = spool;
    host->Log = log;
    host->TempDir = dir.Join("spool");
    host->PDF = pdf;
    ShareConfig c;
    c.Enabled = true;
    // The share list names the printer in lower case while the spooler spells it "Office Laser";
    // the tests expect any casing in a request to match and the spooler's spelling to reach the
    // job.
    c.Printers = std::vector<std::string>{"office laser"};
    host->SetConfig(c);
    // Port 0 lets the host pick a free port, read back into port for every request the tests make.
    ASSERT_TRUE(host->Start(0));
    port = host->Port();
  }
  void TearDown() override { host->Stop(); }

  // Posts the body once the job's file has appeared in the spool folder
  // (the host makes it as soon as it has the head), and expects it there.
  testsupport::HttpAnswer Post(const std::string& target, const std::string& body,
                               bool chunked = false) {
    HttpCall c;
    c.method = "POST";
    c.target = target;
    c.body = body;
    c.chunked = chunked;
    // Both Post and Failures go through PostSeen, but only this path sets an octet-stream content
    // type.
    c.headers = {{"Content-Type", "application/octet-stream"}};
    return PostSeen(c);
  }
  // Takes the call by value so it can force chunking and install its own before_body without
  // changing the caller's call.
  testsupport::HttpAnswer PostSeen(HttpCall c) {
    // An empty body sent with its length would end the request with the
    // head, before the file could be looked for.
    if (c.body.empty()) c.chunked = true;
    bool appeared = false;
    // before_body runs between the head and the body; it waits until the spool folder holds
    // exactly one entry, and appeared is checked once Http has returned.
    c.before_body = [&] { appeared = testsupport::WaitUntil([&] { return SpoolFiles() == 1; }); };
    auto a = Http(port, c);
    EXPECT_TRUE(appeared) << "no job file in " << dir.Join("spool") << " for " << c.target;
    return a;
  }
  // The tests treat recs[0] as the newest entry, so after several requests it is the last job's
  // record.
  std::vector<JobRecord> Records() { return RecentJobs(log->path(), 100); }
  // Entries of the spool folder; -1 when there is no folder.
  int SpoolFiles() {
    // Returning -1 keeps "no folder yet" apart from "empty folder"; Failures accepts either for
    // requests that never reach their body.
    auto entries = base::ReadDir(dir.Join("spool"));
    return entries ? static_cast<int>(entries->size()) : -1;
  }
  // The file goes right after the answer has been written, so give it a
  // moment. The folder must be there: the job's file was in it.
  bool SpoolEmpty() {
    return testsupport::WaitUntil([&] { return SpoolFiles() == 0; });
  }

  testsupport::TempDir dir;
  std::shared_ptr<testsupport::FakeSpooler> spool;
  std::shared_ptr<testsupport::FakePDF> pdf;
  std::shared_ptr<JobLog> log;
  std::shared_ptr<Host> host;
  int port = 0;
};

// 3 MiB of random bytes 0–6 sent gzipped and chunked; the spooler must get exactly the
// decompressed bytes, and the record keeps both sizes: Bytes is the decompressed length, Wire the
// gzip length.
TEST_F(ReceptionTest, RawJobIsPrintedAnsweredAndRecorded) {
  std::string data(3 << 20, '\0');
  std::mt19937 rng(1);
  for (auto& c : data) c = static_cast<char>(rng() % 7);
  std::string gz = Gzip(data);
  // The upper-case printer name and the percent-encoded document name are both resolved by the
  // host; the expected doc shows the decoded name with the sender appended.
  auto a = Post("/v1/print?printer=OFFICE+LASER&doc=%E6%8A%A5%E8%A1%A8.xls&from=PC-2", gz, true);
  ASSERT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(a.body, "{\"ok\":true,\"job\":42}\n");
  auto jobs = spool->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].printer, "Office Laser");
  EXPECT_EQ(jobs[0].doc, "报表.xls（来自 PC-2）");
  EXPECT_EQ(jobs[0].data, data);
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Dir, "in");
  EXPECT_EQ(recs[0].Printer, "Office Laser");
  EXPECT_EQ(recs[0].Doc, "报表.xls");
  EXPECT_EQ(recs[0].Peer, "PC-2");
  EXPECT_EQ(recs[0].Bytes, static_cast<int64_t>(data.size()));
  EXPECT_EQ(recs[0].Wire, static_cast<int64_t>(gz.size()));
  EXPECT_TRUE(recs[0].OK);
  EXPECT_TRUE(SpoolEmpty());
}

// doc=++ decodes to two spaces, which counts as blank and falls back to the default name; an empty
// from falls back to the peer address.
TEST_F(ReceptionTest, DefaultsForDocumentAndSender) {
  auto a = Post("/v1/print?printer=Office+Laser&doc=++&from=", Gzip("x"));
  ASSERT_EQ(a.status, 200);
  ASSERT_EQ(spool->Jobs().size(), 1u);
  EXPECT_EQ(spool->Jobs()[0].doc, "远程打印（来自 127.0.0.1）");
  auto recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Doc, "远程打印");
  EXPECT_EQ(recs[0].Peer, "127.0.0.1");
}

TEST_F(ReceptionTest, Failures) {
  std::string gz = Gzip(std::string(200000, 'q') + "end");
  struct Case {
    const char* name;
    std::string method, target, body;
    int status;
    std::string error_prefix;  // "" = no JSON body
    bool recorded;
  } cases[] = {
      {"GET", "GET", "/v1/print?printer=Office+Laser", "", 405, "", false},
      {"not shared", "POST", "/v1/print?printer=Other", gz, 404, "共享端没有共享打印机「Other」", false},
      {"plain body", "POST", "/v1/print?printer=Office+Laser", "\x1b%-12345X@PJL\r\n", 400,
       "打印数据不完整: ", true},
      {"empty body", "POST", "/v1/print?printer=Office+Laser", "", 400, "打印数据不完整: ", true},
      {"cut-off gzip", "POST", "/v1/print?printer=Office+Laser", gz.substr(0, gz.size() - 10), 400,
       "打印数据传输中断: ", true},
      {"PDF not a PDF", "POST", "/v1/print-pdf?printer=Office+Laser", Gzip("hello"), 415,
       "收到的不是 PDF", true},
  };
  // The log is shared by all cases, so the expected record count grows by one for each recorded
  // case.
  size_t want_records = 0;
  for (const auto& c : cases) {
    HttpCall call;
    call.method = c.method;
    call.target = c.target;
    call.body = c.body;
    // A request that gets as far as its body has a job file; the others
    // make none.
    auto a = c.recorded ? PostSeen(call) : Http(port, call);
    // A rejected request never reaches the spooler and answers job 0 with an error whose start is
    // fixed.
    EXPECT_EQ(a.status, c.status) << c.name;
    if (c.error_prefix.empty()) {
      EXPECT_EQ(a.body, "") << c.name;
    } else {
      auto j = base::Json::parse(a.body, nullptr, false);
      ASSERT_TRUE(j.is_object()) << c.name << ": " << a.body;
      EXPECT_EQ(j["ok"], false);
      EXPECT_EQ(j["job"], 0);
      EXPECT_EQ(j["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << c.name << ": " << a.body;
    }
    want_records += c.recorded;
    auto recs = Records();
    EXPECT_EQ(recs.size(), want_records) << c.name;
    if (c.recorded && !recs.empty()) {
      EXPECT_FALSE(recs[0].OK);
      EXPECT_EQ(recs[0].Error.rfind(c.error_prefix, 0), 0u) << c.name;
    }
    // A recorded case had a job file, so its folder exists and must empty; the others may not have
    // made the folder at all.
    if (c.recorded) EXPECT_TRUE(SpoolEmpty()) << c.name;
    else EXPECT_LE(SpoolFiles(), 0) << c.name;
  }
  EXPECT_TRUE(spool->Jobs().empty());

  // The spooler's failure text is passed on after "交给打印机失败: " with status 502, and the job file is
  // still removed.
  spool->FailPrint("写入打印机失败: 设备未就绪");
  auto a = Post("/v1/print?printer=Office+Laser", gz);
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body, "{\"ok\":false,\"job\":0,\"error\":\"交给打印机失败: 写入打印机失败: 设备未就绪\"}\n");
  EXPECT_TRUE(SpoolEmpty());
}

// With the limit lowered to 100000, exactly 100000 decompressed bytes pass and 100001 gives 413;
// the message names 4 GB whatever MaxJobBytes is set to.
TEST_F(ReceptionTest, SizeLimit) {
  host->MaxJobBytes = 100000;
  EXPECT_EQ(Post("/v1/print?printer=Office+Laser", Gzip(std::string(100000, 'a'))).status, 200);
  auto a = Post("/v1/print?printer=Office+Laser", Gzip(std::string(100001, 'a')));
  EXPECT_EQ(a.status, 413);
  EXPECT_EQ(a.body, "{\"ok\":false,\"job\":0,\"error\":\"打印数据超过 4 GB\"}\n");
  EXPECT_TRUE(SpoolEmpty());
}

// The real limit, without writing 4 GB anywhere: a source of exactly n
// bytes copied into a sink that only counts. (The gzip part is tested with
// the gzip reader; the HTTP path with a lowered limit above.)
TEST(JobBody, FourGibibyteLimitIsExact) {
  // Hands out n bytes in total without writing into the buffer, then returns 0 to signal the end.
  class Source : public base::Reader {
   public:
    explicit Source(int64_t n) : left_(n) {}
    base::Result<size_t> Read(char*, size_t want) override {
      size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want), left_));
      left_ -= static_cast<int64_t>(k);
      return k;
    }

   private:
    int64_t left_;
  };
  class Counter : public base::Writer {
   public:
    base::Status Write(const char*, size_t n) override {
      total += static_cast<int64_t>(n);
      return {};
    }
    int64_t total = 0;
  };
  // 4294967296 is 2^32, the 4 GiB limit.
  const int64_t kMax = 4294967296LL;
  // -1 and 0 stay within the limit; 1 and 1000 exceed it.
  for (int64_t extra : {-1, 0, 1, 1000}) {
    Source src(kMax + extra);
    Counter sink;
    int64_t copied = 0;
    // The copy reports success even past the limit; it stops after kMax + 1 bytes, one byte being
    // enough to show the overflow. For extra = 1000, copied is 4294967297, not 4294968296.
    ASSERT_TRUE(CopyJobBody(src, sink, kMax, copied));
    EXPECT_EQ(copied, std::min(kMax + extra, kMax + 1)) << extra;
    EXPECT_EQ(copied > kMax, extra > 0) << extra;
    EXPECT_EQ(sink.total, copied);
  }
}

// Raw socket so the upload can pause midway; Busy must count the open upload and return to 0 once
// the rest of the body arrives and the job is printed.
TEST_F(ReceptionTest, BusyWhileAnUploadIsUnderWay) {
  // Send the head and half the body, keep the connection open, look at Busy.
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::socket s(ioc);
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  std::string gz = Gzip(std::string(500000, 'z'));
  std::string head = "POST /v1/print?printer=Office+Laser HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                     std::to_string(gz.size()) + "\r\n\r\n";
  asio::write(s, asio::buffer(head + gz.substr(0, gz.size() / 2)));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return host->Busy() >= 1; }));
  asio::write(s, asio::buffer(gz.substr(gz.size() / 2)));
  EXPECT_TRUE(testsupport::WaitUntil([&] { return host->Busy() == 0; }));
  EXPECT_EQ(spool->Jobs().size(), 1u);
}

// 1019 and 1020 leading spaces bracket the edge of the window the host searches: the marker may
// start at offset 1019 but not at 1020.
TEST_F(ReceptionTest, PDFHeaderWindowAndOptions) {
  // With these caps the expected options show the request's values translated: DuplexLong to
  // "two-sided-long-edge", the IPP A4 name to "A4", source=2 to "Tray 1", Grey to "monochrome".
  pdf->caps = PrinterCaps{true, true, {"A4"}, {"Auto", "Tray 1", "Tray 2"}};
  struct Case {
    size_t lead;
    int status;
  } cases[] = {{0, 200}, {1019, 200}, {1020, 415}};
  for (const auto& c : cases) {
    std::string doc = std::string(c.lead, ' ') + "%PDF-1.7\n...";
    auto a = Post("/v1/print-pdf?printer=office+laser&doc=a.pdf&copies=3&sides=DuplexLong"
                  "&media=iso_a4_210x297mm&source=2&pages=1-2&color=Grey",
                  Gzip(doc));
    EXPECT_EQ(a.status, c.status) << c.lead;
    if (c.status == 200) {
      EXPECT_EQ(a.body, "{\"ok\":true,\"job\":0}\n");
      auto calls = pdf->Calls();
      ASSERT_FALSE(calls.empty());
      EXPECT_EQ(calls.back().data, doc);
      EXPECT_EQ(calls.back().printer, "Office Laser");
      EXPECT_EQ(calls.back().doc, "a.pdf（来自 127.0.0.1）");
      EXPECT_EQ(calls.back().opts, (PDFOptions{3, "two-sided-long-edge", "A4", "Tray 1",
                                                "monochrome", "1-2"}));
    }
    EXPECT_TRUE(SpoolEmpty());
  }
  // Only the two accepted cases reached the engine.
  EXPECT_EQ(pdf->Calls().size(), 2u);
  // The engine's error is passed on as 502 after the same prefix the spooler failure uses.
  pdf->fail = "PDF 打印失败: 打印机不存在";
  auto a = Post("/v1/print-pdf?printer=office+laser", Gzip("%PDF-1.4"));
  EXPECT_EQ(a.status, 502);
  EXPECT_EQ(a.body, "{\"ok\":false,\"job\":0,\"error\":\"交给打印机失败: PDF 打印失败: 打印机不存在\"}\n");
  EXPECT_TRUE(SpoolEmpty());
}

// Sent with plain Http because no job file is expected: without an engine the host answers 501
// before the body, records nothing, and /v1/info stops offering "pdf".
TEST_F(ReceptionTest, PDFWithoutEngineIs501AndUnrecorded) {
  host->PDF = nullptr;
  HttpCall call;
  call.method = "POST";
  call.target = "/v1/print-pdf?printer=office+laser";
  call.body = Gzip("%PDF-1.4");
  auto a = Http(port, call);
  EXPECT_EQ(a.status, 501);
  EXPECT_EQ(a.body,
            "{\"ok\":false,\"job\":0,\"error\":\"共享端不支持 PDF 打印，请把接打印机的电脑上的 "
            "Ombri远程打印 换成安装版并升级到最新版\"}\n");
  EXPECT_TRUE(Records().empty());
  auto info = testsupport::Get(port, "/v1/info");
  EXPECT_EQ(info.body.find("\"pdf\""), std::string::npos);
}

}  // namespace
}  // namespace rprint
