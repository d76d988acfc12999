// ombri_testsvc.exe NAME RECORD: a Windows service for tests. Started by
// the service manager under NAME, it appends "start" to the file RECORD and
// reports running; on a stop request it appends "stop" and reports
// stopped. Tests register it under the name of the service they stand in
// for (tests/support/test_service_windows.h).
#include <windows.h>

#include <string>
#include <vector>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"

namespace {

std::wstring name;
std::string record;
SERVICE_STATUS_HANDLE status = nullptr;
HANDLE stopped = nullptr;

void append(const std::string& line) {
  if (auto f = base::File::OpenAppend(record)) {
    std::string l = line + "\n";
    (void)f->Write(l.data(), l.size());
    (void)f->Close();
  }
}

void report(DWORD state) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  SetServiceStatus(status, &s);
}

DWORD WINAPI handler(DWORD control, DWORD, LPVOID, LPVOID) {
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      SetEvent(stopped);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  status = RegisterServiceCtrlHandlerExW(name.c_str(), handler, nullptr);
  if (!status) return;
  append("start");
  report(SERVICE_RUNNING);
  WaitForSingleObject(stopped, INFINITE);
  append("stop");
  report(SERVICE_STOPPED);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  if (args.size() != 3) return 2;
  name = base::Wide(args[1]);
  record = args[2];
  stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SERVICE_TABLE_ENTRYW table[] = {{name.data(), serviceMain}, {nullptr, nullptr}};
  return StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
