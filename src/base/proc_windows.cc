#include <windows.h>
#include <shellapi.h>

#include "base/console.h"
#include "base/proc.h"
#include "base/text.h"

namespace base {
namespace {

// A console shows UTF-16 text whatever its code page is, so text for one
// goes through WriteConsoleW and the console's code page is left alone.
Status writeConsole(HANDLE h, std::string_view data) {
  for (const std::u16string& piece : ConsolePieces(data)) {
    const wchar_t* p = reinterpret_cast<const wchar_t*>(piece.data());
    DWORD left = static_cast<DWORD>(piece.size());
    while (left > 0) {
      DWORD put = 0;
      if (!WriteConsoleW(h, p, left, &put, nullptr)) return Fail(Error::LastSys());
      if (put == 0) return Fail("控制台不接受输出");
      p += put;
      left -= put;
    }
  }
  return {};
}

// Pipes and files get the UTF-8 bytes as they are.
Status writeAll(DWORD which, std::string_view data) {
  HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Fail(Error::LastSys());
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) return writeConsole(h, data);
  while (!data.empty()) {
    DWORD want = data.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(data.size()), put = 0;
    if (!WriteFile(h, data.data(), want, &put, nullptr)) return Fail(Error::LastSys());
    data.remove_prefix(put);
  }
  return {};
}

}  // namespace

std::vector<std::string> Args(int argc, char** argv) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w) return {argv, argv + argc};
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Utf16ToUtf8(std::wstring_view(w[i])));
  LocalFree(w);
  return out;
}

Status Setenv(const std::string& name, const std::string& value) {
  if (!SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str()))
    return Fail(Error::LastSys());
  return {};
}

Status Unsetenv(const std::string& name) {
  if (!SetEnvironmentVariableW(Wide(name).c_str(), nullptr) &&
      GetLastError() != ERROR_ENVVAR_NOT_FOUND)
    return Fail(Error::LastSys());
  return {};
}

char PathListSeparator() { return ';'; }

int64_t ProcessId() { return GetCurrentProcessId(); }

bool ProcessAlive(int64_t pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_ACCESS_DENIED;
  bool alive = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  CloseHandle(h);
  return alive;
}

Status WriteStdout(std::string_view data) { return writeAll(STD_OUTPUT_HANDLE, data); }
Status WriteStderr(std::string_view data) { return writeAll(STD_ERROR_HANDLE, data); }

}  // namespace base
