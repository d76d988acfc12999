#include "rprint/winspool_windows.h"

#include "base/text.h"

namespace rprint::winspool {
namespace {

struct Loaded {
  Api api{};
  base::Result<const Api*> result = base::Fail("winspool.drv 未加载");
};

template <class F>
bool Resolve(HMODULE lib, const char* name, F& fn, std::string& missing) {
  fn = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
  if (!fn) missing = name;
  return fn != nullptr;
}

Loaded* LoadOnce() {
  auto* l = new Loaded;  // lives as long as the library: for the process
  // The full path from GetSystemDirectoryW: no other folder is searched
  // (LOAD_LIBRARY_SEARCH_SYSTEM32 would need KB2533623 on Windows 7).
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    l->result = base::FailWrap("找不到系统目录", base::Error::LastSys());
    return l;
  }
  std::wstring path = std::wstring(dir, n) + L"\\winspool.drv";
  HMODULE lib = LoadLibraryExW(path.c_str(), nullptr, 0);
  if (!lib) {
    l->result = base::FailWrap("加载 winspool.drv 失败", base::Error::LastSys());
    return l;
  }
  Api& a = l->api;
  std::string missing;
  bool ok = Resolve(lib, "EnumPrintersW", a.EnumPrintersW, missing) &&
            Resolve(lib, "GetDefaultPrinterW", a.GetDefaultPrinterW, missing) &&
            Resolve(lib, "OpenPrinterW", a.OpenPrinterW, missing) &&
            Resolve(lib, "ClosePrinter", a.ClosePrinter, missing) &&
            Resolve(lib, "StartDocPrinterW", a.StartDocPrinterW, missing) &&
            Resolve(lib, "WritePrinter", a.WritePrinter, missing) &&
            Resolve(lib, "EndDocPrinter", a.EndDocPrinter, missing) &&
            Resolve(lib, "AbortPrinter", a.AbortPrinter, missing) &&
            Resolve(lib, "EnumJobsW", a.EnumJobsW, missing) &&
            Resolve(lib, "EnumPrinterDriversW", a.EnumPrinterDriversW, missing) &&
            Resolve(lib, "DeviceCapabilitiesW", a.DeviceCapabilitiesW, missing);
  if (!ok) {
    l->result = base::FailWrap("winspool.drv 缺少 " + missing, base::Error::LastSys());
    FreeLibrary(lib);
    return l;
  }
  l->result = &l->api;
  return l;
}

}  // namespace

base::Result<const Api*> Load() {
  static const Loaded* loaded = LoadOnce();
  return loaded->result;
}

PrinterHandle& PrinterHandle::operator=(PrinterHandle&& o) noexcept {
  if (this != &o) {
    if (h_) api_->ClosePrinter(h_);
    api_ = o.api_;
    h_ = o.h_;
    o.h_ = nullptr;
  }
  return *this;
}

PrinterHandle::~PrinterHandle() {
  if (h_) api_->ClosePrinter(h_);
}

base::Result<Listing> ListTwice(const ListCall& call) {
  DWORD needed = 0, returned = 0;
  call(nullptr, 0, &needed, &returned);
  Listing l;
  if (needed == 0) return l;
  l.buf = std::make_unique<BYTE[]>(needed);
  returned = 0;
  DWORD size = needed;
  if (!call(l.buf.get(), size, &needed, &returned)) return base::Fail(base::Error::LastSys());
  l.count = returned;
  return l;
}

std::string FromWide(const wchar_t* s) { return s ? base::Utf16ToUtf8(std::wstring_view(s)) : ""; }

std::vector<PrinterInfo> ReadPrinters(const PRINTER_INFO_2W* recs, DWORD count,
                                      std::string_view defaultName) {
  std::vector<PrinterInfo> out;
  out.reserve(count);
  for (DWORD i = 0; i < count; i++) {
    const PRINTER_INFO_2W& r = recs[i];
    PrinterInfo p;
    p.Name = FromWide(r.pPrinterName);
    p.Driver = FromWide(r.pDriverName);
    p.Port = FromWide(r.pPortName);
    PrinterStatus st = StatusText(r.Status, r.Attributes);
    p.Status = st.Text;
    p.Online = st.Online;
    p.Jobs = r.cJobs;
    out.push_back(std::move(p));
  }
  MarkDefault(out, defaultName);
  return out;
}

std::vector<QueueJob> ReadJobs(const JOB_INFO_1W* recs, DWORD count) {
  std::vector<QueueJob> out;
  out.reserve(count);
  for (DWORD i = 0; i < count; i++) {
    const JOB_INFO_1W& r = recs[i];
    const SYSTEMTIME& t = r.Submitted;
    out.push_back({FromWide(r.pDocument), FromWide(r.pUserName),
                   (r.Status & JOB_STATUS_PRINTING) != 0, static_cast<uint32_t>(r.Position),
                   base::Sprintf("win-%lu-%04u%02u%02u%02u%02u%02u%03u",
                                 static_cast<unsigned long>(r.JobId), t.wYear, t.wMonth, t.wDay,
                                 t.wHour, t.wMinute, t.wSecond, t.wMilliseconds)});
  }
  return out;
}

std::vector<DriverRecord> ReadDrivers(const DRIVER_INFO_8W* recs, DWORD count) {
  std::vector<DriverRecord> out;
  out.reserve(count);
  for (DWORD i = 0; i < count; i++)
    out.push_back({FromWide(recs[i].pName), FromWide(recs[i].pEnvironment),
                   FromWide(recs[i].pszInfPath)});
  return out;
}

base::Result<std::wstring> WideName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return base::Fail("名称含有 NUL 字符");
  return base::Wide(name);
}

}  // namespace rprint::winspool
