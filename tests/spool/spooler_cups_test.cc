// The CUPS binding against the private scheduler of tests/env/up.sh: two raw
// queues, each feeding a fake printer that writes every job to a file.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <thread>

#include "base/file.h"
#include "rprint/spool.h"
#include "support/cups_env.h"
#include "support/fake_spool.h"

namespace {

using namespace std::chrono_literals;
using rprint::PrinterInfo;
using testsupport::CupsEnv;

const PrinterInfo* Find(const std::vector<PrinterInfo>& list, const std::string& name) {
  for (const auto& p : list)
    if (p.Name == name) return &p;
  return nullptr;
}

// Pause-Printer / Resume-Printer, as cupsdisable and cupsenable send them.
bool SetPaused(const std::string& queue, bool paused) {
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  ipp_t* req = ippNewRequest(paused ? IPP_OP_PAUSE_PRINTER : IPP_OP_RESUME_PRINTER);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ippDelete(cupsDoRequest(CUPS_HTTP_DEFAULT, req, "/admin/"));
  return cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
}

// Every job of the queue (completed ones too): id -> (title, state).
std::map<int, std::pair<std::string, ipp_jstate_t>> QueueJobs(const std::string& queue) {
  cups_job_t* jobs = nullptr;
  int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::map<int, std::pair<std::string, ipp_jstate_t>> out;
  for (int i = 0; i < n; i++) out[jobs[i].id] = {jobs[i].title ? jobs[i].title : "", jobs[i].state};
  if (n > 0) cupsFreeJobs(n, jobs);
  return out;
}

class CupsSpooler : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = testsupport::CupsEnvFromEnvironment();
    if (!e) GTEST_SKIP() << testsupport::kNoCupsEnv;
    env = *e;
    spooler = rprint::NewSystemSpooler();
  }
  CupsEnv env;
  std::shared_ptr<rprint::Spooler> spooler;
  std::string tag = std::to_string(getpid());
};

