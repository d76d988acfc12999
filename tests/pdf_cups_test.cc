// The CUPS PDF engine against the private cupsd of the test environment,
// on the stopped queue with the sample generic PostScript PPD, whose jobs
// stay in the queue so that their attributes can be read back.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"
#include "printsvc/printsvc.h"
#include "rprint/cache.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "rprint/paths.h"
#include "rprint/pdf_engine.h"
#include "support/gz.h"
#include "support/http_client.h"
#include "support/tempdir.h"
#include "support/wait.h"

namespace rprint {
namespace {

using namespace std::chrono_literals;

// A small but real two-page PDF, with a correct cross-reference table.
std::string TwoPagePDF() {
  // Objects are numbered from 1 in list order. Both pages share content stream 5 and font 6.
  std::vector<std::string> objs = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842] >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
      "<< /Length 36 >>\nstream\nBT /F1 24 Tf 72 720 Td (Ombri) Tj ET\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> at;
  for (size_t i = 0; i < objs.size(); i++) {
    // Each object's byte offset is recorded before it is written, for the cross-reference table.
    at.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // The table has one entry more than there are objects, because entry 0 is the head of the free
  // list. Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a
  // space, the type letter, a space and a newline.
  pdf += "xref\n0 " + std::to_string(objs.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t a : at) pdf += base::Sprintf("%010zu 00000 n \n", a);
  pdf += "trailer\n<< /Size " + std::to_string(objs.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A job's attributes as text: keywords and names as they are, integers in
// decimal, ranges as "a-b", several values joined with ",".
using JobAttrs = std::map<std::string, std::string>;

// Blocking connection to the default CUPS server with a 30000 ms timeout, encrypted only if the
// server asks for it.
http_t* Connect() {
  return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                      30000, nullptr);
}

std::vector<int> QueueJobs(const std::string& queue) {
  http_t* h = Connect();
  cups_job_t* jobs = nullptr;
  // 0 for myjobs lists every user's jobs. Active jobs include the held and pending ones that a
  // stopped queue keeps.
  int n = cupsGetJobs2(h, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
  std::vector<int> ids;
  for (int i = 0; i < n; i++) ids.push_back(jobs[i].id);
  // The job array is freed only when the call returned some jobs.
  if (n > 0) cupsFreeJobs(n, jobs);
  httpClose(h);
  return ids;
}

// Sends Get-Job-Attributes for the job's URI and keeps only named attributes in the job group,
// formatted as JobAttrs describes. A failed request yields an empty map.
JobAttrs GetJobAttributes(int job) {
  http_t* h = Connect();
  ipp_t* req = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(),
                   "/jobs/%d", job);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ipp_t* resp = cupsDoRequest(h, req, "/");
  JobAttrs out;
  for (ipp_attribute_t* a = resp ? ippFirstAttribute(resp) : nullptr; a; a = ippNextAttribute(resp)) {
    // IPP separators between groups have no name.
    if (!ippGetName(a) || ippGetGroupTag(a) != IPP_TAG_JOB) continue;
    std::string v;
    for (int i = 0; i < ippGetCount(a); i++) {
      if (i) v += ",";
      switch (ippGetValueTag(a)) {
        case IPP_TAG_INTEGER:
        case IPP_TAG_ENUM:
          v += std::to_string(ippGetInteger(a, i));
          break;
        case IPP_TAG_RANGE: {
          int upper = 0;
          // ippGetRange returns the lower bound and writes the upper one through the pointer.
          int lower = ippGetRange(a, i, &upper);
          v += std::to_string(lower) + "-" + std::to_string(upper);
          break;
        }
        default:
          if (const char* s = ippGetString(a, i, nullptr)) v += s;
      }
    }
    out[ippGetName(a)] = v;
  }
  ippDelete(resp);
  httpClose(h);
  return out;
}

void CancelAll(const std::string& queue) {
  http_t* h = Connect();
  // CUPS_JOBID_ALL with purge set cancels every job on the queue and drops their history.
  cupsCancelJob2(h, queue.c_str(), CUPS_JOBID_ALL, 1);
  httpClose(h);
}

std::string Upper(std::string s) {
  // The cast to unsigned char keeps toupper defined for bytes above 127, which stay unchanged
  // outside ASCII in the default locale.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

class CupsPDFTest : public ::testing::Test {
 protected:
  void SetUp() override {
    queue = base::Getenv("OMBRI_QUEUE_PPD");
    // The test is skipped unless OMBRI_CUPS is "1" and a queue is named. TearDown still runs after
    // a skip, which is why it checks queue.
    if (base::Getenv("OMBRI_CUPS") != "1" || queue.empty())
      GTEST_SKIP() << "no CUPS test environment (OMBRI_QUEUE_PPD unset): run through "
                      "scripts/test.sh or source tests/env/up.sh";
    // The queue starts empty so that OnlyJob sees only this test's job.
    CancelAll(queue);
    pdf = NewCupsPDFPrinter();
  }
  void TearDown() override {
    if (!queue.empty()) CancelAll(queue);
  }

  // The one job in the queue and its attributes.
  JobAttrs OnlyJob() {
    auto ids = QueueJobs(queue);
    EXPECT_EQ(ids.size(), 1u);
    // If several jobs are found, the failed expectation reports it and the highest listed is read.
    return ids.empty() ? JobAttrs{} : GetJobAttributes(ids.back());
  }

  std::string queue;
  std::shared_ptr<PDFPrinter> pdf;
  testsupport::TempDir dir;
};

// The runtime as the program builds it takes the CUPS engine, and its share
// host answers capabilities from it.
TEST_F(CupsPDFTest, RuntimeSharesWithTheEngineWhileCupsAnswers) {
  // ProgramData points at the temporary directory so that ConfigPath() and the runtime both use
  // it. Restore puts the old value back even when an ASSERT returns early.
  std::string before = base::Getenv("ProgramData");
  ASSERT_TRUE(base::Setenv("ProgramData", dir.path()));
  struct Restore {
    std::string v;
    ~Restore() {
      if (v.empty()) (void)base::Unsetenv("ProgramData");
      else (void)base::Setenv("ProgramData", v);
    }
  } restore{before};
  int port = testsupport::FreePort();
  ASSERT_TRUE(base::MkdirAll(base::DirName(ConfigPath())));
  ASSERT_TRUE(base::WriteFile(ConfigPath(), "{\"share\":{\"enabled\":true,\"port\":" +
                                                std::to_string(port) + ",\"printers\":[\"" +
                                                queue + "\"]}}"));
  auto rt = printsvc::NewRuntime("PC", "v");
  ASSERT_TRUE(rt->PDF);
  rt->Start();
  // A matching port shows that the runtime read the config written above.
  ASSERT_EQ(rt->HostPort(), port);
  auto info = testsupport::Get(port, "/v1/info");
  EXPECT_NE(info.body.find("\"pdf\":true"), std::string::npos) << info.body;
  auto caps = testsupport::Get(port, "/v1/caps?printer=" + queue);
  ASSERT_EQ(caps.status, 200) << caps.error;
  auto j = base::Json::parse(caps.body);
  EXPECT_EQ(j["duplex"], true) << caps.body;
  EXPECT_EQ(j["color"], true) << caps.body;
  EXPECT_GE(j["sources"].size(), 3u) << caps.body;
  rt->Stop();
}

TEST_F(CupsPDFTest, CapsFromTheQueue) {
  auto c = pdf->Caps(queue);
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->Duplex);
  EXPECT_TRUE(c->Color);
  for (const char* m : {"A4", "Letter"})
    EXPECT_NE(std::find(c->Media.begin(), c->Media.end(), m), c->Media.end()) << m;
  // The PPD's trays "Upper" and "Manual" besides its default.
  EXPECT_GE(c->Sources.size(), 3u) << testing::PrintToString(c->Sources);
  EXPECT_EQ(pdf->Caps(queue), c);  // cached
  EXPECT_FALSE(pdf->Caps("NoSuchQueue"));
}

TEST_F(CupsPDFTest, OptionsBecomeJobAttributes) {
  auto caps = pdf->Caps(queue);
  ASSERT_TRUE(caps && caps->Sources.size() >= 2);
  std::string tray = caps->Sources[1];
  // PDFOptions fields go in the order copies, sides, media, source, color mode and pages. For
  // example, "2-,1" is sorted, and its open end becomes 2147483647, giving "1-1,2-2147483647".
  // Copies 0 and empty strings leave their attribute out.
  struct Case {
    const char* name;
    PDFOptions opts;
    JobAttrs want;  // "" for an attribute that must be absent
  } cases[] = {
      {"nothing set", {}, {{"copies", ""}, {"sides", ""}, {"media", ""}, {"media-source", ""},
                           {"print-color-mode", ""}, {"page-ranges", ""}}},
      {"everything", {2, "two-sided-short-edge", "Letter", tray, "color", "2-,1"},
       {{"copies", "2"}, {"sides", "two-sided-short-edge"}, {"media", "na_letter_8.5x11in"},
        {"media-source", tray}, {"print-color-mode", "color"},
        {"page-ranges", "1-1,2-2147483647"}}},
      {"source in another letter case", {0, "", "B5", Upper(tray), "monochrome", ""},
       {{"media", "jis_b5_182x257mm"}, {"media-source", tray}, {"print-color-mode", "monochrome"}}},
      {"source the queue does not have", {0, "", "", "Tray 9", "", ""}, {{"media-source", ""}}},
      // CUPS refuses ranges out of order or overlapping; they go sorted and joined.
      {"pages out of order", {0, "", "", "", "", "5,1"}, {{"page-ranges", "1-1,5-5"}}},
      {"pages overlapping", {0, "", "", "", "", "1-3,2-4"}, {{"page-ranges", "1-4"}}},
  };
  for (const auto& c : cases) {
    // The file is written again for each case, because PrintPDF removes it.
    std::string file = dir.Join("job.pdf");
    ASSERT_TRUE(base::WriteFile(file, TwoPagePDF()));
    auto st = pdf->PrintPDF(queue, "报表/第一季", file, c.opts);
    ASSERT_TRUE(st) << c.name << ": " << st.error().text();
    EXPECT_FALSE(base::Exists(file)) << c.name;
    JobAttrs got = OnlyJob();
    // "/" in the document name becomes "_", and ".pdf" is appended.
    EXPECT_EQ(got["job-name"], "报表_第一季.pdf") << c.name;
    for (const auto& [k, v] : c.want) {
      if (v.empty()) EXPECT_EQ(got.count(k), 0u) << c.name << ": " << k << "=" << got[k];
      else EXPECT_EQ(got[k], v) << c.name << ": " << k;
    }
    // Cancelling leaves the queue empty for the next case's OnlyJob.
    CancelAll(queue);
  }
}

TEST_F(CupsPDFTest, RefusedJobIsAnErrorAndTheFileGoes) {
  // Both an unknown and an empty queue name are refused, and the file is removed even then.
  for (std::string printer : {"NoSuchQueue", ""}) {
    std::string file = dir.Join("job.pdf");
    ASSERT_TRUE(base::WriteFile(file, TwoPagePDF()));
    auto st = pdf->PrintPDF(printer, "doc", file, PDFOptions{});
    ASSERT_FALSE(st) << printer;
    EXPECT_EQ(st.error().text().rfind("PDF 打印失败: ", 0), 0u) << st.error().text();
    EXPECT_FALSE(base::Exists(file)) << printer;
  }
}

// The whole way: a share host as the runtime builds it, on the CUPS
// spooler behind the printer list cache and the CUPS engine.
TEST_F(CupsPDFTest, PrintPDFRequestBecomesACupsJob) {
  auto host = std::make_shared<Host>();
  // The system spooler sits behind a printer list cache kept for 10 seconds.
  host->Spool = Cached(NewSystemSpooler(), 10s);
  host->Log = NewJobLog(dir.Join("jobs.log"), 300);
  host->TempDir = dir.Join("spool");
  host->PDF = pdf;
  ShareConfig cfg;
  cfg.Enabled = true;
  cfg.Printers = std::vector<std::string>{queue};
  host->SetConfig(cfg);
  ASSERT_TRUE(host->Start(0));

  testsupport::HttpCall info;
  info.target = "/v1/info";
  auto i = testsupport::Http(host->Port(), info);
  EXPECT_NE(i.body.find("\"pdf\":true"), std::string::npos) << i.body;

  auto caps = pdf->Caps(queue);
  ASSERT_TRUE(caps && caps->Sources.size() >= 2);
  testsupport::HttpCall call;
  call.method = "POST";
  call.target = "/v1/print-pdf?printer=" + queue +
                "&doc=report.pdf&copies=3&sides=DuplexLong&media=iso_a4_210x297mm&source=2"
                "&pages=1-2";
  call.body = testsupport::Gzip(TwoPagePDF());
  call.headers = {{"Content-Type", "application/octet-stream"}};
  // The file appears in the spool folder with the head and goes with the job.
  auto spoolFiles = [&] {
    auto entries = base::ReadDir(dir.Join("spool"));
    // -1 means the spool folder cannot be read yet.
    return entries ? static_cast<int>(entries->size()) : -1;
  };
  bool appeared = false;
  // before_body runs once the head is sent and before the body. It waits for the single spool
  // file, showing the file is made on receiving the head.
  call.before_body = [&] { appeared = testsupport::WaitUntil([&] { return spoolFiles() == 1; }); };
  auto a = testsupport::Http(host->Port(), call);
  EXPECT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(appeared);

  JobAttrs got = OnlyJob();
  EXPECT_EQ(got["copies"], "3");
  EXPECT_EQ(got["sides"], "two-sided-long-edge");
  EXPECT_EQ(got["media"], "iso_a4_210x297mm");
  // source=2 selects Sources[1], so the index counts from 1. DuplexLong is sent as
  // two-sided-long-edge.
  EXPECT_EQ(got["media-source"], caps->Sources[1]);
  EXPECT_EQ(got["page-ranges"], "1-2");
  // No color mode was asked for, so the attribute is absent.
  EXPECT_EQ(got.count("print-color-mode"), 0u);
  // The spool file is removed once the job is handed to CUPS.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return spoolFiles() == 0; }));
  host->Stop();
}

}  // namespace
}  // namespace rprint
