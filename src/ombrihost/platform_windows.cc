#include <windows.h>
#include <io.h>
#include <fcntl.h>

#include "base/log.h"
#include "base/text.h"
#include "ombrihost/platform.h"

namespace ombrihost {

// The service mode is not part of this build, so the program never treats
// itself as started by the service control manager.
bool IsWindowsService() { return false; }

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

namespace {

HANDLE interrupt_event = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (interrupt_event) SetEvent(interrupt_event);
      if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) return TRUE;
      // For close, log-off and shut-down Windows ends the process when the
      // handler returns: give the main thread time to stop the runtime.
      Sleep(10000);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

void PrepareInterrupts() {
  interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);  // manual reset keeps early events
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void WaitForInterrupt() {
  if (interrupt_event) WaitForSingleObject(interrupt_event, INFINITE);
}

}  // namespace ombrihost
