#include "support/fake_spool.h"

#include <thread>

#include "base/text.h"

namespace testsupport {

void FakeSpooler::SetPrinters(std::vector<rprint::PrinterInfo> list) {
  std::lock_guard<std::mutex> l(mu_);
  printers_ = std::move(list);
}
void FakeSpooler::FailPrinters(const std::string& m) {
  std::lock_guard<std::mutex> l(mu_);
  printers_error_ = m;
}
void FakeSpooler::SetPrintersDelay(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> l(mu_);
  delay_ = d;
}
void FakeSpooler::FailPrint(const std::string& m) {
  std::lock_guard<std::mutex> l(mu_);
  print_error_ = m;
}
void FakeSpooler::SetJobID(int64_t id) {
  std::lock_guard<std::mutex> l(mu_);
  job_id_ = id;
}
void FakeSpooler::KeepBytes(size_t n) {
  std::lock_guard<std::mutex> l(mu_);
  keep_ = n;
}
void FakeSpooler::SetDriver(const rprint::DriverPkg& pkg) {
  std::lock_guard<std::mutex> l(mu_);
  drivers_.push_back(pkg);
}
void FakeSpooler::SetCurrentDoc(const std::string& doc, const std::string& user) {
  std::lock_guard<std::mutex> l(mu_);
  doc_ = doc;
  user_ = user;
}
std::vector<PrintedJob> FakeSpooler::Jobs() const {
  std::lock_guard<std::mutex> l(mu_);
  return jobs_;
}

base::Result<std::vector<rprint::PrinterInfo>> FakeSpooler::Printers() {
  ++printers_calls_;
  std::chrono::milliseconds d;
  {
    std::lock_guard<std::mutex> l(mu_);
    d = delay_;
  }
  if (d.count() > 0) std::this_thread::sleep_for(d);
  std::lock_guard<std::mutex> l(mu_);
  if (!printers_error_.empty()) return base::Fail(printers_error_);
  return printers_;
}

base::Result<int64_t> FakeSpooler::PrintRaw(const std::string& printer, const std::string& doc,
                                            base::Reader& data) {
  PrintedJob job{printer, doc, "", 0};
  size_t keep;
  std::string err;
  int64_t id;
  {
    std::lock_guard<std::mutex> l(mu_);
    keep = keep_;
    err = print_error_;
    id = job_id_;
  }
  if (!err.empty()) return base::Fail(err);
  std::vector<char> buf(262144);
  for (;;) {
    auto n = data.Read(buf.data(), buf.size());
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    job.size += static_cast<int64_t>(*n);
    if (job.data.size() < keep) job.data.append(buf.data(), std::min(*n, keep - job.data.size()));
  }
  std::lock_guard<std::mutex> l(mu_);
  jobs_.push_back(std::move(job));
  return id;
}

std::pair<std::string, std::string> FakeSpooler::CurrentDoc(const std::string&) {
  ++current_doc_calls_;
  std::lock_guard<std::mutex> l(mu_);
  return {doc_, user_};
}

base::Result<rprint::DriverPkg> FakeSpooler::DriverPackage(const std::string& driver) {
  if (driver.empty()) return base::Fail("打印机没有驱动名");
  std::lock_guard<std::mutex> l(mu_);
  for (const auto& d : drivers_)
    if (base::EqualFold(d.Name, driver)) {
      rprint::DriverPkg p = d;
      p.Name = driver;
      return p;
    }
  return base::Fail("本机找不到驱动「" + driver + "」");
}

}  // namespace testsupport
