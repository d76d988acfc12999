// The port forwarder against a real share host, and against small scripted
// servers where a fault must be staged.
#include "rprint/forward.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <mutex>
#include <random>
#include <thread>

#include "base/gzip.h"
#include "base/pgzip.h"
#include "base/httpd.h"
#include "base/file.h"
#include "base/log.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "support/fake_spool.h"
#include "support/local_client.h"
#include "support/log_capture.h"
#include "support/platform.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using testsupport::Ending;
using testsupport::LocalJob;
using testsupport::SendLocalJob;

// Whether the local spooler saw what was expected when the forwarder had
// read all of the job before it ended the connection. Wine turns the reset
// into an orderly close then (see UnderWine), so only Linux can tell.
//
// Where the reset comes while the job is still being sent, Wine shows it
// too: data left unread turns the close into a reset, whereas a forwarder
// that wrongly read the job to its end and closed in order shows an orderly
// close, so a lost job is caught there as well. Those cases send a job
// bigger than every buffer on the way (StillSending) and expect the reset
// everywhere.
bool SawOnceAllWasRead(Ending want, Ending got) {
  if (want == Ending::kReset && testsupport::UnderWine())
    return got == Ending::kReset || got == Ending::kOrderly;
  return want == got;
}

// A job that is still being sent when the forwarder gives up on it.
const std::string& StillSending() {
  static const std::string job = [] {
    std::mt19937 rng(11);
    std::string s(16 << 20, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  }();
  return job;
}

std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

// What a scripted remote saw of one request.
struct Request {
  std::string method, path, query, ctype, key, body, host;
  bool has_key = false;
  std::string wire;  // the body as it came, compressed
};

class ForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool = std::make_shared<testsupport::FakeSpooler>();
    spool->SetPrinters({{"Remote HP", "drv", "p", "就绪", true, 0, true}});
    spool->SetJobID(7);
    hostLog = NewJobLog(dir.Join("host-jobs.log"), 300);
    host = std::make_shared<Host>();
    host->Spool = spool;
    host->Log = hostLog;
    host->TempDir = dir.Join("spool");
    ShareConfig c;
    c.Enabled = true;
    c.Printers = std::vector<std::string>{"Remote HP"};
    host->SetConfig(c);
    ASSERT_TRUE(host->Start(0));
    fwdLog = NewJobLog(dir.Join("fwd-jobs.log"), 300);
    localSpool = std::make_shared<testsupport::FakeSpooler>();
    localSpool->SetCurrentDoc("季度报表.xlsx", "alice");
  }
  void TearDown() override {
    if (fwd) fwd->Stop();
    host->Stop();
  }

  void StartForwarder(std::vector<std::string> addrs, int port, const std::string& key = "",
                      const std::string& mode = "") {
    fwd = std::make_shared<Forwarder>();
    fwd->R.ID = "r1";
    fwd->R.HostName = "PC-REMOTE";
    fwd->R.Addrs = std::move(addrs);
    fwd->R.Port = port;
    fwd->R.Key = key;
    fwd->R.Printer = "Remote HP";
    fwd->R.LocalName = "远程 HP";
    fwd->R.LocalPort = testsupport::FreePort();
    fwd->R.Mode = mode;
    fwd->Spool = localSpool;
    fwd->Log = fwdLog;
    fwd->From = "PC-LOCAL";
    ASSERT_TRUE(fwd->Start());
  }
  int LocalPort() { return static_cast<int>(fwd->R.LocalPort); }
  std::vector<JobRecord> Out() { return RecentJobs(fwdLog->path(), 100); }
  std::vector<JobRecord> In() { return RecentJobs(hostLog->path(), 100); }
  bool Logged(const std::string& prefix) { return log.Count(prefix) > 0; }

  // A scripted remote (on 127.0.0.1 unless told) that answers every
  // request as told.
  std::unique_ptr<base::HttpServer> Scripted(int status, std::string ctype, std::string body,
                                             const std::string& addr = "127.0.0.1", int port = 0) {
    auto srv = std::make_unique<base::HttpServer>(
        [this, status, ctype, body](base::HttpRequest& r, base::HttpResponse& w) {
          Request s{r.Method(), r.Path(), r.RawQuery(), r.Header("Content-Type"),
                    r.Header("X-OmbriPrint-Key"), "", r.Header("Host"),
                    r.HasHeader("X-OmbriPrint-Key"), ""};
          base::StringWriter wire;
          int64_t got;
          (void)base::Copy(wire, r.Body(), got);
          s.wire = wire.s;
          base::StringReader raw(wire.s);
          base::GzipReader gz(raw);
          if (gz.Open()) {
            base::StringWriter out;
            int64_t n;
            (void)base::Copy(out, gz, n);
            s.body = out.s;
          }
          {
            std::lock_guard<std::mutex> g(mu);
            seen.push_back(s);
          }
          w.Send(status, ctype, body);
        });
    EXPECT_TRUE(srv->Listen(addr, port));
    return srv;
  }
  std::vector<Request> Seen() {
    std::lock_guard<std::mutex> g(mu);
    return seen;
  }

  testsupport::TempDir dir;
  std::shared_ptr<testsupport::FakeSpooler> spool, localSpool;
  std::shared_ptr<JobLog> hostLog, fwdLog;
  std::shared_ptr<Host> host;
  std::shared_ptr<Forwarder> fwd;
  testsupport::LogCapture log;
  std::mutex mu;  // guards seen
  std::vector<Request> seen;
};

