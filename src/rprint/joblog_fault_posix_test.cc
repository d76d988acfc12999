// The job log on a disk that is full: the .tmp file cannot be written
// whole, and it must not be renamed over the good file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/file.h"
#include "rprint/joblog.h"

namespace rprint {
namespace {

TEST(JobLogFullDiskTest, FailedWriteNeverReplacesTheFile) {
  auto d = base::MakeTempDir(base::TempDir(), "joblog-full-");
  ASSERT_TRUE(d);
  std::string path = base::JoinPath(*d, "jobs.log");
  JobRecord r;
  r.Time = "2024-03-05 08:07:09";
  r.Dir = "in";
  r.OK = true;

  auto log = NewJobLog(path, 300);
  r.Doc = "1";
  log->Add(r);
  auto before = base::ReadFile(path);
  ASSERT_TRUE(before);

  // Every write to /dev/full fails with "No space left on device".
  ASSERT_EQ(::symlink("/dev/full", (path + ".tmp").c_str()), 0);
  r.Doc = "2";
  log->Add(r);
  EXPECT_EQ(base::ReadFile(path).value_or("<unreadable>"), *before);
  EXPECT_FALSE(base::Exists(path + ".tmp"));

  r.Doc = "3";
  log->Add(r);
  std::vector<std::string> docs;
  for (const auto& x : RecentJobs(path, 50)) docs.insert(docs.begin(), x.Doc);
  EXPECT_EQ(docs, (std::vector<std::string>{"1", "2", "3"}));
  base::RemoveAll(*d);
}

}  // namespace
}  // namespace rprint
