// The update loop's timing with a scripted clock, the attempt counter and
// the names derived from a version.
#include "printsvc/autoupdate.h"

#include <gtest/gtest.h>

#include <deque>

#include "base/file.h"
#include "base/proc.h"
#include "support/log_capture.h"
#include "support/tempdir.h"

namespace printsvc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Runs the loop with scripted attempt results; the stop signal "fires" at
// the wait after the last one. Returns the waits asked for.
std::vector<milliseconds> Waits(const std::string& version, milliseconds jitter,
                                std::deque<base::Result<std::string>> results, int* attempts = nullptr) {
  std::vector<milliseconds> waits;
  size_t planned = results.size();
  updateLoopHooks h;
  h.wait = [&](milliseconds d) {
    waits.push_back(d);
    return waits.size() > planned;
  };
  h.jitter = [&] { return jitter; };
  h.attempt = [&]() -> base::Result<std::string> {
    if (attempts) ++*attempts;
    auto r = results.front();
    results.pop_front();
    return r;
  };
  runUpdateLoop(version, h);
  return waits;
}

TEST(UpdateLoop, FirstWaitThenIntervalsByLineAndRetryAfterErrors) {
  testsupport::LogCapture log;
  const milliseconds beta = seconds(1800), release = seconds(21600), retry = seconds(600);
  EXPECT_EQ(Waits("CS1.0.5", milliseconds(0),
                  {std::string(), base::Result<std::string>(base::Fail("检查失败: 超时")),
                   std::string("CS1.0.6")}),
            (std::vector<milliseconds>{seconds(180), beta, retry, beta}));
  EXPECT_EQ(log.Count("自动更新: 检查失败: 超时"), 1);
  EXPECT_EQ(Waits("1.0.5", milliseconds(299999), {std::string(), base::Fail("x")}),
            (std::vector<milliseconds>{milliseconds(479999), release, retry}));
  EXPECT_EQ(Waits("cs2", milliseconds(1), {std::string()}),
            (std::vector<milliseconds>{milliseconds(180001), beta}));

  // A stop during the first wait ends the loop before any attempt.
  int attempts = 0;
  EXPECT_EQ(Waits("CS1.0.5", milliseconds(5), {}, &attempts).size(), 1u);
  EXPECT_EQ(attempts, 0);
}

TEST(UpdateLoop, FirstWaitFallsBetweenThreeAndEightMinutes) {
  milliseconds lo = milliseconds::max(), hi = milliseconds::min();
  for (int i = 0; i < 2000; ++i) {
    milliseconds j = firstWaitJitter();
    lo = std::min(lo, j);
    hi = std::max(hi, j);
  }
  EXPECT_GE(lo, milliseconds(0));
  EXPECT_LT(hi, seconds(300));
  EXPECT_LT(lo, seconds(30));    // spread over the window, not one value
  EXPECT_GT(hi, seconds(270));
}

TEST(UpdateLoop, EndsOnTheStopSignal) {
  base::StopSignal stop;
  stop.Fire();
  Spec s = spec();
  autoUpdateLoop(nullptr, stop, s);  // returns at once: the first wait sees the signal
}

// A data folder of its own, so that the update folder is a fresh one.
class UpdateDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = base::Getenv("ProgramData");
    ASSERT_TRUE(base::Setenv("ProgramData", dir_.path()));
  }
  void TearDown() override {
    if (saved_.empty()) base::Unsetenv("ProgramData");
    else base::Setenv("ProgramData", saved_);
  }
  testsupport::TempDir dir_;
  std::string saved_;
};

TEST_F(UpdateDirTest, AttemptCounterReadsNumbersOnly) {
  EXPECT_EQ(updateDir(), base::JoinPath(base::JoinPath(dir_.path(), "OmbriRemotePrint"), "update"));
  EXPECT_EQ(readTries("CS1.0.6"), 0);  // no folder, no file
  writeTries("CS1.0.6", 1);
  auto text = base::ReadFile(base::JoinPath(updateDir(), "tries-CS1.0.6"));
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "1");
  EXPECT_EQ(readTries("CS1.0.6"), 1);

  struct Case {
    const char* content;
    int want;
  } cases[] = {{"2\n", 2}, {"x", 0}, {" 3 \r\n", 3}, {"", 0}, {"2x", 0}, {"99999999999", 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(base::WriteFile(base::JoinPath(updateDir(), "tries-CS1.0.7"), c.content));
    EXPECT_EQ(readTries("CS1.0.7"), c.want) << c.content;
  }
  // The version is made safe for the file name.
  writeTries("CS1.0.8/../x", 2);
  EXPECT_TRUE(base::Exists(base::JoinPath(updateDir(), "tries-CS1.0.8_.._x")));
  EXPECT_EQ(readTries("CS1.0.8/../x"), 2);
}

TEST(SafeVersion, KeepsOnlyLettersDigitsDotsDashesUnderscores) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"CS1.0.6", "CS1.0.6"},   {"1.0.6-rc_2", "1.0.6-rc_2"},  {"CS1.0.6 & del x", "CS1.0.6___del_x"},
      {"..\\a/b", ".._a_b"},    {"1\"2%3", "1_2_3"},           {"测试版", "___"},
  };
  for (const auto& c : cases) EXPECT_EQ(safeVersion(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace printsvc