// Jobs of every size through one forwarder to a real share host: a big
// one is compressed on the wire, a tiny one costs more there, and a
// connection without data makes no job at all. The cases run in order, so
// the records that follow an empty connection show that it made none (it
// is over once its local connection is closed).
TEST_F(ForwardTest, JobsOfEverySizeReachTheSharedPrinter) {
  StartForwarder({"127.0.0.1"}, host->Port());
  struct Case {
    const char* name;
    std::string data;
  } cases[] = {
      {"empty", ""},
      {"big", RandomBytes(5 << 20, 3) + std::string(3 << 20, 'A')},
      {"empty again", ""},
      {"tiny", "hi"},
  };
  size_t jobs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SendLocalJob(LocalPort(), {c.data}), Ending::kOrderly);
    if (c.data.empty()) continue;
    ++jobs;
    ASSERT_EQ(spool->Jobs().size(), jobs);
    EXPECT_EQ(spool->Jobs().back().data, c.data);
    EXPECT_EQ(spool->Jobs().back().doc, "季度报表.xlsx（来自 PC-LOCAL）");
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() >= jobs; }));
    ASSERT_EQ(Out().size(), jobs);
    auto out = Out()[0];
    EXPECT_EQ(out.Dir, "out");
    EXPECT_EQ(out.Printer, "远程 HP");
    EXPECT_EQ(out.Peer, "PC-REMOTE");
    EXPECT_EQ(out.Doc, "季度报表.xlsx");
    EXPECT_TRUE(out.OK);
    EXPECT_EQ(out.Bytes, static_cast<int64_t>(c.data.size()));
    if (c.data.size() > 1000) EXPECT_LT(out.Wire, out.Bytes);
    else EXPECT_GT(out.Wire, out.Bytes);
    ASSERT_EQ(In().size(), jobs);
    EXPECT_EQ(In()[0].Wire, out.Wire);
  }
  EXPECT_EQ(jobs, 2u);
}

