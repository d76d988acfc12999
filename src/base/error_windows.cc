#include <windows.h>

#include "base/error.h"
#include "base/text.h"

namespace base {

std::string SysErrorText(long code) {
  // FormatMessageW, never the A form: on Chinese Windows that gives GBK.
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, static_cast<DWORD>(code), 0,
                           reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string text;
  if (n && buf) {
    text = Utf16ToUtf8(std::wstring_view(buf, n));
    LocalFree(buf);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.'))
    text.pop_back();
  if (text.empty()) text = "Winapi error #" + std::to_string(code);
  return text;
}

long LastSysError() { return static_cast<long>(GetLastError()); }

}  // namespace base
