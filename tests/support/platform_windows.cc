#include <windows.h>

#include "support/platform.h"

namespace testsupport {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WindowsBuild() { return true; }

}  // namespace testsupport
