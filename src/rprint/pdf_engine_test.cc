#include "rprint/pdf_engine.h"

#include <gtest/gtest.h>

#include <map>

namespace rprint {
namespace {

TEST(SumatraSettings, PartsInOrderAndTheirConditions) {
  struct Case {
    const char* name;
    PDFOptions in;
    std::string want;
  } cases[] = {
      {"nothing set", {}, ""},
      {"all parts", {3, "two-sided-long-edge", "A4", "Tray 2", "monochrome", "2-4"},
       "2-4,duplexlong,monochrome,paper=a4,bin=Tray 2,3x"},
      {"B5 alone", {0, "", "B5", "", "", ""}, ""},
      {"letter lower-cased", {0, "", "Letter", "", "", ""}, "paper=letter"},
      {"legal", {0, "", "Legal", "", "", ""}, "paper=legal"},
      {"a3", {0, "", "A3", "", "", ""}, "paper=a3"},
      {"a5", {0, "", "A5", "", "", ""}, "paper=a5"},
      {"one-sided", {0, "one-sided", "", "", "", ""}, "simplex"},
      {"short edge and colour", {0, "two-sided-short-edge", "", "", "color", ""},
       "duplexshort,color"},
      {"source with a comma", {0, "", "", "Tray 1, upper", "", ""}, ""},
      {"source with a quote", {0, "", "", "Tray \"1\"", "", ""}, ""},
      {"source with a space", {0, "", "", "Auto Select", "", ""}, "bin=Auto Select"},
      {"one copy", {1, "", "", "", "", ""}, ""},
      {"two copies", {2, "", "", "", "", ""}, "2x"},
      {"pages unchanged", {0, "", "", "", "", "1-3,5"}, "1-3,5"},
  };
  for (const auto& c : cases) EXPECT_EQ(SumatraSettings(c.in), c.want) << c.name;
}

TEST(SafeFileName, ReplacesTrimsCutsAndFillsIn) {
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred += static_cast<char>('a' + i % 26);
  std::string chinese90;
  for (int i = 0; i < 90; i++) chinese90 += "文";
  std::string chinese80;
  for (int i = 0; i < 80; i++) chinese80 += "文";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a/b:c?.pdf", "a_b_c_.pdf"},
      {"\\*\"<>|", "______"},
      {"tab\there\x01", "tab_here_"},
      {std::string("nul\0x", 5), "nul_x"},
      {"   ", "远程打印"},
      {"", "远程打印"},
      {"\u3000 报表.pdf ", "报表.pdf"},
      {" 报表.pdf \t", "报表.pdf _"},  // the tab is replaced before trimming
      {hundred, hundred.substr(0, 80)},
      {chinese90, chinese80},  // code points, not bytes
      {"  " + hundred, hundred.substr(0, 80)},  // trimmed before cutting
  };
  for (const auto& c : cases) EXPECT_EQ(safeFileName(c.in), c.want) << c.in;
}

// A driver made of answers: a value per capability and the items written
// for a buffer.
struct FakeDriver {
  std::map<uint16_t, long> counts = {};
  std::vector<uint16_t> papers = {};
  std::vector<std::u16string> bins = {};  // each padded to a slot
  long secondCall = 1;               // what a call with a buffer reports

