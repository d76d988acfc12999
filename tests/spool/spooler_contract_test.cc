// What every spooler binding promises, against the queues of the test
// environment (tests/env/up.sh): the CUPS binding on the private cupsd, the
// Windows binding under Wine, whose winspool sits on that cupsd. Where the
// two may differ, support/spooler_facts.h says how.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "base/file.h"
#include "base/proc.h"
#include "rprint/spool.h"
#include "support/fake_spool.h"
#include "support/system_spooler.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;
using rprint::PrinterInfo;

using testsupport::FindPrinter;
using SpoolerContract = testsupport::SystemSpoolerTest;

TEST_F(SpoolerContract, ListsBothQueuesWithTheDefault) {
  auto list = spooler->Printers();
  ASSERT_TRUE(list) << list.error().text();
  const PrinterInfo* a = FindPrinter(*list, env.queueA);
  const PrinterInfo* b = FindPrinter(*list, env.queueB);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  if (facts.listedByName) {
    EXPECT_LT(a - list->data(), b - list->data());
  }
  EXPECT_TRUE(a->Default);
  EXPECT_FALSE(b->Default);
  EXPECT_EQ(std::count_if(list->begin(), list->end(), [](auto& p) { return p.Default; }), 1);
  for (const PrinterInfo* p : {a, b}) {
    EXPECT_TRUE(p->Port.starts_with(facts.portPrefix)) << p->Name << ": " << p->Port;
    EXPECT_FALSE(p->Driver.empty()) << p->Name;
  }
  // Other tests may be printing to A at the same time.
  EXPECT_TRUE(a->Status == "就绪" || a->Status == "正在打印") << a->Status;
  EXPECT_TRUE(a->Online);
}

TEST_F(SpoolerContract, PrintRawArrivesByteForByte) {
  constexpr int64_t kSize = 20 << 20;
  const std::string doc = "ombri-20mib-" + std::to_string(base::ProcessId());
  testsupport::PatternReader data(kSize, 20);
  auto id = spooler->PrintRaw(env.queueA, doc, data);
  ASSERT_TRUE(id) << id.error().text();
  EXPECT_GT(*id, 0);
  if (facts.schedulerIds) {
    EXPECT_EQ(facts.schedulerJobTitle(*id), doc) << "job " << *id;
  }

  // It reaches the printer unchanged. Other tests may print to A as well:
  // look for it among the files.
  const std::string want = testsupport::PatternBytes(kSize, 20);
  bool found = testsupport::WaitUntil(
      [&] {
        for (const auto& f : testsupport::JobFiles(env.dirA)) {
          auto size = base::FileSize(f);
          if (!size || *size != kSize) continue;
          auto got = base::ReadFile(f);
          if (got && *got == want) return true;
        }
        return false;
      },
      60s);
  EXPECT_TRUE(found) << "no job file in " << env.dirA << " holds the 20 MiB stream";
}

TEST_F(SpoolerContract, UnknownPrinterGivesTheOpenError) {
  base::StringReader data("x");
  auto id = spooler->PrintRaw("OmbriNoSuchQueue", "doc", data);
  ASSERT_FALSE(id);
  EXPECT_TRUE(id.error().text().starts_with("打开打印机「OmbriNoSuchQueue」失败: ")) << id.error().text();
  EXPECT_EQ(spooler->CurrentDoc("OmbriNoSuchQueue"), std::make_pair(std::string(), std::string()));
}

TEST_F(SpoolerContract, DriverPackageAnswersInboxForAQueueDriver) {
  auto list = spooler->Printers();
  ASSERT_TRUE(list);
  const PrinterInfo* a = FindPrinter(*list, env.queueA);
  ASSERT_NE(a, nullptr);
  // Driver names are matched ignoring case; the answer carries the name asked.
  std::string asked = a->Driver;
  std::transform(asked.begin(), asked.end(), asked.begin(), ::toupper);
  auto pkg = spooler->DriverPackage(asked);
  ASSERT_TRUE(pkg) << pkg.error().text();
  EXPECT_EQ(pkg->Name, asked);
  EXPECT_TRUE(pkg->Inbox);  // neither CUPS nor Wine knows an INF file
  EXPECT_EQ(pkg->Dir, "");
  EXPECT_EQ(pkg->Inf, "");
  EXPECT_EQ(pkg->Env, facts.driverEnv);

  auto none = spooler->DriverPackage("Ombri No Such Driver");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "本机找不到驱动「Ombri No Such Driver」");
  auto empty = spooler->DriverPackage("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text(), "打印机没有驱动名");
}

}  // namespace
