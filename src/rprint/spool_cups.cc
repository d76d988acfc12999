#include "rprint/spool.h"

namespace rprint {
namespace {

// Placeholder until the CUPS binding lands: no printers.
class EmptySpooler : public Spooler {
 public:
  base::Result<std::vector<PrinterInfo>> Printers() override { return std::vector<PrinterInfo>{}; }
  base::Result<int64_t> PrintRaw(const std::string& printer, const std::string&,
                                 base::Reader&) override {
    return base::Fail("打开打印机「" + printer + "」失败: 没有这台打印机");
  }
  std::pair<std::string, std::string> CurrentDoc(const std::string&) override { return {}; }
  base::Result<DriverPkg> DriverPackage(const std::string& driver) override {
    if (driver.empty()) return base::Fail("打印机没有驱动名");
    return base::Fail("本机找不到驱动「" + driver + "」");
  }
};

}  // namespace

std::shared_ptr<Spooler> NewSystemSpooler() { return std::make_shared<EmptySpooler>(); }

}  // namespace rprint
