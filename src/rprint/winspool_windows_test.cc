#include "rprint/winspool_windows.h"

#include <gtest/gtest.h>

#include <cstring>

#include "rprint/spool_logic.h"

namespace rprint::winspool {
namespace {

TEST(ReadPrinters, CopiesFieldsStatusAndDefault) {
  wchar_t n1[] = L"Office Laser", d1[] = L"HP Universal", p1[] = L"IP_10.0.0.5";
  wchar_t n2[] = L"打印机 2", d2[] = L"Generic", p2[] = L"USB001";
  PRINTER_INFO_2W recs[3]{};
  recs[0].pPrinterName = n1;
  recs[0].pDriverName = d1;
  recs[0].pPortName = p1;
  recs[0].Status = 0x400;  // printing
  recs[0].cJobs = 3;
  recs[1].pPrinterName = n2;
  recs[1].pDriverName = d2;
  recs[1].pPortName = p2;
  recs[1].Attributes = 0x400;  // work offline
  recs[2].pPrinterName = nullptr;  // absent texts read as ""

  auto list = ReadPrinters(recs, 3, "office LASER");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (PrinterInfo{"Office Laser", "HP Universal", "IP_10.0.0.5", "正在打印", true, 3, true}));
  EXPECT_EQ(list[1], (PrinterInfo{"打印机 2", "Generic", "USB001", "脱机", false, 0, false}));
  EXPECT_EQ(list[2], (PrinterInfo{"", "", "", "就绪", true, 0, false}));

  EXPECT_TRUE(ReadPrinters(recs, 0, "x").empty());
  for (const auto& p : ReadPrinters(recs, 2, "")) EXPECT_FALSE(p.Default);
}

// The word for each bit of the status word, by winspool.h's own names, so
// that a wrong bit in the table cannot hide behind a test that copies it.
TEST(StatusText, EachWordFromItsWinspoolBit) {
  struct Case {
    DWORD status;
    const char* name;
    const char* text;
    bool online;
  } cases[] = {
      {PRINTER_STATUS_OFFLINE, "OFFLINE", "脱机", false},
      {PRINTER_STATUS_NOT_AVAILABLE, "NOT_AVAILABLE", "不可用", false},
      {PRINTER_STATUS_PAPER_JAM, "PAPER_JAM", "卡纸", false},
      {PRINTER_STATUS_PAPER_OUT, "PAPER_OUT", "缺纸", false},
      {PRINTER_STATUS_NO_TONER, "NO_TONER", "没有墨粉", false},
      {PRINTER_STATUS_DOOR_OPEN, "DOOR_OPEN", "机盖打开", false},
      {PRINTER_STATUS_USER_INTERVENTION, "USER_INTERVENTION", "需要人工处理", false},
      {PRINTER_STATUS_PAPER_PROBLEM, "PAPER_PROBLEM", "纸张问题", false},
      {PRINTER_STATUS_OUTPUT_BIN_FULL, "OUTPUT_BIN_FULL", "出纸盒满", false},
      {PRINTER_STATUS_ERROR, "ERROR", "出错", false},
      {PRINTER_STATUS_PAUSED, "PAUSED", "已暂停", false},
      {PRINTER_STATUS_MANUAL_FEED, "MANUAL_FEED", "等待手动送纸", true},
      {PRINTER_STATUS_PRINTING, "PRINTING", "正在打印", true},
      {PRINTER_STATUS_PROCESSING, "PROCESSING", "正在处理", true},
      {PRINTER_STATUS_BUSY, "BUSY", "忙", true},
      {PRINTER_STATUS_WARMING_UP, "WARMING_UP", "预热中", true},
      {PRINTER_STATUS_INITIALIZING, "INITIALIZING", "初始化", true},
      {PRINTER_STATUS_WAITING, "WAITING", "等待中", true},
      {PRINTER_STATUS_TONER_LOW, "TONER_LOW", "墨粉不足", true},
      {PRINTER_STATUS_POWER_SAVE, "POWER_SAVE", "节能模式", true},
      {PRINTER_STATUS_IO_ACTIVE | PRINTER_STATUS_OUTPUT_BIN_FULL, "IO_ACTIVE|OUTPUT_BIN_FULL",
       "出纸盒满", false},
      {PRINTER_STATUS_IO_ACTIVE | PRINTER_STATUS_PAGE_PUNT | PRINTER_STATUS_PENDING_DELETION |
           PRINTER_STATUS_OUT_OF_MEMORY | PRINTER_STATUS_SERVER_UNKNOWN,
       "bits without a word", "就绪", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusText(c.status, 0), (PrinterStatus{c.text, c.online})) << c.name;
  EXPECT_EQ(StatusText(PRINTER_STATUS_PRINTING, PRINTER_ATTRIBUTE_WORK_OFFLINE),
            (PrinterStatus{"脱机", false}));
  EXPECT_EQ(StatusText(PRINTER_STATUS_PRINTING, PRINTER_ATTRIBUTE_SHARED | PRINTER_ATTRIBUTE_LOCAL),
            (PrinterStatus{"正在打印", true}));
}

TEST(ReadJobs, FeedsTheJobChoice) {
  wchar_t docs[3][8] = {L"c.pdf", L"a.pdf", L"b.pdf"};
  wchar_t users[3][8] = {L"zhang", L"li", L"wang"};
  JOB_INFO_1W recs[3]{};
  DWORD pos[3] = {3, 1, 2};
  for (int i = 0; i < 3; i++) {
    recs[i].pDocument = docs[i];
    recs[i].pUserName = users[i];
    recs[i].Position = pos[i];
    recs[i].Status = JOB_STATUS_SPOOLING;
  }
  auto jobs = ReadJobs(recs, 3);
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[1].Doc, "a.pdf");
  EXPECT_EQ(jobs[1].User, "li");
  EXPECT_EQ(jobs[1].Position, 1u);
  EXPECT_FALSE(jobs[1].Printing);
  EXPECT_EQ(ChooseCurrentJob(jobs), 1u);

  recs[2].Status = JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING;
  jobs = ReadJobs(recs, 3);
  EXPECT_TRUE(jobs[2].Printing);
  EXPECT_EQ(ChooseCurrentJob(jobs), 2u);
}

TEST(ReadDrivers, TakesNameEnvironmentAndInfPath) {
  wchar_t name[] = L"Office Laser 100", env[] = L"Windows x64",
          inf[] = L"C:\\Windows\\System32\\DriverStore\\FileRepository\\ol.inf_amd64_1\\ol.inf";
  DRIVER_INFO_8W recs[2]{};
  recs[0].pName = name;
  recs[0].pEnvironment = env;
  recs[0].pszInfPath = inf;
  recs[1].pName = name;  // Wine lists drivers without an INF path
  auto list = ReadDrivers(recs, 2);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "Office Laser 100");
  EXPECT_EQ(list[0].Environment, "Windows x64");
  EXPECT_EQ(list[0].InfPath, "C:\\Windows\\System32\\DriverStore\\FileRepository\\ol.inf_amd64_1\\ol.inf");
  EXPECT_EQ(list[1].InfPath, "");
  EXPECT_TRUE(ClassifyInf(list[1].InfPath).Inbox);
  EXPECT_FALSE(ClassifyInf(list[0].InfPath).Inbox);
}

