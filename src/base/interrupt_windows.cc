#include <windows.h>

#include "base/interrupt.h"

namespace base {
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

}  // namespace base
