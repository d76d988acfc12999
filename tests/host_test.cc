// The share host's frame: peer filter, key check, printer lookup, host
// information and capabilities, against a real server on a loopback port.
#include "rprint/host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/log.h"
#include "base/netutil.h"
#include "support/fake_spool.h"
#include "support/http_client.h"
#include "support/log_capture.h"
#include "support/wait.h"

namespace rprint {
namespace {

using testsupport::Get;
using testsupport::Http;
using testsupport::HttpCall;

TEST(AllowedPeer, AdmitsOnlyLocalNetworks) {
  struct Case {
    const char* addr;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", true},      {"127.8.9.10", true},     {"::1", true},
      {"10.1.2.3", true},       {"172.16.0.1", true},     {"172.31.255.255", true},
      {"172.32.0.1", false},    {"192.168.1.5", true},    {"192.169.1.5", false},
      {"169.254.3.4", true},    {"fe80::1", true},        {"fd12:3456::1", true},
      {"fc00::1", true},        {"100.64.0.1", true},     {"100.100.1.1", true},
      {"100.127.255.255", true},{"100.128.0.1", false},   {"100.63.255.255", false},
      {"8.8.8.8", false},       {"2001:db8::1", false},   {"::ffff:192.168.1.5", true},
      {"::ffff:100.100.1.1", true}, {"::ffff:8.8.8.8", false}, {"::ffff:127.0.0.1", true},
      {"198.51.100.2", false},
  };
  for (const auto& c : cases) EXPECT_EQ(AllowedPeer(base::ParseIP(c.addr)), c.allowed) << c.addr;
  // An address with a zone does not parse and is refused.
  EXPECT_FALSE(base::ParseIP("fe80::1%eth0"));
  // Whatever a zoned address yields, AllowedPeer must refuse it, and the empty optional of an
  // unparsable address must be refused on its own.
  EXPECT_FALSE(AllowedPeer(base::ParseIP("fe80::1%2")));
  EXPECT_FALSE(AllowedPeer(std::nullopt));
}

// Only an IPv6 literal goes in brackets; a host name is left alone, and an empty path leaves the
// URL ending at the port with no slash added.
TEST(HostURL, BracketsIPv6) {
  EXPECT_EQ(HostURL("10.0.0.2", 9640, "/v1/print?x=1"), "http://10.0.0.2:9640/v1/print?x=1");
  EXPECT_EQ(HostURL("fd00::2", 9640, "/v1/info"), "http://[fd00::2]:9640/v1/info");
  EXPECT_EQ(HostURL("pc.local", 1, ""), "http://pc.local:1");
}

// Each test gets a running host on a fresh port over a fake spooler holding three printers. The
// config shares two of them under names in another letter case, plus one name the spooler lacks.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool = std::make_shared<testsupport::FakeSpooler>();
    // Each printer's fields come in the order the info JSON prints them: name, driver, port,
    // status, online, jobs, default.
    spool->SetPrinters({
        {"Office Laser", "Laser Driver", "IP_10.0.0.9", "就绪", true, 0, true},
        {"Кухня", "Generic", "USB001", "脱机", false, 2, false},
        {"Not Shared", "Generic", "LPT1:", "就绪", true, 0, false},
    });
    host = std::make_shared<Host>();
    host->Spool = spool;
    host->Name = "PC-1";
    host->Version = "CS1.0.5";
    // "office laser" and "КУХНЯ" differ only in case from the spooler's names, so lookups must
    // ignore case, Cyrillic included. "Gone Printer" is shared but absent from the spooler.
    Configure("", {"office laser", "КУХНЯ", "Gone Printer"});
    // Port 0 lets the system choose a free port, and Port() then reports the one bound, so
    // parallel tests never collide.
    ASSERT_TRUE(host->Start(0));
    port = host->Port();
    ASSERT_GT(port, 0);
  }
  void TearDown() override { host->Stop(); }

  // Configure replaces the whole share config. An empty key means no key is asked for, as
  // InfoWithoutKeyListsSharedPrinters shows.
  void Configure(const std::string& key, std::vector<std::string> printers) {
    ShareConfig c;
    c.Enabled = true;
    c.Key = key;
    c.Printers = std::move(printers);
    host->SetConfig(c);
  }

  std::shared_ptr<testsupport::FakeSpooler> spool;
  std::shared_ptr<Host> host;
  int port = 0;
};

