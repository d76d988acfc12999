#include "rprint/spool_logic.h"

#include <gtest/gtest.h>

namespace rprint {
namespace {

// Which row wins when several bits are set. The bit behind each word is
// checked against winspool.h's names in the Windows tests.
TEST(StatusText, WalksTheTableInOrder) {
  struct Case {
    uint32_t status, attributes;
    const char* text;
    bool online;
  } cases[] = {
      {0, 0, "就绪", true},
      {0x400, 0x400, "脱机", false},         // work offline wins over printing
      {0x0, 0x400, "脱机", false},
      {0x80 | 0x1000 | 0x8, 0, "脱机", false},  // offline first
      {0x1000 | 0x8, 0, "不可用", false},
      {0x8 | 0x10 | 0x40, 0, "卡纸", false},   // the paper rows in their order
      {0x10 | 0x40, 0, "缺纸", false},
      {0x40000 | 0x400000, 0, "没有墨粉", false},
      {0x400000 | 0x100000, 0, "机盖打开", false},
      {0x100000 | 0x40, 0, "需要人工处理", false},
      {0x40 | 0x800, 0, "纸张问题", false},
      {0x800 | 0x2, 0, "出纸盒满", false},
      {0x2 | 0x1, 0, "出错", false},         // the error row comes before paused
      {0x1 | 0x20, 0, "已暂停", false},       // offline rows before online ones
      {0x20 | 0x400, 0, "等待手动送纸", true},
      {0x400 | 0x20000, 0, "正在打印", true}, // printing before toner low
      {0x4000 | 0x200, 0, "正在处理", true},
      {0x200 | 0x10000, 0, "忙", true},
      {0x10000 | 0x8000, 0, "预热中", true},
      {0x8000 | 0x2000, 0, "初始化", true},
      {0x2000 | 0x20000, 0, "等待中", true},
      {0x20000 | 0x1000000, 0, "墨粉不足", true},
      {0x1000000, 0, "节能模式", true},
      {0x4 | 0x100 | 0x80000, 0, "就绪", true},  // bits the table does not know
      {0x8 | 0x400, 0x200, "卡纸", false},       // other attributes do not matter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusText(c.status, c.attributes), (PrinterStatus{c.text, c.online}))
        << std::hex << "status 0x" << c.status << " attributes 0x" << c.attributes;
  }
}

TEST(CupsStatusText, ReadsStateReasonsAndAccepting) {
  struct Case {
    int state;
    std::vector<std::string> reasons;
    bool accepting;
    const char* text;
    bool online;
  } cases[] = {
      {3, {}, true, "就绪", true},
      {3, {"none"}, true, "就绪", true},
      {4, {}, true, "正在打印", true},
      {4, {"connecting-to-device"}, true, "正在打印", true},
      {5, {"paused"}, true, "已暂停", false},                 // cupsdisable
      {5, {}, true, "已暂停", false},
      {5, {"paused"}, false, "脱机", false},                  // cupsdisable + cupsreject
      {3, {}, false, "不可用", false},                        // cupsreject only
      {3, {"offline-report"}, true, "脱机", false},
      {4, {"offline-report"}, true, "脱机", false},            // offline wins over printing
      {3, {"shutdown"}, true, "不可用", false},
      {4, {"media-jam-error"}, true, "卡纸", false},
      {4, {"media-empty-error"}, true, "缺纸", false},
      {3, {"media-needed"}, true, "缺纸", false},
      {3, {"toner-empty-error"}, true, "没有墨粉", false},
      {3, {"marker-supply-empty-warning"}, true, "没有墨粉", false},
      {3, {"door-open-report"}, true, "机盖打开", false},
      {3, {"cover-open"}, true, "机盖打开", false},
      {3, {"input-tray-missing-error"}, true, "纸张问题", false},
      {3, {"output-area-full-warning"}, true, "出纸盒满", false},
      {3, {"fuser-over-temp-error"}, true, "出错", false},     // any other -error
      {5, {"paused", "other-error"}, true, "出错", false},     // error before paused
      {4, {"toner-low-report"}, true, "正在打印", true},        // printing before toner low
      {3, {"toner-low-report"}, true, "墨粉不足", true},
      {3, {"marker-supply-low-warning"}, true, "墨粉不足", true},
      {3, {"cups-waiting-for-job-completed", "media-low-report"}, true, "就绪", true},
      {3, {"media-jam-error", "offline-report"}, true, "脱机", false},  // table order, not list order
  };
  for (const auto& c : cases) {
    std::string reasons;
    for (const auto& r : c.reasons) reasons += r + " ";
    EXPECT_EQ(CupsStatusText(c.state, c.reasons, c.accepting), (PrinterStatus{c.text, c.online}))
        << "state " << c.state << " reasons " << reasons << " accepting " << c.accepting;
  }
}

TEST(MarkDefault, MatchesIgnoringCase) {
  std::vector<PrinterInfo> list(3);
  list[0].Name = "Office Laser";
  list[1].Name = "Küchen-Drucker";
  list[2].Name = "PDF";
  MarkDefault(list, "KÜCHEN-DRUCKER");
  EXPECT_FALSE(list[0].Default);
  EXPECT_TRUE(list[1].Default);
  EXPECT_FALSE(list[2].Default);
  MarkDefault(list, "");
  for (const auto& p : list) EXPECT_FALSE(p.Default) << p.Name;
  MarkDefault(list, "gone");
  for (const auto& p : list) EXPECT_FALSE(p.Default) << p.Name;
}

TEST(ChooseCurrentJob, PrintingFirstElseLowestPosition) {
  auto job = [](const char* doc, bool printing, uint32_t pos) {
    return QueueJob{doc, "user", printing, pos};
  };
  struct Case {
    std::vector<QueueJob> jobs;
    std::optional<size_t> want;
  } cases[] = {
      {{}, std::nullopt},
      {{job("a", false, 3), job("b", false, 1), job("c", false, 2)}, 1},
      {{job("a", false, 3), job("b", false, 1), job("c", true, 2)}, 2},
      {{job("a", true, 3), job("b", true, 1)}, 0},               // first printing one
      {{job("a", false, 2), job("b", false, 2), job("c", false, 5)}, 0},  // tie: earlier
      {{job("a", false, 0xFFFFFFFF), job("b", false, 0x80000000)}, 1},    // unsigned
  };
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_EQ(ChooseCurrentJob(cases[i].jobs), cases[i].want) << "case " << i;
}

TEST(CleanWindowsPath, CollapsesLikeWindows) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"C:\\a\\b\\c.inf", "C:\\a\\b\\c.inf"},
      {"C:/a/b/c.inf", "C:\\a\\b\\c.inf"},
      {"C:\\a\\\\b\\.\\c.inf", "C:\\a\\b\\c.inf"},
      {"C:\\a\\x\\..\\b\\c.inf", "C:\\a\\b\\c.inf"},
      {"C:\\..\\a.inf", "C:\\a.inf"},
      {"a\\..\\..\\b.inf", "..\\b.inf"},
      {"\\\\server\\share\\d\\e.inf", "\\\\server\\share\\d\\e.inf"},
      {"//server/share//d/./e.inf", "\\\\server\\share\\d\\e.inf"},
      {"", "."},
      {"C:", "C:"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanWindowsPath(c.in), c.want) << c.in;
}

