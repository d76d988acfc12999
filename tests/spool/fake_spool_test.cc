#include "support/fake_spool.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

TEST(FakeSpooler, RecordsBigStreamsBySizeAndHash) {
  FakeSpooler fake;
  fake.KeepBytes(1000);
  fake.SetJobID(7);
  PatternReader data(3 << 20, 5);
  auto id = fake.PrintRaw("A", "doc", data);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 7);
  auto jobs = fake.Jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const std::string all = PatternBytes(3 << 20, 5);
  EXPECT_EQ(jobs[0].size, 3 << 20);
  EXPECT_EQ(jobs[0].data, all.substr(0, 1000));
  EXPECT_EQ(jobs[0].hash, Fnv1aHex(all));
  EXPECT_NE(Fnv1aHex(PatternBytes(3 << 20, 6)), jobs[0].hash);
}

TEST(FakeSpooler, FailsOnPurposeAndCounts) {
  FakeSpooler fake;
  fake.FailPrint("写入打印机失败: 假的");
  base::StringReader r("x");
  EXPECT_EQ(fake.PrintRaw("A", "d", r).error().text(), "写入打印机失败: 假的");
  fake.FailPrint("");
  FailingReader broken(10, "读取失败");
  EXPECT_EQ(fake.PrintRaw("A", "d", broken).error().text(), "读取失败");
  EXPECT_EQ(fake.PrintRawCalls(), 2);
  EXPECT_TRUE(fake.Jobs().empty());

  fake.SetDriver({"Office Laser", "C:\\x", "x.inf", false, "Windows x64"});
  EXPECT_EQ(fake.DriverPackage("OFFICE LASER")->Name, "OFFICE LASER");
  EXPECT_EQ(fake.DriverPackage("other").error().text(), "本机找不到驱动「other」");
  EXPECT_EQ(fake.DriverPackage("").error().text(), "打印机没有驱动名");
  fake.FailDriverPackage("读取驱动列表失败: 假的");
  EXPECT_EQ(fake.DriverPackage("Office Laser").error().text(), "读取驱动列表失败: 假的");
  EXPECT_EQ(fake.DriverPackageCalls(), 4);
}

}  // namespace
}  // namespace testsupport
