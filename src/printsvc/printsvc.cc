#include "printsvc/printsvc.h"

#include "rprint/queues.h"
#include "rprint/config.h"
#include "rprint/joblog.h"
#include "rprint/pdf_engine.h"

namespace printsvc {

Spec spec() {
  Spec s{"OmbriRemotePrint",
         "Ombri远程打印",
         "Ombri远程打印（Win7 版）：把本机打印机共享到 ZeroTier 网络",
         "printer",
         "",
         "print-setup-",
         true};
  s.Version = kVersion;
  return s;
}

std::unique_ptr<rprint::Runtime> NewRuntime(const std::string& name, const std::string& version) {
  auto rt = std::make_unique<rprint::Runtime>();
  rt->CfgPath = rprint::ConfigPath();
  rt->Spool = rprint::NewSystemSpooler();
  rt->Log = rprint::NewJobLog(rprint::JobLogPath(), 300);
  rt->PDF = rprint::NewSystemPDFPrinter();
  rt->Name = name;
  rt->Version = version;
  rt->SyncQueues = rprint::SyncForwardQueues;
  return rt;
}

std::string Hostname() {
  std::string h = SystemHostname();
  return h.empty() ? "未知主机" : h;
}

}  // namespace printsvc
