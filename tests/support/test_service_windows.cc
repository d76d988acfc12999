#include "support/test_service_windows.h"

#include <windows.h>

#include "base/file.h"
#include "base/text.h"
#include "support/lines.h"
#include "support/wait.h"
#include "winsys/winsys.h"

namespace testsupport {
namespace {

void stopAndDelete(SC_HANDLE scm, const std::wstring& name) {
  SC_HANDLE svc = OpenServiceW(scm, name.c_str(), SERVICE_ALL_ACCESS);
  if (!svc) return;
  SERVICE_STATUS st{};
  if (ControlService(svc, SERVICE_CONTROL_STOP, &st)) {
    WaitUntil([&] {
      return QueryServiceStatus(svc, &st) && st.dwCurrentState == SERVICE_STOPPED;
    });
  }
  DeleteService(svc);
  CloseServiceHandle(svc);
}

}  // namespace

std::unique_ptr<TestService> TestService::Install(const std::string& name,
                                                  const std::string& recordFile) {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return nullptr;
  std::wstring wname = base::Wide(name);
  stopAndDelete(scm, wname);
  std::string exe = base::JoinPath(base::DirName(base::ExePath()), "ombri_testsvc.exe");
  std::wstring cmd = base::Wide("\"" + exe + "\" \"" + name + "\" \"" + recordFile + "\"");
  SC_HANDLE svc = CreateServiceW(scm, wname.c_str(), wname.c_str(), SERVICE_ALL_ACCESS,
                                 SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                 SERVICE_ERROR_IGNORE, cmd.c_str(), nullptr, nullptr, nullptr,
                                 nullptr, nullptr);
  // A deleted service that still runs can linger a moment.
  for (int i = 0; !svc && GetLastError() == ERROR_SERVICE_MARKED_FOR_DELETE && i < 100; ++i) {
    Sleep(50);
    svc = CreateServiceW(scm, wname.c_str(), wname.c_str(), SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                         cmd.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  CloseServiceHandle(scm);
  if (!svc) return nullptr;
  CloseServiceHandle(svc);
  std::unique_ptr<TestService> t(new TestService);
  t->name_ = name;
  t->record_ = recordFile;
  return t;
}

TestService::~TestService() {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return;
  stopAndDelete(scm, base::Wide(name_));
  CloseServiceHandle(scm);
}

std::vector<std::string> TestService::Record() const { return FileLines(record_); }

bool TestService::Start() const {
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (!scm) return false;
  SC_HANDLE svc = OpenServiceW(scm, base::Wide(name_).c_str(), SERVICE_START);
  bool ok = svc && StartServiceW(svc, 0, nullptr);
  if (svc) CloseServiceHandle(svc);
  CloseServiceHandle(scm);
  return ok && WaitUntil([&] { return State() == "Running"; });
}

std::string TestService::State() const { return winsys::ServiceStatus(name_).first; }

}  // namespace testsupport
