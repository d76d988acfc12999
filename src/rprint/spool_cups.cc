// The contract on CUPS, for Linux and other Unix systems: the same
// operations and messages as on Windows, talking to the scheduler named by
// cupsServer() (CUPS_SERVER, client.conf, the local default) through libcups
// as any client would. Each call makes its own connection and closes it, so
// calls from many threads need no lock.
#include <cups/cups.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/text.h"
#include "rprint/cups_client_cups.h"
#include "rprint/spool.h"
#include "rprint/spool_logic.h"

namespace rprint {
namespace {

constexpr size_t kChunk = 262144;

// The environment a CUPS driver is "built for": this system.
#if defined(__linux__)
#define OMBRI_OS "Linux"
#elif defined(__APPLE__)
#define OMBRI_OS "macOS"
#else
#define OMBRI_OS "Unix"
#endif
#if defined(__x86_64__)
#define OMBRI_ARCH "x86-64"
#elif defined(__aarch64__)
#define OMBRI_ARCH "aarch64"
#elif defined(__i386__)
#define OMBRI_ARCH "x86"
#else
#define OMBRI_ARCH "unknown"
#endif
constexpr const char* kDriverEnv = OMBRI_OS " " OMBRI_ARCH;

using namespace cupsclient;

// Small owners of what libcups hands out.
struct Dests {
  cups_dest_t* d = nullptr;
  int n = 0;
  Dests() = default;
  Dests(const Dests&) = delete;
  Dests& operator=(const Dests&) = delete;
  ~Dests() { cupsFreeDests(n, d); }
};

struct Jobs {
  cups_job_t* j = nullptr;
  int n = 0;
  Jobs() = default;
  Jobs(const Jobs&) = delete;
  Jobs& operator=(const Jobs&) = delete;
  ~Jobs() {
    if (n > 0) cupsFreeJobs(n, j);
  }
};

// Every destination, in CUPS's order; lpoptions instances ("queue/instance")
// are not printers of their own and are skipped. The list ends up empty
// without an error when the scheduler has no queue.
base::Status GetDests(const Conn& c, Dests& out) {
  out.n = cupsGetDests2(c.get(), &out.d);
  if (out.n == 0) {
    ipp_status_t s = cupsLastError();
    if (Failed(s) && s != IPP_STATUS_ERROR_NOT_FOUND) return base::Fail(LastCupsError());
  }
  return {};
}

std::string Option(const cups_dest_t& d, const char* name) {
  const char* v = cupsGetOption(name, d.num_options, d.options);
  return v ? v : "";
}

std::vector<std::string> SplitReasons(const std::string& csv) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at <= csv.size()) {
    size_t end = csv.find(',', at);
    if (end == std::string::npos) end = csv.size();
    std::string r = base::TrimSpace(std::string_view(csv).substr(at, end - at));
    if (!r.empty() && r != "none") out.push_back(std::move(r));
    at = end + 1;
  }
  return out;
}

// queued-job-count of every queue: the jobs not yet completed.
base::Result<std::map<std::string, int64_t>> QueuedJobs(const Conn& c) {
  static const char* const kAttrs[] = {"printer-name", "queued-job-count"};
  ipp_t* req = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
  ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kAttrs);
  Ipp resp(cupsDoRequest(c.get(), req, "/"));
  std::map<std::string, int64_t> counts;
  if (!resp.p || Failed(cupsLastError())) {
    if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return counts;
    return base::Fail(LastCupsError());
  }
  std::string name;
  int64_t jobs = 0;
  for (ipp_attribute_t* a = ippFirstAttribute(resp.p); a; a = ippNextAttribute(resp.p)) {
    const char* an = ippGetName(a);
    if (!an) {  // group separator: one printer ends
      if (!name.empty()) counts[name] = jobs;
      name.clear();
      jobs = 0;
    } else if (!strcmp(an, "printer-name") && ippGetValueTag(a) == IPP_TAG_NAME) {
      name = ippGetString(a, 0, nullptr);
    } else if (!strcmp(an, "queued-job-count") && ippGetValueTag(a) == IPP_TAG_INTEGER) {
      jobs = ippGetInteger(a, 0);
    }
  }
  if (!name.empty()) counts[name] = jobs;
  return counts;
}

