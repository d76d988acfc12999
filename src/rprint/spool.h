// The contract with the print spooler. Every other part of the program talks
// to printers only through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/io.h"
#include "base/json.h"

namespace rprint {

struct PrinterInfo {
  std::string Name;    // queue name; the printer's identity everywhere
  std::string Driver;  // driver name (CUPS: make and model)
  std::string Port;    // port name (CUPS: device URI)
  std::string Status;  // short Chinese status text
  bool Online = false;
  int64_t Jobs = 0;
  bool Default = false;

  bool operator==(const PrinterInfo&) const = default;
};
base::Json ToJson(const PrinterInfo& p);

// Where a driver's files lie (see DriverPackage).
struct DriverPkg {
  std::string Name;  // the name exactly as asked
  std::string Dir;   // folder holding the INF file, "" when none is known
  std::string Inf;   // the INF file's name, "" when none
  bool Inbox = false;  // shipped with the system: peers use their own copy
  std::string Env;     // the driver's environment name
};

// The job a queue is working on, as CurrentJob finds it.
struct CurrentJobInfo {
  std::string Doc;
  std::string User;
  // Names this one job for as long as the spooler keeps it (its number and
  // when it was made); "" unless the job is being sent to the printer right
  // now, so that it is never another job of the queue.
  std::string Key;
};

// All operations may be called from any thread.
class Spooler {
 public:
  virtual ~Spooler() = default;
  // Every printer the spooler knows, in its order. The caller owns the list.
  virtual base::Result<std::vector<PrinterInfo>> Printers() = 0;
  // Writes the stream unchanged into the printer's queue as one RAW job and
  // returns the spooler's job identifier.
  virtual base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                         base::Reader& data) = 0;
  // The document the queue is working on now and its user; both empty when
  // there is none or it cannot be found. Never fails.
  virtual std::pair<std::string, std::string> CurrentDoc(const std::string& printer) = 0;
  // CurrentDoc with the job's key. Spoolers that cannot tell jobs apart
  // leave the key empty.
  virtual CurrentJobInfo CurrentJob(const std::string& printer) {
    auto [doc, user] = CurrentDoc(printer);
    return {doc, user, ""};
  }
  virtual base::Result<DriverPkg> DriverPackage(const std::string& driver) = 0;
};

// The platform's real binding (WinSpooler on Windows, CUPS elsewhere).
std::shared_ptr<Spooler> NewSystemSpooler();

}  // namespace rprint