// With no key configured, any key header is ignored and the caller counts as authorized. Printers
// are listed in the spooler's order and spelling, "Not Shared" and "Gone Printer" are left out,
// and the body ends with a newline.
TEST_F(HostTest, InfoWithoutKeyListsSharedPrinters) {
  auto a = Get(port, "/v1/info", {{"X-OmbriPrint-Key", "anything"}});
  ASSERT_EQ(a.status, 200) << a.error;
  EXPECT_EQ(a.Header("content-type"), "application/json; charset=utf-8");
  EXPECT_EQ(a.body,
            "{\"name\":\"PC-1\",\"version\":\"CS1.0.5\",\"needKey\":false,\"authorized\":true,"
            "\"addrs\":null,\"printers\":[{\"name\":\"Office Laser\",\"driver\":\"Laser Driver\","
            "\"port\":\"IP_10.0.0.9\",\"status\":\"就绪\",\"online\":true,\"jobs\":0,\"default\":true},"
            "{\"name\":\"Кухня\",\"driver\":\"Generic\",\"port\":\"USB001\",\"status\":\"脱机\","
            "\"online\":false,\"jobs\":2,\"default\":false}]}\n");
}

// Sends a request exactly as written (header values with trailing blanks
// included) and returns the status and body.
std::pair<int, std::string> RawGet(int port, const std::string& target, const std::string& header) {
  // Connection: close makes the server end the exchange, so the whole reply is returned. A
  // non-empty header brings its own CRLF, and the last "\r\n" closes the header block.
  std::string got = testsupport::RawExchange(
      port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + header + "\r\n");
  // A reply under 12 bytes cannot hold a complete "HTTP/1.1 NNN", so status 0 marks that no usable
  // reply came.
  if (got.size() < 12) return {0, ""};
  auto body = got.find("\r\n\r\n");
  // In "HTTP/1.1 200 OK" the code sits at bytes 9 to 11. The body is whatever follows the first
  // blank line, or is empty if none came.
  return {std::stoi(got.substr(9, 3)), body == std::string::npos ? "" : got.substr(body + 4)};
}

// With key "s3cret", /v1/info answers 200 either way and reports needKey. Only an exact,
// case-sensitive value sets authorized, while /v1/caps turns any other value away with 401 and a
// JSON error.
TEST_F(HostTest, KeyCheck) {
  Configure("s3cret", {"Office Laser"});
  struct Case {
    std::string header;
    bool ok;
  } cases[] = {
      {"", false},
      {"X-OmbriPrint-Key: wrong!\r\n", false},
      {"X-OmbriPrint-Key: s3cret \r\n", false},  // a trailing blank is part of the key
      {"X-OmbriPrint-Key: S3CRET\r\n", false},
      {"X-OmbriPrint-Key: s3cre\r\n", false},
      {"x-ombriprint-key: s3cret\r\n", true},    // header names ignore case
      {"X-OmbriPrint-Key: s3cret\r\n", true},
  };
  for (const auto& c : cases) {
    auto [status, body] = RawGet(port, "/v1/info", c.header);
    ASSERT_EQ(status, 200) << c.header;
    auto j = base::Json::parse(body);
    EXPECT_EQ(j["needKey"], true);
    EXPECT_EQ(j["authorized"], c.ok) << c.header;
    // An unauthorized caller gets printers as null, not as an empty list.
    EXPECT_EQ(j["printers"].is_null(), !c.ok) << c.header;
    // In a query, "+" stands for a space, so this asks for "Office Laser".
    auto [cstatus, cbody] = RawGet(port, "/v1/caps?printer=Office+Laser", c.header);
    EXPECT_EQ(cstatus, c.ok ? 200 : 401) << c.header;
    if (!c.ok) {
      EXPECT_EQ(cbody, "{\"ok\":false,\"job\":0,\"error\":\"访问口令不对\"}\n");
    }
  }
}

// Names arrive percent-encoded and match without regard to case. With a repeated parameter the
// first value is used, since "x" is not shared yet the request succeeds. A missing parameter
// counts as the empty name.
TEST_F(HostTest, PrinterLookup) {
  struct Case {
    const char* target;
    int status;
    const char* body;
  } cases[] = {
      {"/v1/caps?printer=OFFICE%20laser", 200,
       "{\"duplex\":false,\"color\":false,\"media\":[],\"sources\":[]}\n"},
      {"/v1/caps?printer=%D0%BA%D1%83%D1%85%D0%BD%D1%8F&printer=x", 200,
       "{\"duplex\":false,\"color\":false,\"media\":[],\"sources\":[]}\n"},
      {"/v1/caps?printer=Gone+Printer", 404,
       "{\"ok\":false,\"job\":0,\"error\":\"共享端找不到打印机「Gone Printer」，可能已被删除\"}\n"},
      {"/v1/caps?printer=Not+Shared", 404,
       "{\"ok\":false,\"job\":0,\"error\":\"共享端没有共享打印机「Not Shared」\"}\n"},
      {"/v1/caps", 404, "{\"ok\":false,\"job\":0,\"error\":\"共享端没有共享打印机「」\"}\n"},
  };
  for (const auto& c : cases) {
    auto a = Get(port, c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
  }
  // Once listing printers fails, both endpoints answer 500 with the spooler's message. Caps keeps
  // its print-result shape with ok and job, while info carries only an error field.
  spool->FailPrinters("读取打印机列表失败: 拒绝访问");
  auto a = Get(port, "/v1/caps?printer=Office+Laser");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.body, "{\"ok\":false,\"job\":0,\"error\":\"读取打印机列表失败: 拒绝访问\"}\n");
  auto info = Get(port, "/v1/info");
  EXPECT_EQ(info.status, 500);
  EXPECT_EQ(info.body, "{\"error\":\"读取打印机列表失败: 拒绝访问\"}\n");
}