base::Error OpenError(const std::string& printer, const base::Error& cause) {
  return base::Error::Wrap("打开打印机「" + printer + "」失败", cause);
}

// Create-Job, sent directly: it is where the scheduler first looks the
// queue up, so "no such printer" is the open error here. (cupsCreateJob
// would first look the name up among all destinations, network ones too.)
base::Result<int> CreateJob(const Conn& c, const std::string& printer, const char* title) {
  QueueUri u;
  if (!MakeQueueUri(printer, u)) return base::Fail(OpenError(printer, base::Error("打印机名无效")));
  ipp_t* req = ippNewRequest(IPP_OP_CREATE_JOB);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, u.uri);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  if (title) ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, title);
  Ipp resp(cupsDoRequest(c.get(), req, u.resource));
  ipp_status_t s = cupsLastError();
  if (s == IPP_STATUS_ERROR_NOT_FOUND) return base::Fail(OpenError(printer, LastCupsError()));
  ipp_attribute_t* id = resp.p ? ippFindAttribute(resp.p, "job-id", IPP_TAG_INTEGER) : nullptr;
  if (Failed(s) || !id) return base::FailWrap("建立打印作业失败", LastCupsError());
  return ippGetInteger(id, 0);
}

// Close-Job: no more documents will come.
ipp_status_t CloseJob(const Conn& c, const std::string& printer, int job) {
  QueueUri u;
  if (!MakeQueueUri(printer, u)) return IPP_STATUS_ERROR_INTERNAL;
  ipp_t* req = ippNewRequest(IPP_OP_CLOSE_JOB);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, u.uri);
  ippAddInteger(req, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  Ipp resp(cupsDoRequest(c.get(), req, u.resource));
  return cupsLastError();
}

