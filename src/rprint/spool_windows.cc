// WinSpooler: the contract on the Windows print spooler (winspool.drv).
// It holds no state; every call opens and closes what it needs.
#include <vector>

#include "base/text.h"
#include "rprint/spool.h"
#include "rprint/winspool_windows.h"

namespace rprint {
namespace {

using winspool::Api;
using winspool::PrinterHandle;

constexpr DWORD kEnumFlags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;  // 6
constexpr size_t kChunk = 262144;
constexpr DWORD kMaxJobs = 64;

std::string DefaultPrinter(const Api& api) {
  DWORD n = 0;
  api.GetDefaultPrinterW(nullptr, &n);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  if (!api.GetDefaultPrinterW(buf.data(), &n)) return "";
  return winspool::FromWide(buf.c_str());
}

base::Result<PrinterHandle> OpenPrinter(const Api& api, const std::string& printer) {
  auto name = winspool::WideName(printer);
  if (!name) return base::Fail(name.error());
  HANDLE h = nullptr;
  if (!api.OpenPrinterW(name->data(), &h, nullptr))
    return base::FailWrap("打开打印机「" + printer + "」失败", base::Error::LastSys());
  return PrinterHandle(&api, h);
}

class WinSpooler : public Spooler {
 public:
  base::Result<std::vector<PrinterInfo>> Printers() override {
    auto api = winspool::Load();
    if (!api) return base::FailWrap("读取打印机列表失败", api.error());
    auto listing = winspool::ListTwice([&](BYTE* buf, DWORD size, DWORD* needed, DWORD* returned) {
      return (*api)->EnumPrintersW(kEnumFlags, nullptr, 2, buf, size, needed, returned);
    });
    if (!listing) return base::FailWrap("读取打印机列表失败", listing.error());
    return winspool::ReadPrinters(listing->records<PRINTER_INFO_2W>(), listing->count,
                                  DefaultPrinter(**api));
  }

  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string& doc,
                                 base::Reader& data) override {
    auto api = winspool::Load();
    if (!api) return base::FailWrap("打开打印机「" + printer + "」失败", api.error());
    const Api& w = **api;
    auto h = OpenPrinter(w, printer);
    if (!h) return base::Fail(h.error());

    auto docName = winspool::WideName(doc);
    wchar_t datatype[] = L"RAW";
    DOC_INFO_1W info{};
    info.pDocName = docName ? docName->data() : nullptr;
    info.pOutputFile = nullptr;
    info.pDatatype = datatype;
    DWORD job = w.StartDocPrinterW(h->get(), 1, reinterpret_cast<BYTE*>(&info));
    if (job == 0) return base::FailWrap("建立打印作业失败", base::Error::LastSys());

    // No page calls: the stream goes into the document as it is.
    std::vector<char> buf(kChunk);
    for (;;) {
      auto n = data.Read(buf.data(), buf.size());
      if (!n) {
        w.AbortPrinter(h->get());
        return base::Fail(n.error());
      }
      if (*n == 0) break;
      for (size_t done = 0; done < *n;) {
        DWORD wrote = 0;
        if (!w.WritePrinter(h->get(), buf.data() + done, static_cast<DWORD>(*n - done), &wrote) ||
            wrote == 0) {
          base::Error e = base::Error::LastSys();
          w.AbortPrinter(h->get());
          return base::FailWrap("写入打印机失败", e);
        }
        done += wrote;
      }
    }
    if (!w.EndDocPrinter(h->get())) return base::FailWrap("结束打印作业失败", base::Error::LastSys());
    return static_cast<int64_t>(job);
  }

  std::pair<std::string, std::string> CurrentDoc(const std::string& printer) override {
    auto j = CurrentJob(printer);
    return {j.Doc, j.User};
  }

  CurrentJobInfo CurrentJob(const std::string& printer) override {
    auto api = winspool::Load();
    if (!api) return {};
    auto h = OpenPrinter(**api, printer);
    if (!h) return {};
    auto listing = winspool::ListTwice([&](BYTE* buf, DWORD size, DWORD* needed, DWORD* returned) {
      return (*api)->EnumJobsW(h->get(), 0, kMaxJobs, 1, buf, size, needed, returned);
    });
    if (!listing || listing->count == 0) return {};
    auto jobs = winspool::ReadJobs(listing->records<JOB_INFO_1W>(), listing->count);
    auto pick = ChooseCurrentJob(jobs);
    if (!pick) return {};
    const QueueJob& q = jobs[*pick];
    return {q.Doc, q.User, q.Printing ? q.Key : ""};
  }

  base::Result<DriverPkg> DriverPackage(const std::string& driver) override {
    if (driver.empty()) return base::Fail("打印机没有驱动名");
    auto api = winspool::Load();
    if (!api) return base::FailWrap("读取驱动列表失败", api.error());
    // No server and no environment: the drivers of this PC's own environment.
    auto listing = winspool::ListTwice([&](BYTE* buf, DWORD size, DWORD* needed, DWORD* returned) {
      return (*api)->EnumPrinterDriversW(nullptr, nullptr, 8, buf, size, needed, returned);
    });
    if (!listing) return base::FailWrap("读取驱动列表失败", listing.error());
    for (const auto& d : winspool::ReadDrivers(listing->records<DRIVER_INFO_8W>(), listing->count)) {
      if (!base::EqualFold(d.Name, driver)) continue;
      InfLocation loc = ClassifyInf(d.InfPath);
      return DriverPkg{driver, loc.Dir, loc.Inf, loc.Inbox, d.Environment};
    }
    return base::Fail("本机找不到驱动「" + driver + "」");
  }
};

}  // namespace

std::shared_ptr<Spooler> NewSystemSpooler() { return std::make_shared<WinSpooler>(); }

}  // namespace rprint
