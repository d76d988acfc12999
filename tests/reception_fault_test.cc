// Job reception faults on a real share host on a loopback port: damaged
// gzip bodies of any size, and names far too long for a spooler.
#include <gtest/gtest.h>

#include <random>

#include "base/text.h"
#include "base/url.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "support/fake_spool.h"
#include "support/gz.h"
#include "support/http_client.h"
#include "support/tempdir.h"

namespace rprint {
namespace {

using testsupport::Gzip;

class ReceptionFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    spool = std::make_shared<testsupport::FakeSpooler>();
    spool->SetPrinters({{"Office Laser", "drv", "p", "就绪", true, 0, true}});
    spool->SetJobID(7);
    log = NewJobLog(dir.Join("jobs.log"), 300);
    host = std::make_shared<Host>();
    host->Spool = spool;
    host->Log = log;
    host->TempDir = dir.Join("spool");
    ShareConfig c;
    c.Enabled = true;
    c.Printers = std::vector<std::string>{"Office Laser"};
    host->SetConfig(c);
    ASSERT_TRUE(host->Start(0));
  }
  void TearDown() override { host->Stop(); }

  testsupport::HttpAnswer Post(const std::string& target, const std::string& body) {
    testsupport::HttpCall c;
    c.method = "POST";
    c.target = target;
    c.body = body;
    return testsupport::Http(host->Port(), c);
  }

  testsupport::TempDir dir;
  std::shared_ptr<testsupport::FakeSpooler> spool;
  std::shared_ptr<JobLog> log;
  std::shared_ptr<Host> host;
};

// Small documents used to be read whole with the gzip header and were
// answered "打印数据不完整"; the answer must not depend on the size.
TEST_F(ReceptionFaultTest, DamagedGzipIsATransferErrorAtEverySize) {
  std::mt19937 rng(5);
  const std::string want = "打印数据传输中断: 校验和不对";
  for (size_t size : {size_t{10}, size_t{100000}, size_t{256 * 1024 - 1}, size_t{256 * 1024 + 1},
                      size_t{600000}, size_t{3 << 20}}) {
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(rng() % 11);
    std::string gz = Gzip(data);
    gz[gz.size() - 6] ^= 1;  // the CRC-32 of the trailer
    auto a = Post("/v1/print?printer=Office+Laser&doc=d", gz);
    EXPECT_EQ(a.status, 400) << size;
    EXPECT_EQ(a.body, "{\"ok\":false,\"job\":0,\"error\":\"" + want + "\"}\n") << size;
    auto recs = RecentJobs(log->path(), 1);
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].Error, want) << size;
  }
  EXPECT_TRUE(spool->Jobs().empty());
}

// A name of tens of kilobytes reaches the spooler cut to a few hundred
// characters, on whole code points, with the sender still named; the
// record keeps the same cut name.
TEST_F(ReceptionFaultTest, LongNamesAreCutOnWholeCharacters) {
  std::string doc;
  for (int i = 0; i < 12000; ++i) doc += "报表😀";
  std::string from = "PC-" + std::string(5000, 'x');
  auto a = Post("/v1/print?printer=Office+Laser&doc=" + base::QueryEscape(doc) +
                    "&from=" + base::QueryEscape(from),
                Gzip("data"));
  ASSERT_EQ(a.status, 200) << a.body;

  std::string cutDoc;
  for (int i = 0; i < 59; ++i) cutDoc += "报表😀";
  cutDoc += "报表…";  // 179 code points and the mark
  std::string cutFrom = "PC-" + std::string(60, 'x') + "…";
  auto jobs = spool->Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].doc, cutDoc + "（来自 " + cutFrom + "）");
  EXPECT_TRUE(base::ValidUtf8(jobs[0].doc));
  EXPECT_LT(base::RuneCount(jobs[0].doc), 255u);
  auto recs = RecentJobs(log->path(), 1);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Doc, cutDoc);
  EXPECT_EQ(recs[0].Peer, cutFrom);

  // Names up to the limit pass unchanged.
  std::string fits;
  for (int i = 0; i < 60; ++i) fits += "报表😀";
  ASSERT_EQ(Post("/v1/print?printer=Office+Laser&doc=" + base::QueryEscape(fits) + "&from=PC-2",
                 Gzip("data"))
                .status,
            200);
  EXPECT_EQ(spool->Jobs().back().doc, fits + "（来自 PC-2）");
}

}  // namespace
}  // namespace rprint
