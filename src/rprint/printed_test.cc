#include "rprint/printed.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/file.h"
#include "base/text.h"

namespace rprint {
namespace {

class PrintedJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(base::TempDir(), "printed-");
    ASSERT_TRUE(d);
    dir_ = *d;
    path_ = base::JoinPath(dir_, "printed.log");
  }
  void TearDown() override { (void)base::RemoveAll(dir_); }

  std::unique_ptr<PrintedJobs> Open(size_t max = 20000) {
    auto p = std::make_unique<PrintedJobs>(path_, 2 * 24 * 3600, max);
    p->Clock = [this] { return now_; };
    return p;
  }
  size_t Lines() {
    auto s = base::ReadFile(path_);
    return s ? static_cast<size_t>(std::count(s->begin(), s->end(), '\n')) : 0;
  }

  std::string dir_, path_;
  int64_t now_ = 1800000000;
};

TEST_F(PrintedJobsTest, AJobPrintedOnceIsAnsweredWithItsFirstNumber) {
  auto p = Open();
  int64_t job = 0;
  ASSERT_EQ(p->Begin("HP", "a1", job), PrintedJobs::Claim::kNew);
  // The same job again while the first request still prints it.
  EXPECT_EQ(p->Begin("HP", "a1", job), PrintedJobs::Claim::kBusy);
  // Another job, or the same identity for another printer, is new.
  EXPECT_EQ(p->Begin("HP", "a2", job), PrintedJobs::Claim::kNew);
  EXPECT_EQ(p->Begin("Canon", "a1", job), PrintedJobs::Claim::kNew);
  p->Done("HP", "a1", 42);
  ASSERT_EQ(p->Begin("HP", "a1", job), PrintedJobs::Claim::kPrinted);
  EXPECT_EQ(job, 42);
  // A job that failed to print is not remembered.
  p->Release("HP", "a2");
  EXPECT_EQ(p->Begin("HP", "a2", job), PrintedJobs::Claim::kNew);
}

TEST_F(PrintedJobsTest, KeptInTheFileForTwoDays) {
  {
    auto p = Open();
    int64_t job;
    p->Begin("HP", "a1", job);
    p->Done("HP", "a1", 7);
    p->Begin("HP", "a2", job);
    p->Done("HP", "a2", 8);
  }
  // A line cut off by a crash, and lines of no use, are skipped.
  auto f = base::File::OpenAppend(path_);
  ASSERT_TRUE(f);
  std::string junk = "[1,2]\n{\"id\":\"x\"}\n{\"id\":\"a3\",\"printer\":\"HP\",\"jo";
  ASSERT_TRUE(f->Write(junk.data(), junk.size()));
  ASSERT_TRUE(f->Close());

  now_ += 2 * 24 * 3600;  // exactly two days later: still known
  int64_t job = 0;
  auto p = Open();
  ASSERT_EQ(p->Begin("HP", "a1", job), PrintedJobs::Claim::kPrinted);
  EXPECT_EQ(job, 7);
  EXPECT_EQ(p->Begin("HP", "a3", job), PrintedJobs::Claim::kNew);
  // Loading wrote the file anew without the junk.
  EXPECT_EQ(Lines(), 2u);

  now_ += 1;
  auto later = Open();
  EXPECT_EQ(later->Begin("HP", "a2", job), PrintedJobs::Claim::kNew);
  EXPECT_EQ(Lines(), 0u);
}

TEST_F(PrintedJobsTest, TheFileStaysBounded) {
  auto p = Open(10);
  int64_t job;
  for (int i = 0; i < 95; i++) {
    std::string id = "j" + std::to_string(i);
    ASSERT_EQ(p->Begin("HP", id, job), PrintedJobs::Claim::kNew);
    p->Done("HP", id, i);
    now_ += 1;
    ASSERT_LT(Lines(), 20u) << i;
  }
  // The newest ten are known, in the file too; older ones are forgotten.
  auto again = Open(10);
  EXPECT_EQ(again->Begin("HP", "j94", job), PrintedJobs::Claim::kPrinted);
  EXPECT_EQ(again->Begin("HP", "j85", job), PrintedJobs::Claim::kPrinted);
  EXPECT_EQ(again->Begin("HP", "j10", job), PrintedJobs::Claim::kNew);
}

TEST(JobID, WhatTheHeaderMayHold) {
  EXPECT_TRUE(ValidJobID("0f3a-9B_x.y:z"));
  EXPECT_TRUE(ValidJobID(std::string(128, 'a')));
  EXPECT_FALSE(ValidJobID(""));
  EXPECT_FALSE(ValidJobID(std::string(129, 'a')));
  EXPECT_FALSE(ValidJobID("a b"));
  EXPECT_FALSE(ValidJobID("a\nb"));
  EXPECT_FALSE(ValidJobID("作业"));
}

}  // namespace
}  // namespace rprint
