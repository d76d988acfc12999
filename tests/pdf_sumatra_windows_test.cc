// The SumatraPDF engine under Wine: a stand-in SumatraPDF.exe (built from
// tests/helpers/SumatraPDF.cc beside this test) records its command line
// and succeeds, fails or hangs; capabilities come from a real CUPS queue
// with a PPD, through Wine's winspool.
#include <gtest/gtest.h>

#include <chrono>

#include "base/file.h"
#include "base/proc.h"
#include "rprint/paths.h"
#include "rprint/pdf_engine.h"
#include "support/tempdir.h"

namespace rprint {
namespace {

using namespace std::chrono_literals;

std::string StandIn() { return base::JoinPath(base::DirName(base::ExePath()), "SumatraPDF.exe"); }

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

class SumatraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(base::MkdirAll(spool()));
    base::Setenv("OMBRI_SUMATRA_LOG", dir.Join("args.txt"));
    base::Unsetenv("OMBRI_SUMATRA_MODE");
  }
  void TearDown() override {
    base::Unsetenv("OMBRI_SUMATRA_LOG");
    base::Unsetenv("OMBRI_SUMATRA_MODE");
  }
  std::string spool() const { return dir.Join("spool"); }
  // A received file in the spool folder.
  std::string Received() {
    std::string p = base::JoinPath(spool(), "job-1.pdf");
    EXPECT_TRUE(base::WriteFile(p, "%PDF-1.4 test"));
    return p;
  }
  std::vector<std::string> Args() {
    auto t = base::ReadFile(dir.Join("args.txt"));
    return t ? Lines(*t) : std::vector<std::string>{};
  }
  std::vector<base::DirEntry> SpoolEntries() {
    return base::ReadDir(spool()).value_or(std::vector<base::DirEntry>{});
  }

  testsupport::TempDir dir;
};

// The command line for each kind of job. The received file is moved under
// the document's name into a "pdf-" folder beside it, is there while the
// program runs (the stand-in records its size), and is gone afterwards
// with its folder.
TEST_F(SumatraTest, CommandLineNamesAndSettings) {
  std::string longName(100, 'x');
  struct Case {
    const char* name;
    std::string printer, doc;
    PDFOptions opts;
    std::vector<std::string> settings;  // the arguments between printer and -silent
    std::string file;
  } cases[] = {
      {"full job", "Office Laser", "季度 报表:v2",
       {3, "two-sided-long-edge", "A4", "Tray 2", "monochrome", "1-2"},
       {"-print-settings", "1-2,duplexlong,monochrome,paper=a4,bin=Tray 2,3x"},
       "季度 报表_v2.pdf"},
      {"no settings", "P", "a/b:c?", {}, {}, "a_b_c_.pdf"},
      {"blank name", "P", "   ", {0, "", "B5", "", "", ""}, {}, "远程打印.pdf"},
      {"long name", "P", longName, {2, "", "", "", "", ""}, {"-print-settings", "2x"},
       std::string(80, 'x') + ".pdf"},
  };
  auto pdf = NewPDFPrinter(StandIn());
  ASSERT_TRUE(pdf);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    (void)base::RemoveFile(dir.Join("args.txt"));
    auto st = pdf->PrintPDF(c.printer, c.doc, Received(), c.opts);
    ASSERT_TRUE(st) << st.error().text();
    auto args = Args();
    std::vector<std::string> want = {"-appdata", base::JoinPath(DataDir(), "sumatra"),
                                     "-print-to", c.printer};
    want.insert(want.end(), c.settings.begin(), c.settings.end());
    want.push_back("-silent");
    ASSERT_EQ(args.size(), want.size() + 2);
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + want.size()), want);
    std::string moved = args[want.size()];
    EXPECT_EQ(base::BaseName(moved), c.file);
    EXPECT_EQ(base::BaseName(base::DirName(moved)).rfind("pdf-", 0), 0u) << moved;
    EXPECT_EQ(base::DirName(base::DirName(moved)), spool());
    EXPECT_EQ(args.back(), "size=13");
    EXPECT_TRUE(SpoolEntries().empty());
  }
}