TEST(ClassifyInf, DriverStoreIsSentEverythingElseIsInbox) {
  const std::string repo = "C:\\Windows\\System32\\DriverStore\\FileRepository\\abc.inf_amd64_1234";
  struct Case {
    std::string path;
    InfLocation want;
  } cases[] = {
      {repo + "\\abc.inf", {repo, "abc.inf", false}},
      {repo + "\\ntprint.inf", {repo, "ntprint.inf", true}},
      {repo + "\\PRNMS009.INF", {repo, "PRNMS009.INF", true}},
      {"C:\\Drivers\\x\\oem.inf", {"C:\\Drivers\\x", "oem.inf", true}},
      {"C:/Windows/System32/DriverStore/FileRepository/abc.inf_amd64_1234/abc.inf",
       {repo, "abc.inf", false}},
      {"c:\\windows\\system32\\driverstore\\filerepository\\x\\Abc.INF",
       {"c:\\windows\\system32\\driverstore\\filerepository\\x", "Abc.INF", false}},
      {repo + "\\sub\\..\\abc.inf", {repo, "abc.inf", false}},
      {"", {"", "", true}},
      {"  \t", {"", "", true}},
      {"oem.inf", {"", "oem.inf", true}},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyInf(c.path), c.want) << c.path;
}

}  // namespace
}  // namespace rprint
