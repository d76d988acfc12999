// The CUPS binding against the private scheduler of tests/env/up.sh: two raw
// queues, each feeding a fake printer that writes every job to a file. What
// both bindings promise is in spooler_contract_test.cc; here is what only
// CUPS shows.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "base/file.h"
#include "rprint/spool.h"
#include "support/fake_spool.h"
#include "support/system_spooler.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using rprint::PrinterInfo;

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

class CupsSpooler : public testsupport::SystemSpoolerTest {
 protected:
  std::string tag = std::to_string(getpid());
};

TEST_F(CupsSpooler, EmptyStreamStillMakesAJob) {
  const std::string doc = "ombri-empty-" + tag;
  base::StringReader empty("");
  auto id = spooler->PrintRaw(env.queueA, doc, empty);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_GT(*id, 0);
  // CUPS holds no document without bytes: the job was closed without one
  // and ends soon, rather than waiting in the queue for ever. The scheduler
  // ends it on its own time, so wait for that.
  const int jid = static_cast<int>(*id);
  std::map<int, std::pair<std::string, ipp_jstate_t>> jobs;
  EXPECT_TRUE(testsupport::WaitUntil([&] {
    jobs = QueueJobs(env.queueA);
    return jobs.count(jid) && jobs[jid].second >= IPP_JSTATE_CANCELED;
  })) << "job state " << (jobs.count(jid) ? static_cast<int>(jobs[jid].second) : -1);
  ASSERT_TRUE(jobs.count(jid));
  EXPECT_EQ(jobs[jid].first, doc);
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
  const PrinterInfo* b = testsupport::FindPrinter(*list, env.queueB);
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
  // Waiting, not being sent: no key, so that a job being sent can never be
  // named after this one.
  auto job = spooler->CurrentJob(env.queueB);
  EXPECT_EQ(job.Doc, doc);
  EXPECT_EQ(job.Key, "");

  list = spooler->Printers();
  ASSERT_TRUE(list);
  b = testsupport::FindPrinter(*list, env.queueB);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Jobs, 1);
}

TEST_F(CupsSpooler, BrokenStreamCancelsTheJob) {
  const std::string doc = "ombri-broken-" + tag;
  testsupport::FailingReader data(600000, "读取数据失败");
  auto id = spooler->PrintRaw(env.queueA, doc, data);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text(), "读取数据失败");  // the stream's own error, unchanged
  // The job had been made and was cancelled, not left to print half a job.
  int made = 0;
  for (const auto& [jid, job] : QueueJobs(env.queueA)) {
    if (job.first != doc) continue;
    ++made;
    EXPECT_EQ(job.second, IPP_JSTATE_CANCELED) << "job " << jid;
  }
  EXPECT_EQ(made, 1);
}

}  // namespace
