#include <windows.h>
#include <io.h>
#include <fcntl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include "base/file.h"
#include "base/json.h"
#include "base/text.h"
#include "ombrihost/platform.h"

namespace ombrihost {
namespace {

// The id of the process that started this one, 0 when unknown.
DWORD parentProcessId() {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  DWORD self = GetCurrentProcessId(), parent = 0;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e)) {
    if (e.th32ProcessID == self) {
      parent = e.th32ParentProcessID;
      break;
    }
  }
  CloseHandle(snap);
  return parent;
}

// The full path of a process's executable, "" when it cannot be read.
std::wstring imagePath(DWORD pid) {
  HANDLE p = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!p) return L"";
  wchar_t buf[MAX_PATH * 2];
  DWORD n = sizeof buf / sizeof buf[0];
  std::wstring path = QueryFullProcessImageNameW(p, 0, buf, &n) ? std::wstring(buf, n) : L"";
  CloseHandle(p);
  return path;
}

}  // namespace

// The service control manager is services.exe in the system folder, and it
// is the parent of every service process it starts. A desktop start has
// explorer, a console or another program as its parent. The parent's full
// path is compared, not just its name, so that a program that merely calls
// itself services.exe is not taken for the service manager; only
// administrators can write to the system folder. Its id cannot have been
// reused by our parent either: services.exe runs from boot to shut-down.
// (The session number, which some programs test as well, is of no use: it
// is 0 for services on Windows but not under Wine.)
bool IsWindowsService() {
  DWORD parent = parentProcessId();
  if (parent == 0) return false;
  std::wstring image = imagePath(parent);
  wchar_t sys[MAX_PATH];
  UINT n = GetSystemDirectoryW(sys, MAX_PATH);
  if (image.empty() || n == 0 || n >= MAX_PATH) return false;
  std::wstring scm = std::wstring(sys, n) + L"\\services.exe";
  return CompareStringOrdinal(image.c_str(), -1, scm.c_str(), -1, TRUE) == CSTR_EQUAL;
}

void AttachParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE h = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  SetStdHandle(STD_OUTPUT_HANDLE, h);
  SetStdHandle(STD_ERROR_HANDLE, h);
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) return;
  // stdout and stderr of the C runtime follow the console from here on.
  // Our own output and the process log go through base::WriteStdout and
  // WriteStderr, which write the console as UTF-16 text: the console's code
  // page, which the parent shares, is left as it was.
  _dup2(fd, 1);
  _dup2(fd, 2);
}

base::Status openBrowser(const std::string& url) {
  auto r = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", base::Wide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (r > 32) return {};
  DWORD e = GetLastError();
  if (e != 0) return base::Fail(base::Error::Sys(static_cast<long>(e)));
  return base::Fail(base::Sprintf("系统打不开网址（代码 %d）", static_cast<int>(r)));
}

namespace {
constexpr char kCaption[] = "Ombri远程打印";
constexpr UINT kErrorBox = MB_OK | MB_ICONERROR;  // 0x10
}  // namespace

void showError(const std::string& text) {
  // Tests only: with OMBRI_TEST_MESSAGE_LOG set, the box is written to that
  // file as one JSON line instead of being shown, since nobody is there to
  // close it.
  std::string testLog = base::Getenv("OMBRI_TEST_MESSAGE_LOG");
  if (!testLog.empty()) {
    std::string line =
        base::Json{{"caption", kCaption}, {"style", kErrorBox}, {"text", text}}.dump() + "\n";
    if (auto f = base::File::OpenAppend(testLog)) (void)f->Write(line.data(), line.size());
    return;
  }
  MessageBoxW(nullptr, base::Wide(text).c_str(), base::Wide(kCaption).c_str(), kErrorBox);
}

std::string adminAdvice() { return "请右键本程序 →「以管理员身份运行」。"; }

}  // namespace ombrihost
