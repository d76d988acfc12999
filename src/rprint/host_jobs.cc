// The print routes of the share host: a gzip body is received into a
// temporary file, checked, handed to the spooler or the PDF engine,
// answered and recorded; the file is deleted on every path.
#include <atomic>
#include <chrono>
#include <random>

#include "base/file.h"
#include "base/gzip.h"
#include "base/netutil.h"
#include "base/text.h"
#include "base/url.h"
#include "rprint/host.h"
#include "rprint/joblog.h"
#include "rprint/pdfopts.h"
#include "rprint/printed.h"

namespace rprint {

namespace {

// Counts what is read through it.
class countReader : public base::Reader {
 public:
  explicit countReader(base::Reader& r) : r_(r) {}
  base::Result<size_t> Read(char* p, size_t n) override {
    auto k = r_.Read(p, n);
    if (k) this->n += static_cast<int64_t>(*k);
    return k;
  }
  int64_t n = 0;

 private:
  base::Reader& r_;
};

std::string PeerHost(const base::HttpRequest& r) {
  std::string host, port;
  if (!base::SplitHostPort(r.RemoteAddr(), host, port)) return r.RemoteAddr();
  return host;
}

// The longest document and sender names kept, in code points. A spooler
// refuses a job whose name runs to tens of kilobytes (CUPS gives up at
// about 32 KB with a misleading text); cut here, the whole name the
// spooler sees, "（来自 …）" included, stays under 255 characters, and the
// job log's line stays short.
constexpr size_t kMaxDocChars = 180;
constexpr size_t kMaxPeerChars = 64;

struct ActiveGuard {
  explicit ActiveGuard(std::atomic<int32_t>& a) : a_(a) { ++a_; }
  ~ActiveGuard() { --a_; }
  std::atomic<int32_t>& a_;
};

}  // namespace

struct incomingJob {
  PrinterInfo p;
  base::File f;
  std::string path;
  std::atomic<int64_t>* spool = nullptr;  // the host's count of spooled bytes
  int64_t held = 0;                       // this job's share of it
  std::string doc;
  std::string peer;
  JobRecord rec;
  std::chrono::steady_clock::time_point start;
  // The sender's identity of this job, claimed in the list of printed jobs
  // until the job is printed (Done) or ends without printing (released).
  std::shared_ptr<PrintedJobs> printed;
  std::string id;

  // The name the spooler shows: the document and who sent it.
  std::string spoolDoc() const { return peer.empty() ? doc : doc + "（来自 " + peer + "）"; }
  void cleanup() {
    (void)f.Close();
    if (!path.empty()) (void)base::RemoveFile(path);
    path.clear();
    if (spool) *spool -= held;
    held = 0;
  }
  ~incomingJob() {
    cleanup();
    if (printed) printed->Release(p.Name, id);
  }
};

namespace {

const char kSpoolFull[] = "共享端暂存空间已满（同时接收的打印数据太多），请稍后再打印";
const char kDiskFull[] = "共享端电脑磁盘空间不足，请清理后再打印";

// Writes a job into its file within the spool folder's budget: the bytes of
// every job held there together, and the free space left on the disk
// (looked at again after every 64 MiB). A write past either fails and
// names the refusal.
class spoolWriter : public base::Writer {
 public:
  spoolWriter(incomingJob& job, std::string dir, int64_t budget, int64_t reserve)
      : job_(job), dir_(std::move(dir)), budget_(budget), reserve_(reserve) {}
  base::Status Write(const char* p, size_t n) override {
    int64_t k = static_cast<int64_t>(n);
    job_.held += k;
    if (job_.spool->fetch_add(k) + k > budget_) return refuse(kSpoolFull);
    if (unchecked_ <= 0) {
      auto free = base::DiskFree(dir_);
      if (free && *free - k < reserve_) return refuse(kDiskFull);
      unchecked_ = 64 << 20;
    }
    unchecked_ -= k;
    return job_.f.Write(p, n);
  }
  const char* refusal = nullptr;  // set when the budget refused a write