// A listener on 127.0.0.3 whose queue is full and that never accepts: a
// connection to it is neither made nor refused, as with a PC that has gone.
class SilentListener {
 public:
  explicit SilentListener(int port) : acc_(ioc_) {
    namespace asio = boost::asio;
    asio::ip::tcp::endpoint ep(asio::ip::make_address("127.0.0.3"), static_cast<unsigned short>(port));
    acc_.open(ep.protocol());
    acc_.bind(ep);
    acc_.listen(0);
    // Fill the queue until a connection is left waiting.
    for (int i = 0; i < 8; i++) {
      auto s = std::make_unique<asio::ip::tcp::socket>(ioc_);
      bool done = false;
      s->async_connect(ep, [&](boost::system::error_code) { done = true; });
      ioc_.restart();
      ioc_.run_for(std::chrono::seconds(1));
      fillers_.push_back(std::move(s));
      if (!done) return;
    }
    ADD_FAILURE() << "the queue of the silent listener never filled";
  }
  ~SilentListener() {
    for (auto& s : fillers_) {
      boost::system::error_code ec;
      s->close(ec);
    }
  }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acc_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> fillers_;
};

// Which address the forwarder reaches and how it names it: the last good
// address first, names and IPv6 literals, a silent address given up at the
// dial limit, and an address that connects but cannot be put in a URL.
TEST_F(ForwardTest, DiallingTheRemote) {
  auto v4 = Scripted(200, "application/json", "{\"ok\":true,\"job\":5}");
  int port = v4->Port();
  auto v6 = Scripted(200, "application/json", "{\"ok\":true,\"job\":6}", "::1", port);
  SilentListener silent(port);
  using Addrs = std::vector<std::string>;
  struct Case {
    const char* name;
    Addrs addrs;
    Ending ending;
    std::string host;  // the Host header the remote saw; "" for no request
    Addrs order;       // addrOrder afterwards
    std::string error;  // the record's error; "" for success
  } cases[] = {
      {"refused address first", {"127.0.0.2", "127.0.0.1"}, Ending::kOrderly,
       "127.0.0.1:" + std::to_string(port), {"127.0.0.1", "127.0.0.2"}, ""},
      {"silent address first", {"127.0.0.3", "127.0.0.1"}, Ending::kOrderly,
       "127.0.0.1:" + std::to_string(port), {"127.0.0.1", "127.0.0.3"}, ""},
      {"host name", {"localhost"}, Ending::kOrderly, "localhost:" + std::to_string(port),
       {"localhost"}, ""},
      {"IPv6 literal", {"::1"}, Ending::kOrderly, "[::1]:" + std::to_string(port), {"::1"}, ""},
      {"address with a zone", {"::1%1"}, Ending::kReset, "", {"::1%1"},
       "地址「::1%1」不能组成网址"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartForwarder(c.addrs, port);
    fwd->DialLimit = std::chrono::milliseconds(1000);
    EXPECT_EQ(fwd->addrOrder(), c.addrs);
    size_t requests = Seen().size(), records = Out().size();
    std::string job = c.ending == Ending::kReset ? StillSending() : "job";
    EXPECT_EQ(SendLocalJob(LocalPort(), {job}), c.ending);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == records + 1; }));
    EXPECT_EQ(Out()[0].Error, c.error);
    EXPECT_EQ(Out()[0].OK, c.error.empty());
    EXPECT_EQ(Seen().size(), requests + !c.host.empty());
    if (!c.host.empty() && Seen().size() > requests) {
      EXPECT_EQ(Seen().back().host, c.host);
    }
    EXPECT_EQ(fwd->addrOrder(), c.order);
    fwd->Stop();
  }
  EXPECT_TRUE(Logged("远程打印 远程 HP: 地址「::1%1」不能组成网址"));
}

TEST_F(ForwardTest, NoAddressResetsAtOnce) {
  StartForwarder({}, host->Port());
  EXPECT_EQ(SendLocalJob(LocalPort(), {StillSending()}), Ending::kReset);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_EQ(Out()[0].Error, "连不上共享端「PC-REMOTE」，作业留在本机队列，稍后自动重试");
  EXPECT_EQ(Out()[0].Bytes, 0);
  EXPECT_EQ(Out()[0].Wire, 0);
  EXPECT_TRUE(Logged("远程打印 远程 HP: 连不上共享端 PC-REMOTE: 没有共享端地址"));
}

