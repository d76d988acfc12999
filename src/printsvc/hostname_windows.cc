#include <windows.h>

#include "base/text.h"
#include "printsvc/printsvc.h"

namespace printsvc {

std::string SystemHostname() {
  wchar_t buf[256];
  DWORD n = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, buf, &n) || n == 0) {
    n = 256;
    if (!GetComputerNameW(buf, &n)) return "";
  }
  return base::Utf16ToUtf8(std::wstring_view(buf, n));
}

}  // namespace printsvc
