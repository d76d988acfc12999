#include <windows.h>

#include "base/text.h"
#include "printsvc/autoupdate.h"

namespace printsvc {
namespace {

// cmd.exe from the system folder, never one found on the search path.
std::wstring systemCmd() {
  wchar_t dir[MAX_PATH];
  UINT n = GetSystemDirectoryW(dir, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"cmd.exe";
  return std::wstring(dir, n) + L"\\cmd.exe";
}

BOOL start(const std::wstring& cmd, std::wstring line, const std::wstring& folder, DWORD flags) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  BOOL ok = CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr,
                           folder.c_str(), &si, &pi);
  if (ok) {
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  return ok;
}

}  // namespace

base::Status startDetachedScript(const std::string& folder, const std::string& script) {
  std::wstring cmd = systemCmd();
  // cmd /C drops the first and the last quote of its command when the
  // rest does not look like one quoted program name, so the path is
  // quoted twice: it stays one argument even with blanks and brackets.
  std::wstring line = L"\"" + cmd + L"\" /C \"\"" + base::Wide(script) + L"\"\"";
  std::wstring dir = base::Wide(folder);
  // Breaking away from the service's job keeps the script alive when the
  // service manager ends the service's processes; a job that forbids it
  // makes the first start fail, and the second does without.
  if (start(cmd, line, dir, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB))
    return {};
  if (start(cmd, line, dir, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP)) return {};
  return base::Fail(base::Error::LastSys());
}

}  // namespace printsvc
