// WinSpooler under Wine, whose winspool sits on the private cupsd of
// tests/env/up.sh. Wine's EnumJobsW is a stub and its drivers have no INF
// path, so the job choice and INF rules are covered by the table tests.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/file.h"
#include "rprint/spool.h"
#include "support/cups_env.h"
#include "support/fake_spool.h"

namespace {

using namespace std::chrono_literals;
using rprint::PrinterInfo;

class WinSpoolerOnCups : public ::testing::Test {
 protected:
  void SetUp() override {
    auto e = testsupport::CupsEnvFromEnvironment();
    if (!e) GTEST_SKIP() << testsupport::kNoCupsEnv;
    env = *e;
    spooler = rprint::NewSystemSpooler();
  }
  const PrinterInfo* Find(const std::vector<PrinterInfo>& list, const std::string& name) {
    for (const auto& p : list)
      if (p.Name == name) return &p;
    return nullptr;
  }
  testsupport::CupsEnv env;
  std::shared_ptr<rprint::Spooler> spooler;
};

TEST_F(WinSpoolerOnCups, ListsTheQueuesWithTheDefault) {
  auto list = spooler->Printers();
  ASSERT_TRUE(list) << list.error().text();
  const PrinterInfo* a = Find(*list, env.queueA);
  const PrinterInfo* b = Find(*list, env.queueB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(a->Default);
  EXPECT_FALSE(b->Default);
  EXPECT_FALSE(a->Driver.empty());
  EXPECT_FALSE(a->Port.empty());
  EXPECT_EQ(a->Status, "就绪");
  EXPECT_TRUE(a->Online);
}

TEST_F(WinSpoolerOnCups, PrintRawArrivesByteForByte) {
  constexpr int64_t kSize = 3 << 20;
  auto before = testsupport::JobFiles(env.dirA);
  testsupport::PatternReader data(kSize, 3);
  auto id = spooler->PrintRaw(env.queueA, "ombri-wine-3mib", data);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_GT(*id, 0);

  // Windows tests run one at a time: the next file in A's folder is ours.
  auto files = testsupport::WaitForJobFiles(env.dirA, before.size() + 1, 60s);
  ASSERT_EQ(files.size(), before.size() + 1) << "no new job file in " << env.dirA;
  std::string added;
  for (const auto& f : files)
    if (std::find(before.begin(), before.end(), f) == before.end()) added = f;
  auto got = base::ReadFile(added);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->size(), static_cast<size_t>(kSize));
  EXPECT_TRUE(*got == testsupport::PatternBytes(kSize, 3)) << added << " differs from the stream";
}

TEST_F(WinSpoolerOnCups, UnknownPrinterGivesTheOpenError) {
  base::StringReader data("x");
  auto id = spooler->PrintRaw("OmbriNoSuchQueue", "doc", data);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().text().starts_with("打开打印机「OmbriNoSuchQueue」失败: ")) << id.error().text();
  EXPECT_EQ(spooler->CurrentDoc("OmbriNoSuchQueue"), std::make_pair(std::string(), std::string()));
  // Wine's EnumJobsW lists nothing: an existing queue answers empty too.
  EXPECT_EQ(spooler->CurrentDoc(env.queueA), std::make_pair(std::string(), std::string()));
}

TEST_F(WinSpoolerOnCups, DriverPackageOfAQueueDriver) {
  auto list = spooler->Printers();
  ASSERT_TRUE(list);
  const PrinterInfo* a = Find(*list, env.queueA);
  ASSERT_NE(a, nullptr);
  auto pkg = spooler->DriverPackage(a->Driver);
  ASSERT_TRUE(pkg) << pkg.error().text();
  EXPECT_EQ(pkg->Name, a->Driver);
  EXPECT_TRUE(pkg->Inbox);  // Wine knows no INF path
  EXPECT_FALSE(pkg->Env.empty());

  auto none = spooler->DriverPackage("Ombri No Such Driver");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "本机找不到驱动「Ombri No Such Driver」");
  auto empty = spooler->DriverPackage("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "打印机没有驱动名");
}

}  // namespace
