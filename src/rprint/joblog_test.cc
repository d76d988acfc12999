/*
 * Tests the job log through its public calls only. Each test writes records with NewJobLog and Add
 * into its own temporary folder, which TearDown removes. It then checks the file either byte for
 * byte with FileText, or as parsed records through RecentJobs, which lists them newest first. Rec
 * builds a successful incoming record in which only the document name and the time vary. The cases
 * cover the line format, time stamping, trimming to the limit, damaged and overlong lines,
 * concurrent adds with readers, and where the file lies.
 */
#include "rprint/joblog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"
#include "rprint/paths.h"

namespace rprint {
namespace {

class JobLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto d = base::MakeTempDir(base::TempDir(), "joblog-");
    ASSERT_TRUE(d);
    dir_ = *d;
    path_ = base::JoinPath(dir_, "jobs.log");
  }
  void TearDown() override { base::RemoveAll(dir_); }

  std::string FileText() {
    auto s = base::ReadFile(path_);
    // A missing or unreadable file yields a marker that matches none of the expected texts, so the
    // comparison fails visibly.
    return s ? *s : "<missing>";
  }

  // The fixed default time keeps file contents exact; passing an empty time makes Add stamp the
  // current local time instead.
  static JobRecord Rec(const std::string& doc, const std::string& time = "2024-03-05 08:07:09") {
    JobRecord r;
    r.Time = time;
    r.Dir = "in";
    r.Printer = "HP";
    r.Doc = doc;
    r.Peer = "pc1";
    r.OK = true;
    return r;
  }

  std::string dir_, path_;
};

TEST_F(JobLogTest, LinesHaveKeysInOrderAndErrorOnlyWhenFailed) {
  JobRecord ok;
  ok.Time = "2024-03-05 08:07:09";
  ok.Dir = "in";
  ok.Printer = "财务 HP";
  ok.Doc = "a<b>&c.pdf";
  ok.Peer = "100.64.1.2";
  // Above 2^32 (4294967296), so the value must survive as a 64-bit integer both in ToJson and in
  // the reader's JsonInt64 path.
  ok.Bytes = 5000000000;
  ok.Wire = 1234;
  ok.Millis = 87;
  ok.OK = true;
  JobRecord failed = ok;
  failed.Dir = "out";
  failed.OK = false;
  failed.Error = "打印失败: 拒绝访问";

  auto log = NewJobLog(path_, 300);
  log->Add(ok);
  log->Add(failed);
  EXPECT_EQ(FileText(),
            "{\"time\":\"2024-03-05 08:07:09\",\"dir\":\"in\",\"printer\":\"财务 HP\","
            "\"doc\":\"a\\u003cb\\u003e\\u0026c.pdf\",\"peer\":\"100.64.1.2\","
            "\"bytes\":5000000000,\"wire\":1234,\"ms\":87,\"ok\":true}\n"
            "{\"time\":\"2024-03-05 08:07:09\",\"dir\":\"out\",\"printer\":\"财务 HP\","
            "\"doc\":\"a\\u003cb\\u003e\\u0026c.pdf\",\"peer\":\"100.64.1.2\","
            "\"bytes\":5000000000,\"wire\":1234,\"ms\":87,\"ok\":false,"
            "\"error\":\"打印失败: 拒绝访问\"}\n");
  // RecentJobs reverses file order, so the later failed record comes first; the comparison uses
  // the defaulted operator== over every field.
  EXPECT_EQ(RecentJobs(path_, 50), (std::vector<JobRecord>{failed, ok}));
}