  long operator()(uint16_t cap, void* buf) const {
    auto it = counts.find(cap);
    long n = it == counts.end() ? -1 : it->second;
    if (!buf) return n;
    if (cap == kDCPapers) std::copy(papers.begin(), papers.end(), static_cast<uint16_t*>(buf));
    if (cap == kDCBinNames) {
      auto* out = static_cast<char16_t*>(buf);
      for (size_t i = 0; i < bins.size(); i++)
        std::copy(bins[i].begin(), bins[i].end(), out + i * kBinNameChars);
    }
    return secondCall > 0 ? n : secondCall;
  }
};

std::u16string Slot(std::u16string s) {
  s.resize(kBinNameChars, u'\0');
  return s;
}

TEST(ReadDeviceCaps, DriverAnswers) {
  std::u16string full(kBinNameChars, u'X');  // no NUL: all 24 units
  struct Case {
    const char* name;
    FakeDriver drv;
    PrinterCaps want;
  } cases[] = {
      {"nothing answers", {}, {}},
      {"duplex and colour only when 1",
       {.counts = {{kDCDuplex, 1}, {kDCColorDevice, 1}}}, {true, true, {}, {}}},
      {"other values are false", {.counts = {{kDCDuplex, 2}, {kDCColorDevice, 0}}}, {}},
      {"known papers in order, no repeats",
       {.counts = {{kDCPapers, 4}}, .papers = {9, 9, 1, 70}},
       {false, false, {"A4", "Letter"}, {}}},
      {"every known code",
       {.counts = {{kDCPapers, 7}}, .papers = {13, 11, 9, 8, 5, 1, 3}},
       {false, false, {"B5", "A5", "A4", "A3", "Legal", "Letter"}, {}}},
      {"1023 papers are still read", {.counts = {{kDCPapers, 1023}}, .papers = {9}},
       {false, false, {"A4"}, {}}},
      {"1024 papers are too many", {.counts = {{kDCPapers, 1024}}, .papers = {9}}, {}},
      {"a failing paper list",
       {.counts = {{kDCPapers, 2}}, .papers = {9, 1}, .secondCall = -1}, {}},
      {"bins trimmed, blanks dropped",
       {.counts = {{kDCBinNames, 3}}, .bins = {Slot(u"Auto"), Slot(u"   "), Slot(u" Tray 1 ")}},
       {false, false, {}, {"Auto", "Tray 1"}}},
      {"a slot without NUL", {.counts = {{kDCBinNames, 1}}, .bins = {full}},
       {false, false, {}, {std::string(kBinNameChars, 'X')}}},
      {"255 sources are still read", {.counts = {{kDCBinNames, 255}}, .bins = {Slot(u"Auto")}},
       {false, false, {}, {"Auto"}}},
      {"256 sources are too many", {.counts = {{kDCBinNames, 256}}, .bins = {Slot(u"Auto")}}, {}},
      {"a failing bin list",
       {.counts = {{kDCBinNames, 1}}, .bins = {Slot(u"Auto")}, .secondCall = 0}, {}},
  };
  for (const auto& c : cases) {
    FakeDriver drv = c.drv;
    EXPECT_EQ(ReadDeviceCaps(std::ref(drv)), c.want) << c.name;
  }
}

TEST(CupsPDFMapping, MediaNamesAndPageRanges) {
  // Every name submitted reads back as the same knownMedia name (the CUPS
  // tests show the names a real scheduler takes); other texts give none.
  for (auto m : knownMedia) EXPECT_EQ(NormalizeMedia(PWGMedia(m)), m);
  for (const char* other : {"", "a4", "A4 ", "Tabloid"}) EXPECT_EQ(PWGMedia(other), "") << other;

  using R = std::vector<std::pair<int, int>>;
  struct PageCase {
    const char* in;
    R want;
  } pages[] = {
      {"1-3,5", {{1, 3}, {5, 5}}},
      {"", {}},
      {"2-", {{2, 2147483647}}},
      {"-4", {{1, 4}}},
      {"1,,2", {{1, 1}, {2, 2}}},
      {"-", {}},
      {"3-1", {}},
      {"0,0-2", {}},
      {"1-2-3,7", {{7, 7}}},
      {"99999999999", {}},
      // Ranges out of order are sorted, and overlapping ones joined.
      {"5,1", {{1, 1}, {5, 5}}},
      {"1-3,2-4", {{1, 4}}},
      {"3,2,1", {{1, 1}, {2, 2}, {3, 3}}},
      {"7-9,1-2,8,3", {{1, 2}, {3, 3}, {7, 9}}},
      {"2-,1", {{1, 1}, {2, 2147483647}}},
      {"4-,1-2,10-12", {{1, 2}, {4, 2147483647}}},
      {"5,5,5", {{5, 5}}},
  };
  for (const auto& c : pages) EXPECT_EQ(PageRanges(c.in), c.want) << c.in;
}

TEST(CapsCache, KeepsAnAnswerFor300Seconds) {
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  std::map<std::string, int> queries;
  bool answer = true;
  CapsCache cache(
      [&](const std::string& p) -> std::optional<PrinterCaps> {
        queries[p]++;
        if (!answer) return std::nullopt;
        return PrinterCaps{true, false, {"A4"}, {}};
      },
      [&] { return now; });

  auto first = cache.Get("P");
  ASSERT_TRUE(first);
  now += std::chrono::seconds(299);
  EXPECT_EQ(cache.Get("P"), first);  // the same shared record
  EXPECT_EQ(queries["P"], 1);
  EXPECT_TRUE(cache.Get("p"));  // names are exact text
  EXPECT_EQ(queries["p"], 1);

  now += std::chrono::seconds(1);
  auto second = cache.Get("P");
  EXPECT_EQ(queries["P"], 2);
  EXPECT_NE(second, first);
  EXPECT_EQ(*second, *first);

  // Nothing is stored for a failed query, and an old entry stays until a
  // query gives something.
  answer = false;
  EXPECT_FALSE(cache.Get("Q"));
  EXPECT_FALSE(cache.Get("Q"));
  EXPECT_EQ(queries["Q"], 2);
  now += std::chrono::seconds(300);
  EXPECT_FALSE(cache.Get("P"));
  EXPECT_EQ(queries["P"], 3);
  answer = true;
  EXPECT_TRUE(cache.Get("P"));
  EXPECT_EQ(queries["P"], 4);
}

}  // namespace
}  // namespace rprint
