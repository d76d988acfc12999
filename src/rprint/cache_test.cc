#include "rprint/cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "support/fake_spool.h"
#include "support/wait.h"

namespace rprint {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::FakeSpooler;
using testsupport::WaitUntil;

// A clock the test moves by hand.
struct FakeClock {
  std::atomic<Clock::rep> ticks{0};
  Clock::time_point Now() const { return Clock::time_point(Clock::duration(ticks.load())); }
  void Advance(Clock::duration d) { ticks += d.count(); }
};

std::vector<PrinterInfo> List(std::initializer_list<const char*> names) {
  std::vector<PrinterInfo> out;
  for (auto n : names) {
    PrinterInfo p;
    p.Name = n;
    p.Status = "就绪";
    p.Online = true;
    out.push_back(p);
  }
  return out;
}

struct CacheTest : ::testing::Test {
  std::shared_ptr<FakeSpooler> fake = std::make_shared<FakeSpooler>();
  FakeClock clock;
  CacheOptions Opts(Clock::duration firstWait = 25s) {
    CacheOptions o;
    o.firstWait = firstWait;
    o.now = [this] { return clock.Now(); };
    return o;
  }
  // Waits until no refresh holds the fake any more (the cache's refresh
  // task keeps its own reference while it runs).
  void TearDown() override {
    fake->ReleasePrinters();
  }
};

TEST_F(CacheTest, TwoFirstCallersShareOneRefresh) {
  fake->SetPrinters(List({"A", "B"}));
  fake->HoldPrinters();
  std::atomic<int> waiting{0};
  CacheOptions o = Opts();
  o.TEST_onWait = [&] { ++waiting; };
  auto cache = Cached(fake, 10s, o);
  auto one = std::async(std::launch::async, [&] { return cache->Printers(); });
  auto two = std::async(std::launch::async, [&] { return cache->Printers(); });
  ASSERT_TRUE(fake->WaitPrintersCalls(1, 5s));
  ASSERT_TRUE(WaitUntil([&] { return waiting == 2; }));  // both callers are waiting now
  EXPECT_EQ(one.wait_for(0s), std::future_status::timeout);
  EXPECT_EQ(two.wait_for(0s), std::future_status::timeout);
  fake->ReleasePrinters();
  auto a = one.get(), b = two.get();
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, List({"A", "B"}));
  EXPECT_EQ(*b, List({"A", "B"}));
  EXPECT_EQ(fake->PrintersCalls(), 1);
}

// A call on a task of its own, so that one that blocks fails the test
// instead of hanging it.
template <typename F>
auto Call(F f) {
  return std::async(std::launch::async, std::move(f));
}
template <typename T>
bool Answered(std::future<T>& f) {
  return WaitUntil([&] { return f.wait_for(0s) == std::future_status::ready; });
}

TEST_F(CacheTest, FirstWaitRunsOutWithAnEmptyList) {
  fake->SetPrinters(List({"A"}));
  fake->HoldPrinters();  // stands for a spooler that needs 30 s; held all along
  auto cache = Cached(fake, 10s, Opts(150ms));
  auto start = Clock::now();
  auto first = Call([&] { return cache->Printers(); });
  ASSERT_TRUE(Answered(first));  // while the listing is still held
  auto got = first.get();
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_TRUE(got->empty());
  EXPECT_GE(Clock::now() - start, 150ms);  // it did wait its time first

  // A second caller also waits its own time; still only one refresh.
  got = cache->Printers();
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  EXPECT_EQ(fake->PrintersCalls(), 1);

  fake->ReleasePrinters();
  ASSERT_TRUE(WaitUntil([&] { return !cache->Printers()->empty(); }));
  EXPECT_EQ(*cache->Printers(), List({"A"}));
  EXPECT_EQ(fake->PrintersCalls(), 1);
}

// Once there is a list, no caller waits again: not for its first-list
// time (an hour here) and not for a refresh.
TEST_F(CacheTest, FilledCacheAnswersWithoutWaiting) {
  fake->SetPrinters(List({"A"}));
  auto cache = Cached(fake, 10s, Opts(1h));
  ASSERT_EQ(*cache->Printers(), List({"A"}));
  fake->HoldPrinters();
  for (auto age : {5s, 11s}) {  // fresh, then stale with its refresh held
    clock.Advance(age);
    auto call = Call([&] { return cache->Printers(); });
    ASSERT_TRUE(Answered(call)) << "age " << age.count() << " s";
    EXPECT_EQ(*call.get(), List({"A"}));
  }
  ASSERT_TRUE(fake->WaitPrintersCalls(2, 5s));
}

