// The job log when its file cannot be read or written for a while: no
// record already in the file and no new record may be lost, and a file
// that was not written whole never replaces the good one.
#include <gtest/gtest.h>

#include "base/file.h"
#include "rprint/joblog.h"

namespace rprint {
namespace {

class JobLogFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(base::TempDir(), "joblog-fault-");
    ASSERT_TRUE(d);
    dir_ = *d;
    path_ = base::JoinPath(dir_, "jobs.log");
    aside_ = path_ + ".aside";
  }
  void TearDown() override { base::RemoveAll(dir_); }

  static JobRecord Rec(const std::string& doc) {
    JobRecord r;
    r.Time = "2024-03-05 08:07:09";
    r.Dir = "in";
    r.Printer = "HP";
    r.Doc = doc;
    r.Peer = "pc1";
    r.OK = true;
    return r;
  }

  // The documents of the file, oldest first.
  std::vector<std::string> Docs() {
    std::vector<std::string> out;
    for (const auto& r : RecentJobs(path_, 100000)) out.insert(out.begin(), r.Doc);
    return out;
  }

  // jobs.log is moved aside and a folder takes its name: opening it for
  // reading fails, and nothing can be renamed over it.
  void BreakFile() {
    ASSERT_TRUE(base::Rename(path_, aside_));
    ASSERT_TRUE(base::MkdirAll(path_));
  }
  void RemoveFolder() { ASSERT_TRUE(base::RemoveAll(path_)); }
  void PutFileBack() {
    RemoveFolder();
    ASSERT_TRUE(base::Rename(aside_, path_));
  }

  std::string dir_, path_, aside_;
};

using Names = std::vector<std::string>;

// The log has read the file before; then the file turns into a folder for
// a while. The record added meanwhile cannot be written, but neither it
// nor the history may be lost, whether the old file comes back or the
// folder just goes away.
TEST_F(JobLogFaultTest, FailedReadAfterAGoodOneKeepsTheHistory) {
  for (bool fileComesBack : {true, false}) {
    SCOPED_TRACE(fileComesBack ? "old file put back" : "folder removed");
    base::RemoveAll(path_);
    auto seed = NewJobLog(path_, 300);
    for (const char* d : {"1", "2", "3"}) seed->Add(Rec(d));

    auto log = NewJobLog(path_, 300);
    log->Add(Rec("4"));
    BreakFile();
    log->Add(Rec("5"));
    EXPECT_TRUE(base::IsDir(path_));
    if (fileComesBack) PutFileBack();
    else RemoveFolder();
    log->Add(Rec("6"));
    EXPECT_EQ(Docs(), (Names{"1", "2", "3", "4", "5", "6"}));
    EXPECT_FALSE(base::Exists(path_ + ".tmp"));
  }
}

// A log that has never read the file (the program just started) holds the
// records added while the file cannot be read, and puts them after the
// file's records once it can.
TEST_F(JobLogFaultTest, FailedFirstReadWaitsForTheFile) {
  auto seed = NewJobLog(path_, 300);
  for (const char* d : {"1", "2", "3"}) seed->Add(Rec(d));

  auto log = NewJobLog(path_, 300);
  BreakFile();
  log->Add(Rec("4"));
  log->Add(Rec("5"));
  PutFileBack();
  EXPECT_EQ(Docs(), (Names{"1", "2", "3"}));
  log->Add(Rec("6"));
  EXPECT_EQ(Docs(), (Names{"1", "2", "3", "4", "5", "6"}));
}

// The limit holds for what waits as well as for what is written.
TEST_F(JobLogFaultTest, WaitingRecordsKeepTheLimit) {
  auto seed = NewJobLog(path_, 3);
  seed->Add(Rec("1"));
  auto log = NewJobLog(path_, 3);
  BreakFile();
  for (const char* d : {"2", "3", "4", "5"}) log->Add(Rec(d));
  PutFileBack();
  log->Add(Rec("6"));
  EXPECT_EQ(Docs(), (Names{"4", "5", "6"}));
}

// When the .tmp file cannot be made, the file stays as it was and the
// record is written by the next Add that can.
TEST_F(JobLogFaultTest, UnwritableTempFileLosesNoRecord) {
  auto log = NewJobLog(path_, 300);
  log->Add(Rec("1"));
  ASSERT_TRUE(base::MkdirAll(path_ + ".tmp"));
  log->Add(Rec("2"));
  EXPECT_EQ(Docs(), (Names{"1"}));
  ASSERT_TRUE(base::RemoveAll(path_ + ".tmp"));
  log->Add(Rec("3"));
  EXPECT_EQ(Docs(), (Names{"1", "2", "3"}));
}

}  // namespace
}  // namespace rprint
