// The Windows print spooler as the binding reaches it: winspool.drv loaded
// from the system directory on first use, a holder for printer handles, the
// two-call listing pattern and the readers of the listed records. The
// readers and the listing helper take plain records and callbacks so that
// tests can feed them made-up data.
#pragma once

#include <windows.h>
#include <winspool.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "rprint/spool.h"
#include "rprint/spool_logic.h"

namespace rprint::winspool {

// The functions the program uses, resolved with GetProcAddress.
struct Api {
  decltype(&::EnumPrintersW) EnumPrintersW;
  decltype(&::GetDefaultPrinterW) GetDefaultPrinterW;
  decltype(&::OpenPrinterW) OpenPrinterW;
  decltype(&::ClosePrinter) ClosePrinter;
  decltype(&::StartDocPrinterW) StartDocPrinterW;
  decltype(&::WritePrinter) WritePrinter;
  decltype(&::EndDocPrinter) EndDocPrinter;
  decltype(&::AbortPrinter) AbortPrinter;
  decltype(&::EnumJobsW) EnumJobsW;
  decltype(&::EnumPrinterDriversW) EnumPrinterDriversW;
  decltype(&::DeviceCapabilitiesW) DeviceCapabilitiesW;
};

// winspool.drv from the system directory (never the search path), loaded
// once for the life of the process. Fails when the library or one of the
// functions is missing; the failure is kept and returned on every call.
base::Result<const Api*> Load();

// Owns a printer handle; closes it with ClosePrinter.
class PrinterHandle {
 public:
  PrinterHandle() = default;
  PrinterHandle(const Api* api, HANDLE h) : api_(api), h_(h) {}
  PrinterHandle(PrinterHandle&& o) noexcept : api_(o.api_), h_(o.h_) { o.h_ = nullptr; }
  PrinterHandle& operator=(PrinterHandle&& o) noexcept;
  PrinterHandle(const PrinterHandle&) = delete;
  PrinterHandle& operator=(const PrinterHandle&) = delete;
  ~PrinterHandle();
  HANDLE get() const { return h_; }

 private:
  const Api* api_ = nullptr;
  HANDLE h_ = nullptr;
};

// A listing buffer and the number of records at its start. The records'
// texts point into the buffer.
struct Listing {
  std::unique_ptr<BYTE[]> buf;
  DWORD count = 0;
  template <class T>
  const T* records() const {
    return reinterpret_cast<const T*>(buf.get());
  }
};

// One call of a listing function: (buffer, its size, bytes needed, records
// returned) -> success.
using ListCall = std::function<BOOL(BYTE* buf, DWORD size, DWORD* needed, DWORD* returned)>;

// The two-call pattern: a first call without a buffer only to learn the size
// (its failure is expected); a need of 0 bytes is an empty listing; else a
// second call with a buffer of exactly that size. A failed second call gives
// the system error (GetLastError), which the caller wraps.
base::Result<Listing> ListTwice(const ListCall& call);

// UTF-16 text of a record as UTF-8; an absent pointer gives "".
std::string FromWide(const wchar_t* s);

// PRINTER_INFO_2W records as listed, Default marked against defaultName.
std::vector<PrinterInfo> ReadPrinters(const PRINTER_INFO_2W* recs, DWORD count,
                                      std::string_view defaultName);
// JOB_INFO_1W records as the job choice sees them.
std::vector<QueueJob> ReadJobs(const JOB_INFO_1W* recs, DWORD count);

// The three fields of a DRIVER_INFO_8W record that the lookup uses.
struct DriverRecord {
  std::string Name;
  std::string Environment;
  std::string InfPath;
};
std::vector<DriverRecord> ReadDrivers(const DRIVER_INFO_8W* recs, DWORD count);

// UTF-16 for a name handed to the spooler; a name holding a NUL character
// cannot be passed and fails.
base::Result<std::wstring> WideName(std::string_view name);

}  // namespace rprint::winspool