TEST_F(ForwardTest, AnswersDecideHowTheLocalConnectionEnds) {
  struct Case {
    const char* name;
    int status;
    const char* ctype;
    const char* body;
    Ending ending;
    const char* error;  // "" = success
  } cases[] = {
      {"ok", 200, "application/json", "{\"ok\":true,\"job\":3}", Ending::kOrderly, ""},
      {"ok false without error", 200, "application/json", "{\"ok\":false,\"job\":0}",
       Ending::kOrderly, "共享端返回 HTTP 200"},
      {"refusal with JSON", 404, "application/json",
       "{\"ok\":false,\"job\":0,\"error\":\"共享端没有共享打印机「X」\"}", Ending::kOrderly,
       "共享端没有共享打印机「X」"},
      {"plain-text 500", 500, "text/plain", "internal error", Ending::kReset, "共享端返回 HTTP 500"},
      {"plain-text 403", 403, "text/plain", "只接受 ZeroTier 或局域网内的连接\n", Ending::kReset,
       "共享端返回 HTTP 403"},
      // A failure on the host that may pass keeps the job, JSON or not; a
      // host without PDF printing will not gain it by a retry.
      {"JSON 503", 503, "application/json", "{\"ok\":false,\"job\":0,\"error\":\"稍后\"}",
       Ending::kReset, "共享端返回 HTTP 503: 稍后"},
      {"JSON 501", 501, "application/json", "{\"ok\":false,\"job\":0,\"error\":\"不支持\"}",
       Ending::kOrderly, "不支持"},
  };
  for (const auto& c : cases) {
    auto remote = Scripted(c.status, c.ctype, c.body);
    StartForwarder({"127.0.0.1"}, remote->Port());
    size_t before = Out().size();
    EXPECT_TRUE(SawOnceAllWasRead(c.ending, SendLocalJob(LocalPort(), {"print me"}))) << c.name;
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == before + 1; })) << c.name;
    auto rec = Out()[0];
    EXPECT_EQ(rec.OK, std::string(c.error).empty()) << c.name;
    EXPECT_EQ(rec.Error, c.error) << c.name;
    EXPECT_EQ(rec.Bytes, 8) << c.name;
    fwd->Stop();
  }
}

TEST_F(ForwardTest, WrongKeyIsConsumedAndRecorded) {
  ShareConfig c = host->config();
  c.Key = "right";
  host->SetConfig(c);
  StartForwarder({"127.0.0.1"}, host->Port(), "wrong");
  EXPECT_EQ(SendLocalJob(LocalPort(), {RandomBytes(1 << 20, 9)}), Ending::kOrderly);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_EQ(Out()[0].Error, "访问口令不对");
  EXPECT_TRUE(spool->Jobs().empty());
}

TEST_F(ForwardTest, RequestShape) {
  auto remote = Scripted(200, "application/json", "{\"ok\":true,\"job\":1}");
  struct Case {
    std::string mode, key, doc;
    const char* path;
    const char* ctype;
    const char* query;
  } cases[] = {
      {"pdf", "k 1", "a&b.pdf", "/v1/print-pdf", "application/pdf",
       "copies=2&doc=a%26b.pdf&from=PC-LOCAL&pages=1-3&printer=Remote+HP"},
      {"PDF", "", "", "/v1/print", "application/octet-stream", "doc=&from=PC-LOCAL&printer=Remote+HP"},
      {"raw", "", "x y", "/v1/print", "application/octet-stream",
       "doc=x+y&from=PC-LOCAL&printer=Remote+HP"},
  };
  for (const auto& c : cases) {
    localSpool->SetCurrentDoc(c.doc, "bob");
    StartForwarder({"127.0.0.1"}, remote->Port(), c.key, c.mode);
    fwd->Options = [](const std::string& queue) {
      PDFOptions o;
      o.Copies = 2;
      o.Pages = "1-3";
      return std::make_pair(o, false);
    };
    EXPECT_EQ(SendLocalJob(LocalPort(), {"%PDF-1.4 body"}), Ending::kOrderly) << c.mode;
    ASSERT_FALSE(Seen().empty());
    Request s = Seen().back();
    EXPECT_EQ(s.method, "POST");
    EXPECT_EQ(s.path, c.path) << c.mode;
    EXPECT_EQ(s.ctype, c.ctype) << c.mode;
    EXPECT_EQ(s.query, c.query) << c.mode;
    EXPECT_EQ(s.has_key, !c.key.empty()) << c.mode;
    EXPECT_EQ(s.key, c.key) << c.mode;
    EXPECT_EQ(s.body, "%PDF-1.4 body") << c.mode;
    fwd->Stop();
  }
}

