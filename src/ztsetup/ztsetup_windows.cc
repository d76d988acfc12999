#include <windows.h>

#include "base/text.h"
#include "ztsetup/ztsetup.h"

namespace ztsetup {

// From the system folder only: the service runs as LocalSystem, and a
// folder early on the search path that other users can write to must not
// decide which program installs ZeroTier.
std::string systemMsiexec() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return "";
  return base::Utf16ToUtf8(std::wstring_view(dir, n)) + "\\msiexec.exe";
}

bool CanInstall() { return true; }

std::string ManualInstallAdvice() { return ""; }

}  // namespace ztsetup
