#include "printsvc/autoupdate.h"

namespace printsvc {

// The update scripts are cmd scripts for Windows; a copy on another system
// never installs packages itself (it is a portable copy, and the service
// identity allows only installed copies to update).
base::Status startDetachedScript(const std::string& folder, const std::string& script) {
  return base::Fail("这个系统不能运行 Windows 更新脚本 " + script);
}

}  // namespace printsvc