class CupsSpooler : public Spooler {
 public:
  base::Result<std::vector<PrinterInfo>> Printers() override {
    auto c = Connect();
    if (!c) return base::FailWrap("读取打印机列表失败", c.error());
    Dests dests;
    if (auto st = GetDests(*c, dests); !st) return base::FailWrap("读取打印机列表失败", st.error());
    auto counts = QueuedJobs(*c);
    if (!counts) return base::FailWrap("读取打印机列表失败", counts.error());

    std::vector<PrinterInfo> out;
    std::string defaultName;
    for (int i = 0; i < dests.n; i++) {
      const cups_dest_t& d = dests.d[i];
      if (d.is_default) defaultName = d.name;
      if (d.instance) continue;
      PrinterInfo p;
      p.Name = d.name;
      p.Driver = Option(d, "printer-make-and-model");
      p.Port = Option(d, "device-uri");
      std::string state = Option(d, "printer-state");
      PrinterStatus st = CupsStatusText(state.empty() ? IPP_PSTATE_IDLE : std::atoi(state.c_str()),
                                        SplitReasons(Option(d, "printer-state-reasons")),
                                        Option(d, "printer-is-accepting-jobs") != "false");
      p.Status = st.Text;
      p.Online = st.Online;
      if (auto it = counts->find(p.Name); it != counts->end()) p.Jobs = it->second;
      out.push_back(std::move(p));
    }
    MarkDefault(out, defaultName);
    return out;
  }

  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                 base::Reader& data) override {
    if (printer.find('\0') != std::string::npos) return base::Fail("名称含有 NUL 字符");
    auto c = Connect();
    if (!c) return base::Fail(OpenError(printer, c.error()));
    // A title holding a NUL is passed as no title, as on Windows.
    std::string name = IppName(doc);
    const char* title = doc.find('\0') == std::string::npos ? name.c_str() : nullptr;
    auto job = CreateJob(*c, printer, title);
    if (!job) return base::Fail(job.error());

    // The document starts with the first bytes: CUPS refuses a document
    // without any, so an empty stream closes the job with none (the
    // scheduler then ends it unprinted) and still returns its id.
    std::vector<char> buf(kChunk);
    bool started = false;
    for (;;) {
      auto n = data.Read(buf.data(), buf.size());
      if (!n) {
        Cancel(*c, printer, *job);
        return base::Fail(n.error());
      }
      if (*n == 0) break;
      if (!started) {
        if (cupsStartDocument(c->get(), printer.c_str(), *job, title, CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE) {
          base::Error e = LastCupsError();
          Cancel(*c, printer, *job);
          return base::FailWrap("建立打印作业失败", e);
        }
        started = true;
      }
      if (cupsWriteRequestData(c->get(), buf.data(), *n) != HTTP_STATUS_CONTINUE) {
        base::Error e = LastCupsError();
        Cancel(*c, printer, *job);
        return base::FailWrap("写入打印机失败", e);
      }
    }
    ipp_status_t end = started ? cupsFinishDocument(c->get(), printer.c_str())
                               : CloseJob(*c, printer, *job);
    if (Failed(end)) return base::FailWrap("结束打印作业失败", LastCupsError());
    return static_cast<int64_t>(*job);
  }

  std::pair<std::string, std::string> CurrentDoc(const std::string& printer) override {
    auto j = CurrentJob(printer);
    return {j.Doc, j.User};
  }

  CurrentJobInfo CurrentJob(const std::string& printer) override {
    if (printer.empty() || printer.find('\0') != std::string::npos) return {};
    auto c = Connect();
    if (!c) return {};
    Jobs jobs;
    jobs.n = cupsGetJobs2(c->get(), &jobs.j, printer.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    if (jobs.n <= 0) return {};
    // The processing job; else the oldest pending one; held or stopped jobs
    // only when nothing is pending.
    std::vector<QueueJob> list;
    for (int i = 0; i < jobs.n; i++) {
      const cups_job_t& j = jobs.j[i];
      uint32_t rank = j.state == IPP_JSTATE_PENDING ? 0 : 0x80000000u;
      list.push_back({j.title ? j.title : "", j.user ? j.user : "",
                      j.state == IPP_JSTATE_PROCESSING, rank + static_cast<uint32_t>(j.id),
                      base::Sprintf("cups-%d-%lld", j.id, static_cast<long long>(j.creation_time))});
    }
    auto pick = ChooseCurrentJob(list);
    if (!pick) return {};
    const QueueJob& q = list[*pick];
    return {q.Doc, q.User, q.Printing ? q.Key : ""};
  }

  // CUPS has no driver packages to hand out: a queue's driver is a PPD (or
  // none, for raw and driverless IPP queues) that the peer cannot install
  // on Windows anyway. A driver is therefore known when some queue uses it
  // (printer-make-and-model, the Driver of Printers) and always counts as
  // inbox, so that the peer uses a driver of its own; there is no folder or
  // INF file, and Env names this platform ("Linux x86-64").
  base::Result<DriverPkg> DriverPackage(const std::string& driver) override {
    if (driver.empty()) return base::Fail("打印机没有驱动名");
    auto c = Connect();
    if (!c) return base::FailWrap("读取驱动列表失败", c.error());
    Dests dests;
    if (auto st = GetDests(*c, dests); !st) return base::FailWrap("读取驱动列表失败", st.error());
    for (int i = 0; i < dests.n; i++) {
      if (base::EqualFold(Option(dests.d[i], "printer-make-and-model"), driver))
        return DriverPkg{driver, "", "", true, kDriverEnv};
    }
    return base::Fail("本机找不到驱动「" + driver + "」");
  }

 private:
  // Drops the half-sent request with its connection and cancels the job on
  // a new one.
  static void Cancel(Conn& c, const std::string& printer, int job) {
    c.Close();
    auto again = Connect();
    if (again) cupsCancelJob2(again->get(), printer.c_str(), job, 0);
  }
};

}  // namespace

std::shared_ptr<Spooler> NewSystemSpooler() { return std::make_shared<CupsSpooler>(); }

}  // namespace rprint