TEST_F(HostTest, UnknownPathsAndNoise) {
  // Paths must match exactly: a trailing slash, a longer name or a bare prefix each get a
  // plain-text 404.
  for (const char* path : {"/v1/info/", "/", "/v1/infox", "/v1/printx", "/v1/print-pdf/", "/v1/driver/", "/v1"}) {
    auto a = Get(port, path);
    EXPECT_EQ(a.status, 404) << path;
    EXPECT_EQ(a.Header("content-type").rfind("text/plain", 0), 0u) << path;
  }
  // A body on /v1/info is ignored; a malformed request line gets 400;
  // megabytes of headers are refused; the server keeps serving.
  HttpCall post;
  post.method = "POST";
  post.target = "/v1/info";
  post.body = std::string(300000, 'x');
  EXPECT_EQ(Http(port, post).status, 200);
  std::string junk = testsupport::RawExchange(port, "GARBAGE\r\n\r\n");
  EXPECT_EQ(junk.rfind("HTTP/1.1 400", 0), 0u) << junk;
  // 4 << 20 puts 4 MiB into a single header value.
  std::string huge = "GET /v1/info HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(4 << 20, 'a') + "\r\n\r\n";
  std::string big = testsupport::RawExchange(port, huge);
  EXPECT_EQ(big.rfind("HTTP/1.1 431", 0), 0u) << big.substr(0, 40);
  // Non-text bytes in place of a request line must not draw any 2xx reply.
  EXPECT_EQ(testsupport::RawExchange(port, std::string("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11)).find("HTTP/1.1 2"),
            std::string::npos);
  // This last request shows that none of the bad inputs stopped the listener.
  EXPECT_EQ(Get(port, "/v1/info").status, 200);
}

TEST_F(HostTest, StopCutsOpenConnections) {
  // A client that sent only half of its headers holds its connection open.
  std::string got;
  std::atomic<bool> connected{false};
  // timed_out starts true, so it turns false only when RawExchange reports that the connection
  // ended before its 60-second limit.
  bool timed_out = true;
  std::thread client([&] {
    got = testsupport::RawExchange(port, "GET /v1/info HTTP/1.1\r\nHost: x\r\n",
                                   std::chrono::seconds(60), &connected, &timed_out);
  });
  // The listener takes connections in the order they came: once a later
  // request has been answered, the server holds the half-open one too.
  ASSERT_TRUE(testsupport::WaitUntil([&] { return connected.load(); }));
  EXPECT_EQ(Get(port, "/v1/info").status, 200);
  host->Stop();
  client.join();
  EXPECT_FALSE(timed_out) << "the connection stayed open until the client gave up";
  // The server closes without writing anything for the unfinished request.
  EXPECT_EQ(got, "");
  // After Stop, the port no longer serves.
  EXPECT_NE(Get(port, "/v1/info").status, 200);
}

TEST_F(HostTest, SlowRequestsAreLogged) {
  testsupport::LogCapture log;
  // A 3.3-second delay in listing printers is enough for the host to log the request.
  spool->SetPrintersDelay(std::chrono::milliseconds(3300));
  EXPECT_EQ(Get(port, "/v1/info").status, 200);
  spool->SetPrintersDelay(std::chrono::milliseconds(0));
  // The line is written once the answer is out.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return !log.Lines().empty(); }));
  auto lines = log.Lines();
  // Only the slow request is logged, so exactly one line appears.
  ASSERT_EQ(lines.size(), 1u);
  const std::string head = "请求 /v1/info 来自 127.0.0.1 用了 ", tail = " 秒";
  ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
  ASSERT_GT(lines[0].size(), head.size() + tail.size()) << lines[0];
  ASSERT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
  // The seconds with one decimal: at least the 3.3 the answer took.
  std::string secs = lines[0].substr(head.size(), lines[0].size() - head.size() - tail.size());
  // Exactly one digit must follow the point: "3.3" has size 3 and its point at index 1, and 3 - 1
  // gives 2.
  ASSERT_EQ(secs.size() - secs.find('.'), 2u) << lines[0];
  EXPECT_GE(std::stod(secs), 3.3) << lines[0];
}

}  // namespace
}  // namespace rprint
