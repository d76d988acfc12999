#include "support/fake_spool.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/text.h"

namespace testsupport {

void Fnv1a::Add(const char* p, size_t n) {
  for (size_t i = 0; i < n; i++) {
    h_ ^= static_cast<unsigned char>(p[i]);
    h_ *= 0x100000001b3ull;
  }
}

std::string Fnv1a::Hex() const {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h_));
  return buf;
}

std::string Fnv1aHex(std::string_view data) {
  Fnv1a h;
  h.Add(data.data(), data.size());
  return h.Hex();
}

base::Result<size_t> PatternReader::Read(char* p, size_t n) {
  size_t k = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), left_));
  for (size_t i = 0; i < k; i++) {
    // xorshift64*
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    p[i] = static_cast<char>((state_ * 0x2545F4914F6CDD1Dull) >> 56);
  }
  left_ -= static_cast<int64_t>(k);
  return k;
}

std::string PatternBytes(int64_t size, uint64_t seed) {
  std::string s(static_cast<size_t>(size), '\0');
  PatternReader r(size, seed);
  size_t at = 0;
  while (at < s.size()) at += *r.Read(s.data() + at, s.size() - at);
  return s;
}

base::Result<size_t> FailingReader::Read(char* p, size_t n) {
  if (ok_ == 0) return base::Fail(message_);
  size_t k = std::min(n, ok_);
  std::memset(p, 'x', k);
  ok_ -= k;
  return k;
}

void FakeSpooler::SetPrinters(std::vector<rprint::PrinterInfo> list) {
  std::lock_guard<std::mutex> l(mu_);
  printers_ = std::move(list);
}
void FakeSpooler::FailPrinters(const std::string& message) {
  std::lock_guard<std::mutex> l(mu_);
  printersError_ = message;
}
void FakeSpooler::FailPrint(const std::string& message) {
  std::lock_guard<std::mutex> l(mu_);
  printError_ = message;
}
void FakeSpooler::FailDriverPackage(const std::string& message) {
  std::lock_guard<std::mutex> l(mu_);
  driverError_ = message;
}
void FakeSpooler::SetPrintersDelay(std::chrono::milliseconds d) {
  std::lock_guard<std::mutex> l(mu_);
  delay_ = d;
}
void FakeSpooler::HoldPrinters() {
  std::lock_guard<std::mutex> l(mu_);
  held_ = true;
}
void FakeSpooler::ReleasePrinters() {
  std::lock_guard<std::mutex> l(mu_);
  held_ = false;
  cv_.notify_all();
}
void FakeSpooler::SetJobID(int64_t id) {
  std::lock_guard<std::mutex> l(mu_);
  jobID_ = id;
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

void FakeSpooler::SetCurrentKey(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  key_ = key;
}

std::vector<PrintedJob> FakeSpooler::Jobs() const {
  std::lock_guard<std::mutex> l(mu_);
  return jobs_;
}
int FakeSpooler::PrintersCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return printersCalls_;
}
int FakeSpooler::PrintRawCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return printRawCalls_;
}
int FakeSpooler::CurrentDocCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return currentDocCalls_;
}
int FakeSpooler::DriverPackageCalls() const {
  std::lock_guard<std::mutex> l(mu_);
  return driverCalls_;
}
bool FakeSpooler::WaitPrintersCalls(int n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> l(mu_);
  return cv_.wait_for(l, timeout, [&] { return printersCalls_ >= n; });
}

base::Result<std::vector<rprint::PrinterInfo>> FakeSpooler::Printers() {
  std::chrono::milliseconds delay;
  {
    std::unique_lock<std::mutex> l(mu_);
    printersCalls_++;
    cv_.notify_all();
    cv_.wait(l, [&] { return !held_; });
    delay = delay_;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  std::lock_guard<std::mutex> l(mu_);
  if (!printersError_.empty()) return base::Fail(printersError_);
  return printers_;
}

base::Result<int64_t> FakeSpooler::PrintRaw(const std::string& printer, const std::string& doc,
                                            base::Reader& data) {
  size_t keep;
  {
    std::lock_guard<std::mutex> l(mu_);
    printRawCalls_++;
    if (!printError_.empty()) return base::Fail(printError_);
    keep = keep_;
  }
  PrintedJob job{printer, doc, "", 0, "", 0};
  Fnv1a hash;
  std::vector<char> buf(262144);
  for (;;) {
    auto n = data.Read(buf.data(), buf.size());
    if (!n) return base::Fail(n.error());
    if (*n == 0) break;
    hash.Add(buf.data(), *n);
    job.size += static_cast<int64_t>(*n);
    if (job.data.size() < keep) job.data.append(buf.data(), std::min(*n, keep - job.data.size()));
  }
  job.hash = hash.Hex();
  std::lock_guard<std::mutex> l(mu_);
  job.id = jobID_;
  jobs_.push_back(std::move(job));
  return jobs_.back().id;
}

std::pair<std::string, std::string> FakeSpooler::CurrentDoc(const std::string&) {
  std::lock_guard<std::mutex> l(mu_);
  currentDocCalls_++;
  return {doc_, user_};
}

rprint::CurrentJobInfo FakeSpooler::CurrentJob(const std::string& printer) {
  auto [doc, user] = CurrentDoc(printer);
  std::lock_guard<std::mutex> l(mu_);
  return {doc, user, key_};
}

base::Result<rprint::DriverPkg> FakeSpooler::DriverPackage(const std::string& driver) {
  std::lock_guard<std::mutex> l(mu_);
  driverCalls_++;
  if (driver.empty()) return base::Fail("打印机没有驱动名");
  if (!driverError_.empty()) return base::Fail(driverError_);
  for (const auto& d : drivers_)
    if (base::EqualFold(d.Name, driver)) {
      rprint::DriverPkg p = d;
      p.Name = driver;
      return p;
    }
  return base::Fail("本机找不到驱动「" + driver + "」");
}

}  // namespace testsupport
