// A spooler for tests: filled by the test, fails on purpose, counts calls
// and records what it was asked to print.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "rprint/spool.h"

namespace testsupport {

struct PrintedJob {
  std::string printer, doc, data;
  int64_t size = 0;
};

class FakeSpooler : public rprint::Spooler {
 public:
  void SetPrinters(std::vector<rprint::PrinterInfo> list);
  void FailPrinters(const std::string& message);  // "" stops failing
  void SetPrintersDelay(std::chrono::milliseconds d);
  void FailPrint(const std::string& message);
  void SetJobID(int64_t id);
  // Keep at most this many bytes of each printed stream (the size is always counted).
  void KeepBytes(size_t n);
  void SetDriver(const rprint::DriverPkg& pkg);
  void SetCurrentDoc(const std::string& doc, const std::string& user);

  std::vector<PrintedJob> Jobs() const;
  int PrintersCalls() const { return printers_calls_.load(); }
  int CurrentDocCalls() const { return current_doc_calls_.load(); }

  base::Result<std::vector<rprint::PrinterInfo>> Printers() override;
  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                 base::Reader& data) override;
  std::pair<std::string, std::string> CurrentDoc(const std::string& printer) override;
  base::Result<rprint::DriverPkg> DriverPackage(const std::string& driver) override;

 private:
  mutable std::mutex mu_;
  std::vector<rprint::PrinterInfo> printers_;
  std::string printers_error_, print_error_;
  std::chrono::milliseconds delay_{0};
  int64_t job_id_ = 1;
  size_t keep_ = 64 << 20;
  std::vector<PrintedJob> jobs_;
  std::vector<rprint::DriverPkg> drivers_;
  std::string doc_, user_;
  std::atomic<int> printers_calls_{0}, current_doc_calls_{0};
};

}  // namespace testsupport
