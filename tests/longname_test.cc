// A document name of tens of kilobytes through a real share host into the
// platform's spooler (CUPS on Linux; Wine's winspool, itself on CUPS, for
// the Windows build): the job is printed under the cut name instead of
// being refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/file.h"
#include "base/text.h"
#include "base/url.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "rprint/spool.h"
#include "support/cups_env.h"
#include "support/fake_spool.h"
#include "support/gz.h"
#include "support/http_client.h"
#include "support/job_title.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using namespace std::chrono_literals;

TEST(LongDocumentName, IsPrintedUnderTheCutName) {
  auto env = testsupport::CupsEnvFromEnvironment();
  if (!env) GTEST_SKIP() << testsupport::kNoCupsEnv;
  testsupport::TempDir dir;
  auto host = std::make_shared<Host>();
  host->Spool = NewSystemSpooler();
  host->Log = NewJobLog(dir.Join("jobs.log"), 300);
  host->TempDir = dir.Join("spool");
  ShareConfig c;
  c.Enabled = true;
  c.Printers = std::vector<std::string>{env->queueA};
  host->SetConfig(c);
  ASSERT_TRUE(host->Start(0));

  std::string doc;
  for (int i = 0; i < 10000; ++i) doc += "长文件名";  // 120,000 bytes
  std::string data = testsupport::PatternBytes(20000, 77);
  testsupport::HttpCall call;
  call.method = "POST";
  call.target = "/v1/print?printer=" + base::QueryEscape(env->queueA) +
                "&doc=" + base::QueryEscape(doc) + "&from=PC-9";
  call.body = testsupport::Gzip(data);
  call.timeout = 60s;
  auto a = testsupport::Http(host->Port(), call);
  host->Stop();
  ASSERT_EQ(a.status, 200) << a.body;

  auto repeat = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "长文件名";
    return s;
  };
  std::string cut = repeat(44) + "长文件…";  // 180 code points
  auto recs = RecentJobs(dir.Join("jobs.log"), 1);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].Doc, cut);

  // The job's bytes reach the printer; other tests may print to the same
  // queue meanwhile, so look for ours among the files.
  bool arrived = testsupport::WaitUntil(
      [&] {
        auto files = testsupport::JobFiles(env->dirA);
        return std::any_of(files.begin(), files.end(),
                           [&](const std::string& f) { return base::ReadFile(f).value_or("") == data; });
      },
      60s);
  EXPECT_TRUE(arrived) << "no job file in " << env->dirA << " holds the document";

  auto j = base::ParseJSON(a.body);
  ASSERT_TRUE(j && (*j)["job"].is_number_integer()) << a.body;
  // CUPS keeps job names of at most 255 bytes (84 of these characters and
  // the mark), and would call a longer one "Untitled".
  if (auto title = testsupport::SpoolerJobTitle(env->queueA, (*j)["job"].get<int64_t>())) {
    EXPECT_EQ(*title, repeat(21) + "…");
  }
}

}  // namespace
}  // namespace rprint