 private:
  // The job ends and its file goes: its share is given back at once, so
  // that a job refused at the same moment does not take another with it.
  base::Status refuse(const char* why) {
    *job_.spool -= job_.held;
    job_.held = 0;
    refusal = why;
    return base::Fail(why);
  }

  incomingJob& job_;
  std::string dir_;
  int64_t budget_, reserve_;
  int64_t unchecked_ = 0;
};

}  // namespace

base::Status CopyJobBody(base::Reader& gz, base::Writer& out, int64_t max, int64_t& copied) {
  return base::Copy(out, gz, copied, max + 1);
}

std::unique_ptr<incomingJob> Host::receiveJob(base::HttpRequest& r, base::HttpResponse& w,
                                              const std::string& ext) {
  if (r.Method() != "POST") {
    w.SendEmpty(405);
    return nullptr;
  }
  auto p = sharedPrinter(r, w);
  if (!p) return nullptr;

  auto job = std::make_unique<incomingJob>();
  job->p = *p;
  // A job sent again after its answer was lost: answered as it was the
  // first time, without reading or printing it again.
  if (std::string id = r.RawHeader(kJobIDHeader); ValidJobID(id)) {
    auto store = PrintedJobsAt(PrintedFile.empty() ? base::JoinPath(DataDir(), "printed.log")
                                                   : PrintedFile);
    int64_t first = 0;
    switch (store->Begin(p->Name, id, first)) {
      case PrintedJobs::Claim::kPrinted:
        writeJSON(w, 200, ToJson(PrintResult{true, first, ""}));
        return nullptr;
      case PrintedJobs::Claim::kBusy:
        writeJSON(w, 503, ToJson(PrintResult{false, 0, "这份作业正在共享端打印，稍后自动重试"}));
        return nullptr;
      case PrintedJobs::Claim::kNew:
        job->printed = store;
        job->id = id;
        break;
    }
  }
  base::Query q = base::ParseQuery(r.RawQuery());
  job->doc = base::CutRunes(base::TrimSpace(base::QueryFirst(q, "doc")), kMaxDocChars);
  if (job->doc.empty()) job->doc = "远程打印";
  job->peer = base::CutRunes(base::TrimSpace(base::QueryFirst(q, "from")), kMaxPeerChars);
  if (job->peer.empty()) job->peer = PeerHost(r);
  job->start = std::chrono::steady_clock::now();
  job->rec.Dir = "in";
  job->rec.Printer = p->Name;
  job->rec.Doc = job->doc;
  job->rec.Peer = job->peer;

  std::string dir = TempDir.empty() ? base::JoinPath(DataDir(), "spool") : TempDir;
  if (auto st = base::MkdirAll(dir); !st) {
    finishJob(w, *job, 500, st.error().text(), 0);
    return nullptr;
  }
  static thread_local std::mt19937_64 rng(std::random_device{}() ^
                                          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&rng)));
  for (int attempt = 0;; ++attempt) {
    std::string path = base::JoinPath(dir, "job-" + std::to_string(rng() % 1000000000000ULL) + ext);
    auto f = base::File::CreateExclusive(path);
    if (f) {
      job->f = std::move(*f);
      job->path = path;
      break;
    }
    if (f.error().kind() != base::ErrKind::kExists || attempt >= 100) {
      finishJob(w, *job, 500, f.error().text(), 0);
      return nullptr;
    }
  }

  countReader body(r.Body());
  base::GzipReader gz(body);
  if (auto st = gz.Open(); !st) {
    job->cleanup();
    finishJob(w, *job, 400, "打印数据不完整: " + st.error().text(), 0);
    return nullptr;
  }
  int64_t copied = 0;
  job->spool = &spoolHeld_;
  spoolWriter out(*job, dir, SpoolBudget, DiskReserve);
  if (auto st = CopyJobBody(gz, out, MaxJobBytes, copied); !st) {
    job->cleanup();
    job->rec.Bytes = copied;
    job->rec.Wire = body.n;
    if (out.refusal) finishJob(w, *job, 507, out.refusal, 0);
    else finishJob(w, *job, 400, "打印数据传输中断: " + st.error().text(), 0);
    return nullptr;
  }
  if (copied > MaxJobBytes) {
    job->cleanup();
    finishJob(w, *job, 413, "打印数据超过 4 GB", 0);
    return nullptr;
  }
  job->rec.Bytes = copied;
  job->rec.Wire = body.n;
  if (auto st = job->f.Seek(0); !st) {
    job->cleanup();
    finishJob(w, *job, 500, st.error().text(), 0);
    return nullptr;
  }
  return job;
}