TEST_F(SumatraTest, FailuresAreReportedAndCleanedUp) {
  struct Case {
    const char* name;
    std::string exe, mode;
    std::string want;  // the error text, or its start when prefix
    bool prefix;
  } cases[] = {
      {"program fails", StandIn(), "fail:  打印机未就绪\r\n", "PDF 打印失败: 打印机未就绪", false},
      {"fails silently", StandIn(), "fail:", "PDF 打印失败: 退出码 1", false},
      {"program hangs", StandIn(), "hang", "PDF 打印超时", false},
      {"program missing", dir.Join("none.exe"), "", "PDF 打印失败: ", true},
  };
  for (const auto& c : cases) {
    base::Setenv("OMBRI_SUMATRA_MODE", c.mode);
    // For the program that hangs a short limit stands for the 600 s one;
    // the others run with the real limit, however slow the machine.
    auto pdf = c.mode == "hang" ? NewPDFPrinterWithLimit(c.exe, 3s) : NewPDFPrinter(c.exe);
    auto st = pdf->PrintPDF("P", "doc", Received(), PDFOptions{});
    ASSERT_FALSE(st) << c.name;
    if (c.prefix) {
      EXPECT_EQ(st.error().text().rfind(c.want, 0), 0u) << c.name << ": " << st.error().text();
      EXPECT_GT(st.error().text().size(), c.want.size()) << c.name;
    } else {
      EXPECT_EQ(st.error().text(), c.want) << c.name;
    }
    // Neither the folder nor the received file is left.
    EXPECT_TRUE(SpoolEntries().empty()) << c.name;
  }
}

TEST_F(SumatraTest, MissingFolderOrFileIsTheSystemError) {
  auto pdf = NewPDFPrinter(StandIn());
  auto st = pdf->PrintPDF("P", "doc", dir.Join("no-such-folder\\job.pdf"), PDFOptions{});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().text().find("PDF"), std::string::npos) << st.error().text();

  st = pdf->PrintPDF("P", "doc", base::JoinPath(spool(), "gone.pdf"), PDFOptions{});
  ASSERT_FALSE(st);
  EXPECT_TRUE(SpoolEntries().empty());  // the folder made for it is gone
  EXPECT_TRUE(Args().empty());          // the program never ran
}

TEST(FindSumatra, LooksInThePdfFolderBesideTheProgram) {
  EXPECT_EQ(NewPDFPrinter(""), nullptr);
  std::string pdfDir = base::JoinPath(base::DirName(base::ExePath()), "pdf");
  std::string exe = base::JoinPath(pdfDir, "SumatraPDF.exe");
  ASSERT_FALSE(base::Exists(pdfDir)) << "left over from an earlier run: " << pdfDir;
  EXPECT_EQ(FindSumatra(), "");

  ASSERT_TRUE(base::MkdirAll(exe));  // a folder of that name does not count
  EXPECT_EQ(FindSumatra(), "");
  ASSERT_TRUE(base::RemoveAll(exe));

  auto data = base::ReadFile(StandIn());
  ASSERT_TRUE(data);
  ASSERT_TRUE(base::WriteFile(exe, *data));
  EXPECT_EQ(FindSumatra(), exe);
  EXPECT_TRUE(NewSystemPDFPrinter());
  (void)base::RemoveAll(pdfDir);
}

// Wine answers DeviceCapabilitiesW from the queue's PPD (CUPS's sample
// generic PostScript printer): duplex, colour, its papers and its trays,
// where Wine adds a tray of its own.
TEST(SumatraCaps, FromTheDriverOfACupsQueue) {
  std::string queue = base::Getenv("OMBRI_QUEUE_PPD");
  if (base::Getenv("OMBRI_CUPS") != "1" || queue.empty())
    GTEST_SKIP() << "no CUPS test environment (OMBRI_QUEUE_PPD unset)";
  auto pdf = NewPDFPrinter(StandIn());
  auto c = pdf->Caps(queue);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Duplex);
  EXPECT_TRUE(c->Color);
  EXPECT_EQ(c->Media, (std::vector<std::string>{"Letter", "Legal", "A3", "A4", "A5", "B5"}));
  for (const char* tray : {"Cassette", "Manual Feed"})
    EXPECT_NE(std::find(c->Sources.begin(), c->Sources.end(), tray), c->Sources.end())
        << tray << " not in " << testing::PrintToString(c->Sources);
  EXPECT_EQ(pdf->Caps(queue), c);  // cached

  // A printer the driver does not know still gives a record.
  auto none = pdf->Caps("没有这台打印机");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, PrinterCaps{});
}

}  // namespace
}  // namespace rprint