// The body of a job of many blocks is the parallel writer's stream, byte
// for byte: compressed on every core, as one gzip member.
TEST_F(ForwardTest, BigJobGoesOutAsTheParallelWritersStream) {
  auto remote = Scripted(200, "application/json", "{\"ok\":true,\"job\":1}");
  StartForwarder({"127.0.0.1"}, remote->Port());
  std::string job = RandomBytes(3 << 20, 4) + std::string(2 << 20, 'x');
  base::StringWriter want;
  base::ParallelGzipWriter w(want);
  ASSERT_TRUE(w.Write(job.data(), job.size()));
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(w.Parallel(), std::thread::hardware_concurrency() > 1);
  EXPECT_EQ(SendLocalJob(LocalPort(), {job}), Ending::kOrderly);
  ASSERT_EQ(Seen().size(), 1u);
  EXPECT_TRUE(Seen()[0].body == job);
  EXPECT_TRUE(Seen()[0].wire == want.s) << Seen()[0].wire.size() << " bytes, not " << want.s.size();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_EQ(Out()[0].Wire, static_cast<int64_t>(want.s.size()));
  EXPECT_EQ(Out()[0].Bytes, static_cast<int64_t>(job.size()));
}

// A remote that reads a little and hangs up: the job is reset and recorded.
TEST_F(ForwardTest, RemoteClosingMidUploadResets) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::acceptor acc(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  std::thread remote([&] {
    asio::ip::tcp::socket s(ioc);
    acc.accept(s);
    std::vector<char> buf(4096);
    size_t got = 0;
    boost::system::error_code ec;
    while (got < 20000 && !ec) got += s.read_some(asio::buffer(buf), ec);
    s.set_option(asio::socket_base::linger(true, 0), ec);
    s.close(ec);
  });
  StartForwarder({"127.0.0.1"}, acc.local_endpoint().port());
  EXPECT_EQ(SendLocalJob(LocalPort(), {StillSending()}), Ending::kReset);
  remote.join();
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_EQ(Out()[0].Error.rfind("传给共享端「PC-REMOTE」中断: ", 0), 0u) << Out()[0].Error;
  EXPECT_GT(Out()[0].Bytes, 0);
  EXPECT_TRUE(Logged("远程打印 远程 HP: 传给共享端「PC-REMOTE」中断: "));
}

TEST_F(ForwardTest, LocalStallResets) {
  StartForwarder({"127.0.0.1"}, host->Port());
  fwd->IdleLimit = std::chrono::milliseconds(500);
  LocalJob job{"first part of a job", false, std::chrono::seconds(3)};
  EXPECT_TRUE(SawOnceAllWasRead(Ending::kReset, SendLocalJob(LocalPort(), job)));
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_EQ(Out()[0].Error.rfind("传给共享端「PC-REMOTE」中断: ", 0), 0u) << Out()[0].Error;
  EXPECT_TRUE(spool->Jobs().empty());
  // the share host saw a broken upload and recorded it
  ASSERT_TRUE(testsupport::WaitUntil([&] { return In().size() == 1; }));
  EXPECT_FALSE(In()[0].OK);
}