void Host::finishJob(base::HttpResponse& w, incomingJob& job, int status, const std::string& err,
                     int64_t jobID) {
  job.rec.Millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - job.start)
                       .count();
  if (!err.empty()) {
    job.rec.Error = err;
    job.rec.OK = false;
    AddJob(Log.get(), job.rec);
    writeJSON(w, status, ToJson(PrintResult{false, 0, err}));
    return;
  }
  job.rec.OK = true;
  if (job.printed) {
    job.printed->Done(job.p.Name, job.id, jobID);
    job.printed.reset();
  }
  AddJob(Log.get(), job.rec);
  writeJSON(w, 200, ToJson(PrintResult{true, jobID, ""}));
}

void Host::handlePrint(base::HttpRequest& r, base::HttpResponse& w) {
  ActiveGuard busy(active_);
  auto job = receiveJob(r, w, ".prn");
  if (!job) return;
  auto id = Spool->PrintRaw(job->p.Name, job->spoolDoc(), job->f);
  if (!id) finishJob(w, *job, 502, "交给打印机失败: " + id.error().text(), 0);
  else finishJob(w, *job, 200, "", *id);
  job->cleanup();
}

void Host::handlePrintPDF(base::HttpRequest& r, base::HttpResponse& w) {
  if (!PDF) {
    writeJSON(w, 501,
              ToJson(PrintResult{false, 0,
                                 "共享端不支持 PDF 打印，请把接打印机的电脑上的 Ombri远程打印 "
                                 "换成安装版并升级到最新版"}));
    return;
  }
  ActiveGuard busy(active_);
  auto job = receiveJob(r, w, ".pdf");
  if (!job) return;

  std::string head(1024, '\0');
  size_t have = 0;
  while (have < head.size()) {
    auto n = job->f.Read(head.data() + have, head.size() - have);
    if (!n || *n == 0) break;
    have += *n;
  }
  head.resize(have);
  if (head.find("%PDF-") == std::string::npos) {
    finishJob(w, *job, 415, "收到的不是 PDF", 0);
    job->cleanup();
    return;
  }
  base::Query q = base::ParseQuery(r.RawQuery());
  PDFOptions opts = ParsePDFOptions(&q);
  if (!opts.Source.empty()) {
    auto caps = PDF->Caps(job->p.Name);
    opts.Source = ResolveSource(opts.Source, caps ? caps->Sources : std::vector<std::string>{});
  }
  (void)job->f.Close();
  auto st = PDF->PrintPDF(job->p.Name, job->spoolDoc(), job->path, opts);
  if (!st) finishJob(w, *job, 502, "交给打印机失败: " + st.error().text(), 0);
  else finishJob(w, *job, 200, "", 0);
  job->cleanup();
}

bool Host::routeJobs(base::HttpRequest& r, base::HttpResponse& w) {
  const std::string& p = r.Path();
  if (p == "/v1/print") {
    handlePrint(r, w);
    return true;
  }
  if (p == "/v1/print-pdf") {
    handlePrintPDF(r, w);
    return true;
  }
  if (p == "/v1/driver") {
    handleDriver(r, w);
    return true;
  }
  return false;
}

}  // namespace rprint