// A listing function over made-up JOB_INFO_1W records laid out in the
// caller's buffer the way the spooler does it: records, then their texts.
struct FakeJobs {
  std::vector<std::pair<std::wstring, DWORD>> jobs;  // document, position
  int calls = 0;
  std::vector<DWORD> sizes;
  bool failSecond = false;

  DWORD Need() const {
    DWORD n = static_cast<DWORD>(jobs.size() * sizeof(JOB_INFO_1W));
    for (const auto& j : jobs) n += static_cast<DWORD>((j.first.size() + 1) * sizeof(wchar_t));
    return n;
  }
  BOOL operator()(BYTE* buf, DWORD size, DWORD* needed, DWORD* returned) {
    calls++;
    sizes.push_back(size);
    *needed = Need();
    *returned = 0;
    if (size < *needed) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    if (failSecond) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    auto* recs = reinterpret_cast<JOB_INFO_1W*>(buf);
    auto* text = reinterpret_cast<wchar_t*>(buf + jobs.size() * sizeof(JOB_INFO_1W));
    for (size_t i = 0; i < jobs.size(); i++) {
      std::memset(&recs[i], 0, sizeof recs[i]);
      std::memcpy(text, jobs[i].first.c_str(), (jobs[i].first.size() + 1) * sizeof(wchar_t));
      recs[i].pDocument = text;
      recs[i].Position = jobs[i].second;
      text += jobs[i].first.size() + 1;
    }
    *returned = static_cast<DWORD>(jobs.size());
    return TRUE;
  }
};

TEST(ListTwice, AsksForTheSizeThenReadsExactlyThatBuffer) {
  FakeJobs fake;
  fake.jobs = {{L"第三", 3}, {L"first", 1}, {L"second", 2}};
  auto l = ListTwice(std::ref(fake));
  ASSERT_TRUE(l) << l.error().text();
  EXPECT_EQ(fake.calls, 2);
  EXPECT_EQ(fake.sizes, (std::vector<DWORD>{0, fake.Need()}));
  ASSERT_EQ(l->count, 3u);
  auto jobs = ReadJobs(l->records<JOB_INFO_1W>(), l->count);
  EXPECT_EQ(jobs[0].Doc, "第三");
  EXPECT_EQ(jobs[2].Doc, "second");
  EXPECT_EQ(jobs[ChooseCurrentJob(jobs).value()].Doc, "first");
}

TEST(ListTwice, NothingNeededIsAnEmptyListing) {
  FakeJobs fake;
  auto l = ListTwice(std::ref(fake));
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 0u);
  EXPECT_EQ(fake.calls, 1);

  // A listing function that fails outright (Wine's EnumJobsW stub) and
  // reports no size: also empty, no error.
  int calls = 0;
  l = ListTwice([&](BYTE*, DWORD, DWORD* needed, DWORD* returned) {
    calls++;
    return FALSE;
  });
  ASSERT_TRUE(l);
  EXPECT_EQ(l->count, 0u);
  EXPECT_EQ(calls, 1);
}

TEST(ListTwice, FailedSecondCallGivesTheSystemError) {
  FakeJobs fake;
  fake.jobs = {{L"x", 1}};
  fake.failSecond = true;
  auto l = ListTwice(std::ref(fake));
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().code(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(fake.calls, 2);  // no retry
}

TEST(WideName, RefusesNul) {
  EXPECT_EQ(WideName("打印机").value(), L"打印机");
  EXPECT_FALSE(WideName(std::string("a\0b", 3)));
}

TEST(Load, FindsWinspoolInTheSystemDirectory) {
  auto api = Load();
  ASSERT_TRUE(api) << api.error().text();
  EXPECT_NE((*api)->EnumPrintersW, nullptr);
  EXPECT_NE((*api)->DeviceCapabilitiesW, nullptr);
  EXPECT_EQ(*Load(), *api);  // loaded once
}

}  // namespace
}  // namespace rprint::winspool