TEST_F(ForwardTest, StopClosesThePortButLetsRunningJobsFinish) {
  StartForwarder({"127.0.0.1"}, host->Port());
  Ending ending = Ending::kTimeout;
  LocalJob slow{RandomBytes(1 << 20, 2), true, std::chrono::milliseconds(800)};
  std::thread job([&] { ending = SendLocalJob(LocalPort(), slow); });
  ASSERT_TRUE(testsupport::WaitUntil([&] { return host->Busy() == 1; }));
  fwd->Stop();
  EXPECT_EQ(SendLocalJob(LocalPort(), {"x"}), Ending::kNoConnect);
  job.join();
  EXPECT_EQ(ending, Ending::kOrderly);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_TRUE(Out()[0].OK);
}

TEST_F(ForwardTest, BusyPortFailsToStart) {
  StartForwarder({"127.0.0.1"}, host->Port());
  Forwarder second;
  second.R = fwd->R;
  auto st = second.Start();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().rfind("本机端口 " + std::to_string(LocalPort()) + " 被占用: ", 0), 0u)
      << st.error().text();
}

// An answer that sends the job back arrives while the job is still being
// sent: the forwarder resets at once instead of reading the rest first.
TEST_F(ForwardTest, AnEarlyFailureResetsWithoutReadingTheRest) {
  base::HttpServer remote([](base::HttpRequest&, base::HttpResponse& w) {
    w.Send(500, "text/plain", "busy");
  });
  ASSERT_TRUE(remote.Listen("127.0.0.1", 0));
  StartForwarder({"127.0.0.1"}, remote.Port());
  EXPECT_EQ(SendLocalJob(LocalPort(), {StillSending()}), Ending::kReset);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 1; }));
  EXPECT_EQ(Out()[0].Error, "共享端返回 HTTP 500");
  EXPECT_LT(Out()[0].Bytes, static_cast<int64_t>(StillSending().size()));
}

// Plays CUPS's lpd backend against a forwarder: the receive-job command,
// then the data file and the control file (or the other way round), each
// acknowledged by one byte. Returns the byte of the first refusal or of the
// last step (0: the job is done with), or -1 when the connection ended
// without one.
int SendLpdJob(int port, const std::string& data, bool controlFirst = false) {
  namespace asio = boost::asio;
  asio::io_context ioc;
  asio::ip::tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return -1;
  auto send = [&](const std::string& b) {
    asio::write(s, asio::buffer(b), ec);
    return !ec;
  };
  auto ack = [&]() -> int {
    char b;
    if (asio::read(s, asio::buffer(&b, 1), ec) != 1) return -1;
    return static_cast<unsigned char>(b);
  };
  std::string control = "Hpc-local\nPalice\nJreport\nldfA123pc-local\nUdfA123pc-local\nNreport\n";
  auto sendControl = [&]() -> int {
    if (!send("\2" + std::to_string(control.size()) + " cfA123pc-local\n")) return -1;
    if (int a = ack(); a != 0) return a;
    if (!send(control + std::string(1, '\0'))) return -1;
    return ack();
  };
  if (!send("\2lp\n")) return -1;
  if (int a = ack(); a != 0) return a;
  if (controlFirst)
    if (int a = sendControl(); a != 0) return a;
  if (!send("\3" + std::to_string(data.size()) + " dfA123pc-local\n")) return -1;
  if (int a = ack(); a != 0) return a;
  if (!send(data + std::string(1, '\0'))) return -1;
  int a = ack();
  if (controlFirst || a != 0) return a;
  return sendControl();
}

