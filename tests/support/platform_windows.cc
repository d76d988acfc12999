#include <windows.h>

#include "base/file.h"
#include "base/text.h"
#include "support/platform.h"

namespace testsupport {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool WindowsBuild() { return true; }

std::shared_ptr<void> MakeUnreadable(const std::string& path) {
  if (!base::WriteFile(path, "locked")) return nullptr;
  std::wstring wide = base::Wide(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::shared_ptr<void>(h, [](HANDLE x) { CloseHandle(x); });
}

}  // namespace testsupport
