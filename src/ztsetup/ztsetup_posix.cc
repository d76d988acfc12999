#include "ztsetup/ztsetup.h"

namespace ztsetup {

// Linux installs ZeroTier from the distribution's packages, which only the
// administrator chooses.
std::string systemMsiexec() { return ""; }

bool CanInstall() { return false; }

std::string ManualInstallAdvice() {
  return "本机还没装 ZeroTier。请先用系统的软件包管理器安装 zerotier-one 软件包，"
         "装好后回到这里填上网络 ID，点「加入网络」。";
}

}  // namespace ztsetup