// A job from a sender that speaks the line printer protocol is acknowledged
// only once the share host has answered; any outcome that keeps the job
// refuses it instead, so the sender keeps it and sends it again.
TEST_F(ForwardTest, LpdJobIsAcknowledgedOnlyOnceTheHostHasIt) {
  auto plain500 = Scripted(500, "text/plain", "internal error");
  int closedPort = testsupport::FreePort();
  struct Case {
    const char* name;
    int port;  // 0: the real share host
    std::string key;
    bool controlFirst;
    int last;
    size_t printed;  // jobs on the shared printer afterwards
    const char* error;
  } cases[] = {
      {"data file first", 0, "", false, 0, 1, ""},
      {"control file first", 0, "", true, 0, 2, ""},
      {"refused for good", 0, "wrong", false, 0, 2, "访问口令不对"},
      {"host failed", plain500->Port(), "", false, 1, 2, "共享端返回 HTTP 500"},
      {"no host", closedPort, "", false, 1, 2,
       "连不上共享端「PC-REMOTE」，作业留在本机队列，稍后自动重试"},
  };
  ShareConfig cfg = host->config();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.Key = c.key.empty() ? "" : "right";
    host->SetConfig(cfg);
    StartForwarder({"127.0.0.1"}, c.port ? c.port : host->Port(), c.key);
    fwd->RetryPause = std::chrono::milliseconds(10);
    size_t before = Out().size();
    std::string job = RandomBytes(300 << 10, 5) + c.name;
    EXPECT_EQ(SendLpdJob(LocalPort(), job, c.controlFirst), c.last);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == before + 1; }));
    EXPECT_EQ(Out()[0].Error, c.error);
    ASSERT_EQ(spool->Jobs().size(), c.printed);
    if (std::string(c.error).empty()) {
      EXPECT_TRUE(spool->Jobs().back().data == job);
      EXPECT_EQ(Out()[0].Bytes, static_cast<int64_t>(job.size()));
    }
    fwd->Stop();
  }
}

// While the host cannot be reached an LPD sender is answered after a pause
// that doubles each time, and the log says so once; once the host answers
// again the log says that once too.
TEST_F(ForwardTest, RetriesArePacedAndLoggedOnce) {
  int port = testsupport::FreePort();
  StartForwarder({"127.0.0.1"}, port);
  fwd->RetryPause = std::chrono::milliseconds(100);
  for (int i = 0; i < 3; i++) {
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(SendLpdJob(LocalPort(), "job"), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100 << i)) << i;
  }
  EXPECT_EQ(log.Count("远程打印 远程 HP: 连不上共享端 PC-REMOTE: "), 1);
  auto remote = Scripted(200, "application/json", "{\"ok\":true,\"job\":1}", "127.0.0.1", port);
  EXPECT_EQ(SendLpdJob(LocalPort(), "job"), 0);
  EXPECT_EQ(SendLpdJob(LocalPort(), "job"), 0);
  EXPECT_EQ(log.Count("远程打印 远程 HP: 共享端 PC-REMOTE 又连上了"), 1);
  ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == 5; }));
}

// The forwarder names each job of the local queue; the share host prints a
// job it has printed before only once, and answers it with the first job
// number. A new job with the same content is a new job; a job without a
// name (an older forwarder, or a spooler that cannot tell) is printed as
// it comes.
TEST_F(ForwardTest, AJobSentAgainIsPrintedOnce) {
  host->PrintedFile = dir.Join("printed.log");
  spool->SetJobID(30);
  StartForwarder({"127.0.0.1"}, host->Port());
  struct Case {
    const char* name;
    const char* key;
    size_t printed;
  } cases[] = {
      {"first time", "cups-5-1700000000", 1},
      {"sent again", "cups-5-1700000000", 1},
      {"same content, another job", "cups-6-1700000001", 2},
      {"no name", "", 3},
      {"no name again", "", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    localSpool->SetCurrentKey(c.key);
    size_t before = Out().size();
    EXPECT_EQ(SendLpdJob(LocalPort(), "the same page"), 0);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Out().size() == before + 1; }));
    EXPECT_TRUE(Out()[0].OK);
    EXPECT_EQ(spool->Jobs().size(), c.printed);
  }
  // The host's list names neither the queue nor the PC in the clear.
  auto text = base::ReadFile(host->PrintedFile);
  ASSERT_TRUE(text);
  EXPECT_EQ(text->find("cups-5"), std::string::npos) << *text;
}

}  // namespace
}  // namespace rprint