TEST_F(CacheTest, StaleListServedWhileItRefreshes) {
  fake->SetPrinters(List({"old"}));
  auto cache = Cached(fake, 10s, Opts());
  ASSERT_EQ(*cache->Printers(), List({"old"}));

  clock.Advance(9s);  // still fresh: no refresh
  EXPECT_EQ(*cache->Printers(), List({"old"}));
  EXPECT_EQ(fake->PrintersCalls(), 1);

  fake->SetPrinters(List({"new"}));
  fake->HoldPrinters();
  clock.Advance(2s);  // 11 s old
  // At once, while the refresh it starts is held.
  auto stale = Call([&] { return cache->Printers(); });
  ASSERT_TRUE(Answered(stale));
  EXPECT_EQ(*stale.get(), List({"old"}));
  ASSERT_TRUE(fake->WaitPrintersCalls(2, 5s));
  EXPECT_EQ(*cache->Printers(), List({"old"}));  // no second refresh meanwhile
  EXPECT_EQ(fake->PrintersCalls(), 2);

  clock.Advance(3s);  // the refresh ends 3 s later
  fake->ReleasePrinters();
  ASSERT_TRUE(WaitUntil([&] { return *cache->Printers() == List({"new"}); }));

  // The age counts from the end of that refresh: 8 s later it is fresh.
  clock.Advance(8s);
  EXPECT_EQ(*cache->Printers(), List({"new"}));
  EXPECT_EQ(fake->PrintersCalls(), 2);
  clock.Advance(3s);
  cache->Printers();
  EXPECT_TRUE(fake->WaitPrintersCalls(3, 5s));
}

TEST_F(CacheTest, FailureAfterAGoodListKeepsTheGoodList) {
  fake->SetPrinters(List({"A"}));
  auto cache = Cached(fake, 10s, Opts());
  ASSERT_EQ(*cache->Printers(), List({"A"}));

  fake->FailPrinters("读取打印机列表失败: 假的");
  clock.Advance(11s);
  auto got = cache->Printers();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, List({"A"}));
  ASSERT_TRUE(fake->WaitPrintersCalls(2, 5s));
  // Once the failed refresh is over, the next stale call starts another.
  ASSERT_TRUE(WaitUntil([&] {
    clock.Advance(11s);
    auto again = cache->Printers();
    EXPECT_TRUE(again);
    EXPECT_EQ(*again, List({"A"}));
    return fake->PrintersCalls() >= 3;
  }));
}

TEST_F(CacheTest, FailedFirstListingIsReportedUntilARefreshSucceeds) {
  fake->FailPrinters("读取打印机列表失败: 假的");
  auto cache = Cached(fake, 10s, Opts());
  auto got = cache->Printers();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "读取打印机列表失败: 假的");
  got = cache->Printers();  // fresh: the same error, no new listing
  ASSERT_FALSE(got);
  EXPECT_EQ(fake->PrintersCalls(), 1);

  fake->FailPrinters("");
  fake->SetPrinters(List({"A"}));
  clock.Advance(11s);
  EXPECT_FALSE(cache->Printers());  // stale error while refreshing
  ASSERT_TRUE(WaitUntil([&] { return cache->Printers().has_value(); }));
  EXPECT_EQ(*cache->Printers(), List({"A"}));
}

TEST_F(CacheTest, CallersGetCopies) {
  fake->SetPrinters(List({"A", "B"}));
  auto cache = Cached(fake, 10s, Opts());
  auto got = cache->Printers();
  ASSERT_TRUE(got);
  (*got)[0].Name = "changed";
  got->pop_back();
  EXPECT_EQ(*cache->Printers(), List({"A", "B"}));
}

TEST_F(CacheTest, OtherOperationsPassThrough) {
  auto cache = Cached(fake, 10s, Opts());
  fake->SetJobID(41);
  fake->SetDriver({"Office Laser", "", "", true, "Windows x64"});
  fake->SetCurrentDoc("报告.pdf", "li");
  for (int i = 0; i < 2; i++) {
    base::StringReader r("data");
    auto id = cache->PrintRaw("A", "doc", r);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, 41);
    EXPECT_EQ(cache->CurrentDoc("A"), std::make_pair(std::string("报告.pdf"), std::string("li")));
    auto pkg = cache->DriverPackage("office laser");
    ASSERT_TRUE(pkg);
    EXPECT_EQ(pkg->Name, "office laser");
  }
  EXPECT_EQ(fake->PrintRawCalls(), 2);
  EXPECT_EQ(fake->CurrentDocCalls(), 2);
  EXPECT_EQ(fake->DriverPackageCalls(), 2);
  ASSERT_EQ(fake->Jobs().size(), 2u);
  EXPECT_EQ(fake->Jobs()[1].data, "data");

  fake->FailPrint("写入打印机失败: 假的");
  fake->FailDriverPackage("本机找不到驱动「x」");
  base::StringReader r("data");
  auto id = cache->PrintRaw("A", "doc", r);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().text(), "写入打印机失败: 假的");
  auto pkg = cache->DriverPackage("x");
  ASSERT_FALSE(pkg);
  EXPECT_EQ(pkg.error().text(), "本机找不到驱动「x」");
  EXPECT_EQ(fake->PrintersCalls(), 0);  // none of it touched the list
}

TEST_F(CacheTest, IsCachedTellsTheWrapperApart) {
  auto cache = Cached(fake, 10s);
  EXPECT_TRUE(IsCached(*cache));
  EXPECT_FALSE(IsCached(*fake));
}

TEST_F(CacheTest, RefreshOutlivesTheCache) {
  fake->SetPrinters(List({"A"}));
  fake->HoldPrinters();
  {
    auto cache = Cached(fake, 10s, Opts(10ms));
    EXPECT_TRUE(cache->Printers()->empty());
    ASSERT_TRUE(fake->WaitPrintersCalls(1, 5s));
  }  // destroyed with its refresh still running
  EXPECT_GT(fake.use_count(), 1);  // the refresh holds the spooler
  fake->ReleasePrinters();
  EXPECT_TRUE(WaitUntil([&] { return fake.use_count() == 1; }));
}

}  // namespace
}  // namespace rprint