TEST_F(JobLogTest, StampsLocalTimeOnlyWhenMissing) {
  auto log = NewJobLog(path_, 10);
  log->Add(Rec("kept", "1999-12-31 23:59:59"));
  log->Add(Rec("stamped", ""));
  auto recs = RecentJobs(path_, 10);
  ASSERT_EQ(recs.size(), 2u);
  // recs[0] is the newest, the stamped record; only the shape of the text is checked because the
  // clock varies.
  EXPECT_TRUE(std::regex_match(recs[0].Time, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
      << recs[0].Time;
  EXPECT_EQ(recs[1].Time, "1999-12-31 23:59:59");
}

TEST_F(JobLogTest, KeepsOnlyTheNewestMax) {
  auto log = NewJobLog(path_, 300);
  // With 301 adds and a limit of 300, trim drops the oldest, so record 1 is gone and 2 to 301
  // remain.
  for (int i = 1; i <= 301; ++i) log->Add(Rec(std::to_string(i)));
  auto recs = RecentJobs(path_, 1000);
  ASSERT_EQ(recs.size(), 300u);
  EXPECT_EQ(recs.front().Doc, "301");
  EXPECT_EQ(recs.back().Doc, "2");
  EXPECT_FALSE(base::Exists(path_ + ".tmp"));
}

TEST_F(JobLogTest, RecentJobsCountsBackwardsFromTheNewest) {
  auto log = NewJobLog(path_, 300);
  for (const char* d : {"1", "2", "3"}) log->Add(Rec(d));
  struct Case {
    int count;
    std::vector<std::string> docs;
  } cases[] = {{50, {"3", "2", "1"}}, {2, {"3", "2"}}, {0, {}}};
  for (const auto& c : cases) {
    std::vector<std::string> docs;
    for (const auto& r : RecentJobs(path_, c.count)) docs.push_back(r.Doc);
    EXPECT_EQ(docs, c.docs) << "count " << c.count;
  }
  // readRecords treats a missing file as holding no records, not as an error.
  EXPECT_TRUE(RecentJobs(base::JoinPath(dir_, "none.log"), 50).empty());
}

TEST_F(JobLogTest, CreatesTheFolderAndIgnoresAnAbsentLog) {
  std::string nested = base::JoinPath(base::JoinPath(dir_, "a"), "b.log");
  // rewrite creates the missing folder "a" with MkdirAll before it creates the temporary file.
  NewJobLog(nested, 5)->Add(Rec("x"));
  EXPECT_EQ(RecentJobs(nested, 5).size(), 1u);

  AddJob(nullptr, Rec("nowhere"));
  JobLog unnamed("", 5);
  unnamed.Add(Rec("nowhere"));
  AddJob(&unnamed, Rec("nowhere"));
  // An empty path plus the suffix would name ".tmp" in the working folder; Add returns before that
  // point.
  EXPECT_FALSE(base::Exists(".tmp"));
}

TEST_F(JobLogTest, DamagedLinesAreSkippedAndDroppedByTheNextAdd) {
  // Each line probes a rule of parseRecord. Blank, cut-off, non-JSON and array lines fail, and so
  // do a string bytes and a fractional ms. Keys match in any case, unknown keys are ignored, a
  // trailing \r is removed, and null leaves a field alone. The last line has no newline.
  ASSERT_TRUE(base::WriteFile(
      path_,
      "{\"time\":\"t1\",\"dir\":\"in\",\"doc\":\"one\",\"ok\":true}\n"
      "\n"
      "{\"time\":\"t2\",\"doc\":\"broken\n"
      "not json at all\n"
      "[1,2,3]\n"
      "{\"doc\":\"wrong type\",\"bytes\":\"12\"}\n"
      "{\"doc\":\"fraction\",\"ms\":1.5}\n"
      "{\"TIME\":\"t3\",\"Doc\":\"two\",\"BYTES\":7,\"Ok\":true,\"extra\":{\"x\":1}}\r\n"
      "{\"time\":\"t4\",\"doc\":\"three\",\"ERROR\":null,\"ok\":false,\"error\":\"坏\"}"));
  std::vector<std::string> docs;
  for (const auto& r : RecentJobs(path_, 50)) docs.push_back(r.Doc);
  EXPECT_EQ(docs, (std::vector<std::string>{"three", "two", "one"}));
  // Of the two newest records, index 1 is the second newest, the one read from the mixed-case
  // line.
  auto two = RecentJobs(path_, 2)[1];
  EXPECT_EQ(two.Time, "t3");
  EXPECT_EQ(two.Bytes, 7);
  EXPECT_TRUE(two.OK);

  // A fresh log reads the three good records and rewrites the file, so damaged lines vanish and
  // absent fields appear with their defaults.
  NewJobLog(path_, 300)->Add(Rec("four", "t5"));
  EXPECT_EQ(FileText(),
            "{\"time\":\"t1\",\"dir\":\"in\",\"printer\":\"\",\"doc\":\"one\",\"peer\":\"\","
            "\"bytes\":0,\"wire\":0,\"ms\":0,\"ok\":true}\n"
            "{\"time\":\"t3\",\"dir\":\"\",\"printer\":\"\",\"doc\":\"two\",\"peer\":\"\","
            "\"bytes\":7,\"wire\":0,\"ms\":0,\"ok\":true}\n"
            "{\"time\":\"t4\",\"dir\":\"\",\"printer\":\"\",\"doc\":\"three\",\"peer\":\"\","
            "\"bytes\":0,\"wire\":0,\"ms\":0,\"ok\":false,\"error\":\"坏\"}\n"
            "{\"time\":\"t5\",\"dir\":\"in\",\"printer\":\"HP\",\"doc\":\"four\",\"peer\":\"pc1\","
            "\"bytes\":0,\"wire\":0,\"ms\":0,\"ok\":true}\n");
}

TEST_F(JobLogTest, ReadingStopsAtALineOverOneMebibyte) {
  // A line together with its "\n" may take 1 MiB; one byte more ends the
  // reading, and nothing after it is returned.
  const size_t limit = 1 << 20;
  // Pads the peer value with x so that the line, including its newline, is exactly total bytes
  // long.
  auto lineOf = [](const std::string& doc, size_t total) {
    std::string head = "{\"doc\":\"" + doc + "\",\"peer\":\"";
    std::string tail = "\"}\n";
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    size_t bigLine;
    std::vector<std::string> docs;
  } cases[] = {{limit, {"after", "big", "before"}}, {limit + 1, {"before"}}};
  for (const auto& c : cases) {
    std::string text = lineOf("before", 100) + lineOf("big", c.bigLine) + lineOf("after", 100);
    ASSERT_TRUE(base::WriteFile(path_, text));
    std::vector<std::string> docs;
    for (const auto& r : RecentJobs(path_, 50)) docs.push_back(r.Doc);
    EXPECT_EQ(docs, c.docs) << "line of " << c.bigLine << " bytes";
  }
}

// Adds from many threads while readers keep opening the file. Every read
// must see a complete file that only ever grows, and no record may be lost:
// where Windows refused a rename because a reader held the file, the next
// Add (the last one here, after the readers stopped) must still write it.
TEST_F(JobLogTest, ConcurrentAddsAndReadersLoseNoRecord) {
  // 4 × 25 records plus one final record; the limit of 1000 stays above 101, so trimming cannot
  // hide a lost record.
  const int writers = 4, perWriter = 25;
  auto log = NewJobLog(path_, 1000);
  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i) {
    readers.emplace_back([&] {
      size_t last = 0;
      while (!stop) {
        size_t n = RecentJobs(path_, 100000).size();
        // A shrinking count would mean a reader saw an older or partial file after a newer one.
        if (n < last) ++badReads;
        last = n;
      }
    });
  }
  std::vector<std::thread> ws;
  for (int w = 0; w < writers; ++w) {
    ws.emplace_back([&, w] {
      for (int i = 0; i < perWriter; ++i)
        log->Add(Rec(base::Sprintf("w%d-%d", w, i)));
    });
  }
  for (auto& t : ws) t.join();
  stop = true;
  for (auto& t : readers) t.join();
  // Runs after the readers stop, so a list left unsaved by a refused rename is written now.
  log->Add(Rec("last"));

  auto recs = RecentJobs(path_, 100000);
  ASSERT_EQ(recs.size(), static_cast<size_t>(writers * perWriter + 1));
  EXPECT_EQ(recs.front().Doc, "last");
  std::vector<int> next(writers, 0);
  // Walks from oldest to newest, skipping "last". Each writer's records must keep its own order,
  // because one thread's Adds run one after another under the mutex.
  for (auto it = recs.rbegin(); it != recs.rend() - 1; ++it) {
    int w = it->Doc[1] - '0';
    EXPECT_EQ(it->Doc, base::Sprintf("w%d-%d", w, next[w]));
    ++next[w];
  }
  EXPECT_EQ(badReads.load(), 0);
}

// Points ProgramData at a temporary folder with a non-ASCII name, then restores the old value, or
// unsets it when it was empty.
TEST(JobLogPathTest, LiesInTheDataFolderUnderProgramData) {
  std::string old = base::Getenv("ProgramData");
  std::string root = base::JoinPath(base::TempDir(), "数据");
  ASSERT_TRUE(base::Setenv("ProgramData", root));
  EXPECT_EQ(DataDir(), base::JoinPath(root, "OmbriRemotePrint"));
  EXPECT_EQ(JobLogPath(), base::JoinPath(base::JoinPath(root, "OmbriRemotePrint"), "jobs.log"));
  if (old.empty()) base::Unsetenv("ProgramData");
  else base::Setenv("ProgramData", old);
}

}  // namespace
}  // namespace rprint
