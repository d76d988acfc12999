// A Spooler for tests: a printer list that the test fills, failures on
// purpose, a slow or blocked Printers, call counters, and a record of every
// stream PrintRaw took (bytes, or for big streams their size and hash). All
// methods are thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/io.h"
#include "rprint/spool.h"

namespace testsupport {

// FNV-1a (64 bit) as 16 hex digits: a cheap fingerprint of a byte stream.
class Fnv1a {
 public:
  void Add(const char* p, size_t n);
  std::string Hex() const;

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};
std::string Fnv1aHex(std::string_view data);

// A deterministic pseudo-random stream of size bytes (the same seed gives
// the same bytes), for big jobs without big strings.
class PatternReader : public base::Reader {
 public:
  PatternReader(int64_t size, uint64_t seed) : left_(size), state_(seed * 2654435761u + 1) {}
  base::Result<size_t> Read(char* p, size_t n) override;

 private:
  int64_t left_;
  uint64_t state_;
};
// The whole stream of PatternReader(size, seed) as a string.
std::string PatternBytes(int64_t size, uint64_t seed);

// A stream that yields ok bytes of 'x' and then fails with message.
class FailingReader : public base::Reader {
 public:
  FailingReader(size_t ok, std::string message) : ok_(ok), message_(std::move(message)) {}
  base::Result<size_t> Read(char* p, size_t n) override;

 private:
  size_t ok_;
  std::string message_;
};

// One stream that PrintRaw took.
struct PrintedJob {
  std::string printer, doc;
  std::string data;  // the first KeepBytes bytes of the stream
  int64_t size = 0;  // its length, always
  std::string hash;  // Fnv1aHex of the whole stream
  int64_t id = 0;    // the job id returned for it
};

class FakeSpooler : public rprint::Spooler {
 public:
  // --- set-up ---
  void SetPrinters(std::vector<rprint::PrinterInfo> list);
  // Printers / PrintRaw / DriverPackage fail with this message from now on;
  // "" makes them work again.
  void FailPrinters(const std::string& message);
  void FailPrint(const std::string& message);
  void FailDriverPackage(const std::string& message);
  // Every Printers call sleeps this long first (holding no lock).
  void SetPrintersDelay(std::chrono::milliseconds d);
  // While held, Printers calls wait (after counting themselves) until
  // ReleasePrinters.
  void HoldPrinters();
  void ReleasePrinters();
  // The job id PrintRaw returns (default 1).
  void SetJobID(int64_t id);
  // Keep at most this many bytes of each stream in PrintedJob::data
  // (default 64 MiB); the size and hash always cover all of it.
  void KeepBytes(size_t n);
  // A driver that DriverPackage finds (name compared ignoring case; the
  // answer carries the name as asked).
  void SetDriver(const rprint::DriverPkg& pkg);
  void SetCurrentDoc(const std::string& doc, const std::string& user);
  // The key CurrentJob gives with the current document ("" at first).
  void SetCurrentKey(const std::string& key);

  // --- what happened ---
  std::vector<PrintedJob> Jobs() const;  // successful PrintRaw calls, in order
  int PrintersCalls() const;
  int PrintRawCalls() const;
  int CurrentDocCalls() const;
  int DriverPackageCalls() const;
  // Waits until at least n Printers calls have begun.
  bool WaitPrintersCalls(int n, std::chrono::milliseconds timeout) const;

  // --- rprint::Spooler ---
  base::Result<std::vector<rprint::PrinterInfo>> Printers() override;
  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                 base::Reader& data) override;
  std::pair<std::string, std::string> CurrentDoc(const std::string& printer) override;
  rprint::CurrentJobInfo CurrentJob(const std::string& printer) override;
  base::Result<rprint::DriverPkg> DriverPackage(const std::string& driver) override;

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::vector<rprint::PrinterInfo> printers_;
  std::string printersError_, printError_, driverError_;
  std::chrono::milliseconds delay_{0};
  bool held_ = false;
  int64_t jobID_ = 1;
  size_t keep_ = 64 << 20;
  std::vector<rprint::DriverPkg> drivers_;
  std::string doc_, user_, key_;
  int printersCalls_ = 0, printRawCalls_ = 0, currentDocCalls_ = 0, driverCalls_ = 0;
  std::vector<PrintedJob> jobs_;
};

}  // namespace testsupport
