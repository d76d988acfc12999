// The SumatraPDF engine: jobs are printed by running SumatraPDF.exe (found
// in the "pdf" folder beside the program) on the received file, and the
// capabilities come from the printer's driver through DeviceCapabilitiesW.
#include <optional>

#include "base/file.h"
#include "base/text.h"
#include "rprint/paths.h"
#include "rprint/pdf_engine.h"
#include "rprint/spool.h"
#include "rprint/winspool_windows.h"
#include "winsys/winsys.h"

namespace rprint {
namespace {

// The uncached capability query. The port is the one the spooler lists
// for the printer (asked directly, not through the printer list cache);
// "" when it is not listed.
std::optional<PrinterCaps> deviceCaps(const std::string& printer) {
  std::string port;
  if (auto list = NewSystemSpooler()->Printers()) {
    for (const auto& p : *list) {
      if (base::EqualFold(p.Name, printer)) {
        port = p.Port;
        break;
      }
    }
  }
  auto name = winspool::WideName(printer);
  if (!name) return std::nullopt;
  std::wstring wport = base::Wide(port);
  auto api = winspool::Load();
  return ReadDeviceCaps([&](uint16_t cap, void* buf) -> long {
    if (!api) return -1;
    return (*api)->DeviceCapabilitiesW(name->c_str(), wport.c_str(), cap,
                                       static_cast<LPWSTR>(buf), nullptr);
  });
}

// Removes a job's folder, with the file in it, on every way out.
class FolderGuard {
 public:
  explicit FolderGuard(std::string dir) : dir_(std::move(dir)) {}
  FolderGuard(const FolderGuard&) = delete;
  FolderGuard& operator=(const FolderGuard&) = delete;
  ~FolderGuard() { (void)base::RemoveAll(dir_); }

 private:
  std::string dir_;
};

class SumatraPrinter : public PDFPrinter {
 public:
  SumatraPrinter(std::string exe, std::chrono::milliseconds limit)
      : exe_(std::move(exe)), limit_(limit), caps_(deviceCaps) {}

  std::shared_ptr<const PrinterCaps> Caps(const std::string& printer) override {
    return caps_.Get(printer);
  }

  base::Status PrintPDF(const std::string& printer, const std::string& doc,
                        const std::string& path, const PDFOptions& opts) override {
    // SumatraPDF names the spooler job after the file, so the file gets the
    // document's name, in a folder of its own beside the received one.
    auto dir = base::MakeTempDir(base::DirName(path), "pdf-");
    if (!dir) return base::Fail(dir.error());
    FolderGuard guard(*dir);
    std::string moved = base::JoinPath(*dir, safeFileName(doc) + ".pdf");
    if (auto st = base::Rename(path, moved); !st) return base::Fail(st.error());

    std::vector<std::string> args = {"-appdata", base::JoinPath(DataDir(), "sumatra"),
                                     "-print-to", printer};
    if (std::string settings = SumatraSettings(opts); !settings.empty()) {
      args.push_back("-print-settings");
      args.push_back(settings);
    }
    args.push_back("-silent");
    args.push_back(moved);

    winsys::RunResult r = winsys::RunHiddenFlags(limit_, exe_, args, winsys::kCreateNoWindow);
    if (!r.error) return {};
    if (r.error->kind() == base::ErrKind::kTimeout) return base::Fail("PDF 打印超时");
    const std::string& why = r.text.empty() ? r.error->text() : r.text;
    return base::Fail(base::Sprintf("PDF 打印失败: %s", why.c_str()));
  }

 private:
  const std::string exe_;
  const std::chrono::milliseconds limit_;
  CapsCache caps_;
};

}  // namespace

std::string FindSumatra() {
  std::string self = base::ExePath();
  if (self.empty()) return "";
  std::string exe = base::JoinPath(base::JoinPath(base::DirName(self), "pdf"), "SumatraPDF.exe");
  return base::Exists(exe) && !base::IsDir(exe) ? exe : "";
}

std::shared_ptr<PDFPrinter> NewPDFPrinterWithLimit(const std::string& exe,
                                                   std::chrono::milliseconds limit) {
  if (exe.empty()) return nullptr;
  return std::make_shared<SumatraPrinter>(exe, limit);
}

std::shared_ptr<PDFPrinter> NewPDFPrinter(const std::string& exe) {
  return NewPDFPrinterWithLimit(exe, kPDFPrintLimit);
}

std::shared_ptr<PDFPrinter> NewSystemPDFPrinter() { return NewPDFPrinter(FindSumatra()); }

}  // namespace rprint
