#include <windows.h>

#include "printsvc/zt.h"

namespace printsvc {

// RtlGetVersion tells the truth whatever the program's manifest says
// (GetVersionEx stops at 6.2 for programs not marked for Windows 10). It
// comes from ntdll, which every process has loaded.
bool BelowWin10() {
  using rtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return false;
  auto get = reinterpret_cast<rtlGetVersion>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  if (!get) return false;
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  if (get(&v) != 0) return false;
  return v.dwMajorVersion < 10;
}

}  // namespace printsvc