TEST_F(CupsSpooler, ListsBothQueuesWithTheDefault) {
  auto list = spooler->Printers();
  ASSERT_TRUE(list) << list.error().text();
  const PrinterInfo* a = Find(*list, env.queueA);
  const PrinterInfo* b = Find(*list, env.queueB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_LT(a - list->data(), b - list->data());  // CUPS's order: by name
  EXPECT_TRUE(a->Default);
  EXPECT_FALSE(b->Default);
  EXPECT_EQ(std::count_if(list->begin(), list->end(), [](auto& p) { return p.Default; }), 1);
  EXPECT_TRUE(a->Port.starts_with("socket://127.0.0.1:")) << a->Port;
  EXPECT_TRUE(b->Port.starts_with("socket://127.0.0.1:")) << b->Port;
  EXPECT_FALSE(a->Driver.empty());
  EXPECT_TRUE(a->Status == "就绪" || a->Status == "正在打印") << a->Status;
  EXPECT_TRUE(a->Online);
  EXPECT_GE(a->Jobs, 0);
}

TEST_F(CupsSpooler, PrintRawOfTwentyMiBArrivesByteForByte) {
  constexpr int64_t kSize = 20 << 20;
  const std::string doc = "ombri-20mib-" + tag;
  testsupport::PatternReader data(kSize, 20);
  auto id = spooler->PrintRaw(env.queueA, doc, data);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_GT(*id, 0);

  // The id is CUPS's own: the scheduler has that job, under the name given.
  auto jobs = QueueJobs(env.queueA);
  ASSERT_TRUE(jobs.count(static_cast<int>(*id))) << "CUPS has no job " << *id;
  EXPECT_EQ(jobs[static_cast<int>(*id)].first, doc);

  // It reaches the printer unchanged (other tests may print to A as well:
  // look for it among the files).
  const std::string want = testsupport::PatternBytes(kSize, 20);
  bool found = false;
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!found && std::chrono::steady_clock::now() < deadline) {
    for (const auto& f : testsupport::JobFiles(env.dirA)) {
      auto size = base::FileSize(f);
      if (!size || *size != kSize) continue;
      auto got = base::ReadFile(f);
      if (got && *got == want) found = true;
    }
    if (!found) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(found) << "no job file in " << env.dirA << " holds the 20 MiB stream";
}

TEST_F(CupsSpooler, EmptyStreamStillMakesAJob) {
  const std::string doc = "ombri-empty-" + tag;
  base::StringReader empty("");
  auto id = spooler->PrintRaw(env.queueA, doc, empty);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_GT(*id, 0);
  // CUPS holds no document without bytes: the job was closed without one
  // and has ended, rather than waiting in the queue for ever.
  auto jobs = QueueJobs(env.queueA);
  ASSERT_TRUE(jobs.count(static_cast<int>(*id)));
  EXPECT_EQ(jobs[static_cast<int>(*id)].first, doc);
  EXPECT_GE(jobs[static_cast<int>(*id)].second, IPP_JSTATE_CANCELED);
}

TEST_F(CupsSpooler, PausedQueueIsNotOnlineAndItsWaitingJobIsCurrent) {
  // The queue is this test's own for its duration: empty it, pause it, and
  // leave it empty and running again however the test ends.
  cupsCancelJob2(CUPS_HTTP_DEFAULT, env.queueB.c_str(), CUPS_JOBID_ALL, 0);
  ASSERT_TRUE(SetPaused(env.queueB, true)) << cupsLastErrorString();
  struct Restore {
    std::string q;
    ~Restore() {
      cupsCancelJob2(CUPS_HTTP_DEFAULT, q.c_str(), CUPS_JOBID_ALL, 0);
      SetPaused(q, false);
    }
  } restore{env.queueB};

  auto list = spooler->Printers();
  ASSERT_TRUE(list) << list.error().text();
  const PrinterInfo* b = Find(*list, env.queueB);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(b->Status == "已暂停" || b->Status == "脱机") << b->Status;
  EXPECT_FALSE(b->Online);
  EXPECT_EQ(b->Jobs, 0);
  EXPECT_EQ(spooler->CurrentDoc(env.queueB), std::make_pair(std::string(), std::string()));

  const std::string doc = "ombri-waiting-" + tag;
  base::StringReader data("held in a paused queue\n");
  auto id = spooler->PrintRaw(env.queueB, doc, data);
  ASSERT_TRUE(id) << id.error().text();
  auto [name, user] = spooler->CurrentDoc(env.queueB);
  EXPECT_EQ(name, doc);
  EXPECT_EQ(user, cupsUser());

  list = spooler->Printers();
  ASSERT_TRUE(list);
  b = Find(*list, env.queueB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Jobs, 1);
}

TEST_F(CupsSpooler, UnknownPrinterGivesTheOpenError) {
  base::StringReader data("x");
  auto id = spooler->PrintRaw("OmbriNoSuchQueue", "doc", data);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().text().starts_with("打开打印机「OmbriNoSuchQueue」失败: ")) << id.error().text();
  EXPECT_EQ(spooler->CurrentDoc("OmbriNoSuchQueue"), std::make_pair(std::string(), std::string()));
}

TEST_F(CupsSpooler, BrokenStreamCancelsTheJob) {
  const std::string doc = "ombri-broken-" + tag;
  testsupport::FailingReader data(600000, "读取数据失败");
  auto id = spooler->PrintRaw(env.queueA, doc, data);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text(), "读取数据失败");  // the stream's own error, unchanged
  for (const auto& [jid, job] : QueueJobs(env.queueA)) {
    if (job.first != doc) continue;
    EXPECT_EQ(job.second, IPP_JSTATE_CANCELED) << "job " << jid;
  }
}

TEST_F(CupsSpooler, DriverPackageAnswersInboxForAQueueDriver) {
  auto list = spooler->Printers();
  ASSERT_TRUE(list);
  const PrinterInfo* a = Find(*list, env.queueA);
  ASSERT_NE(a, nullptr);
  std::string asked = a->Driver;
  std::transform(asked.begin(), asked.end(), asked.begin(), ::toupper);
  auto pkg = spooler->DriverPackage(asked);
  ASSERT_TRUE(pkg) << pkg.error().text();
  EXPECT_EQ(pkg->Name, asked);
  EXPECT_TRUE(pkg->Inbox);
  EXPECT_EQ(pkg->Dir, "");
  EXPECT_EQ(pkg->Inf, "");
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(pkg->Env, "Linux x86-64");
#endif

  auto none = spooler->DriverPackage("Ombri No Such Driver");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "本机找不到驱动「Ombri No Such Driver」");
  auto empty = spooler->DriverPackage("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "打印机没有驱动名");
}

}  // namespace
