#include "printsvc/service_windows.h"

#include "base/file.h"
#include "base/log.h"
#include "base/scoped.h"
#include "base/text.h"

namespace printsvc {
namespace {

using scHandle = base::ScopedHandle<SC_HANDLE, &CloseServiceHandle>;

base::Error lastError() { return base::Error::Sys(static_cast<long>(GetLastError())); }

// What the dispatcher's callbacks share with Run. They are plain functions,
// and there is one service per process.
struct serviceContext {
  ExtraTask extra;
  Spec spec;
  std::wstring name;
  SERVICE_STATUS_HANDLE status = nullptr;
  controlQueue requests;
};
serviceContext* current = nullptr;

void setStatus(serviceContext& c, DWORD state, DWORD win32Exit = NO_ERROR, DWORD svcExit = 0) {
  SERVICE_STATUS s{};
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  s.dwWin32ExitCode = win32Exit;
  s.dwServiceSpecificExitCode = svcExit;
  SetServiceStatus(c.status, &s);
}

DWORD WINAPI handler(DWORD control, DWORD, LPVOID, LPVOID ctx) {
  auto& c = *static_cast<serviceContext*>(ctx);
  switch (control) {
    case SERVICE_CONTROL_STOP: c.requests.Push(svcControl::kStop); return NO_ERROR;
    case SERVICE_CONTROL_SHUTDOWN: c.requests.Push(svcControl::kShutdown); return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE: c.requests.Push(svcControl::kInterrogate); return NO_ERROR;
    default: return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

void WINAPI serviceMain(DWORD, LPWSTR*) {
  serviceContext& c = *current;
  c.status = RegisterServiceCtrlHandlerExW(c.name.c_str(), handler, &c);
  if (!c.status) {
    base::Log("服务运行失败: " + lastError().text());
    return;
  }
  executeResult r = Execute(c.spec, c.extra, c.requests, [&](svcState s) {
    switch (s) {
      case svcState::kStartPending: setStatus(c, SERVICE_START_PENDING); break;
      case svcState::kRunning: setStatus(c, SERVICE_RUNNING); break;
      case svcState::kStopPending: setStatus(c, SERVICE_STOP_PENDING); break;
    }
  });
  if (r.svcSpecific) setStatus(c, SERVICE_STOPPED, ERROR_SERVICE_SPECIFIC_ERROR, r.exitCode);
  else setStatus(c, SERVICE_STOPPED, r.exitCode);
}

}  // namespace

failureActions::failureActions(const recoveryPlan& plan) {
  for (auto d : plan.restarts)
    actions_.push_back(SC_ACTION{SC_ACTION_RESTART, static_cast<DWORD>(d.count() * 1000)});
  fa_.dwResetPeriod = static_cast<DWORD>(plan.resetAfter.count());
  fa_.lpRebootMsg = nullptr;
  fa_.lpCommand = nullptr;
  fa_.cActions = static_cast<DWORD>(actions_.size());
  fa_.lpsaActions = actions_.data();
}

base::Status Run(const ExtraTask& extra, const Spec& spec) {
  (void)setupLog();
  static serviceContext c;
  c.extra = extra;
  c.spec = spec;
  c.name = base::Wide(spec.Name);
  current = &c;
  SERVICE_TABLE_ENTRYW table[] = {{c.name.data(), serviceMain}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(table)) return base::Fail(lastError());
  return {};
}

base::Status Install(const Spec& spec) {
  std::string exe = base::ExePath();
  if (exe.empty()) return base::FailWrap("找不到本程序的完整路径", lastError());
  scHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!scm) return base::FailWrap("连接服务管理器失败（需要管理员权限）", lastError());

  std::wstring name = base::Wide(spec.Name);
  scHandle svc(OpenServiceW(scm.get(), name.c_str(), SERVICE_ALL_ACCESS));
  if (!svc) {
    svc.reset(CreateServiceW(scm.get(), name.c_str(), base::Wide(spec.Display).c_str(),
                             SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                             SERVICE_ERROR_IGNORE, base::Wide(serviceCommandLine(exe)).c_str(),
                             nullptr, nullptr, nullptr, L"LocalSystem", nullptr));
    if (!svc) return base::FailWrap("创建服务失败", lastError());
    std::wstring desc = base::Wide(spec.Desc);
    SERVICE_DESCRIPTIONW d{desc.data()};
    (void)ChangeServiceConfig2W(svc.get(), SERVICE_CONFIG_DESCRIPTION, &d);
    failureActions fa(serviceRecovery());
    (void)ChangeServiceConfig2W(svc.get(), SERVICE_CONFIG_FAILURE_ACTIONS, fa.get());
  } else {
    // Point it at this file; everything else the user may have changed
    // (start type, account, recovery) stays.
    DWORD need = 0;
    QueryServiceConfigW(svc.get(), nullptr, 0, &need);
    std::vector<unsigned char> buf(need ? need : 1);
    auto* cfg = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
    if (need && QueryServiceConfigW(svc.get(), cfg, need, &need)) {
      (void)ChangeServiceConfigW(svc.get(), SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                                 base::Wide(repointCommandLine(exe)).c_str(), nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
    }
  }

  SERVICE_STATUS st{};
  if (QueryServiceStatus(svc.get(), &st) && st.dwCurrentState == SERVICE_RUNNING) return {};
  if (!StartServiceW(svc.get(), 0, nullptr)) return base::Fail(lastError());
  return {};
}

base::Status Uninstall(const Spec& spec) {
  scHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  if (!scm) return base::Fail(lastError());
  scHandle svc(OpenServiceW(scm.get(), base::Wide(spec.Name).c_str(),
                            SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
  if (!svc) return base::Fail("服务未安装");

  SERVICE_STATUS st{};
  if (QueryServiceStatus(svc.get(), &st) && st.dwCurrentState != SERVICE_STOPPED &&
      ControlService(svc.get(), SERVICE_CONTROL_STOP, &st)) {
    for (int i = 0; i < 30; ++i) {
      Sleep(300);
      if (QueryServiceStatus(svc.get(), &st) && st.dwCurrentState == SERVICE_STOPPED) break;
    }
  }
  // Deleted even when it has not stopped yet: Windows removes it once its
  // process has ended.
  if (!DeleteService(svc.get())) return base::Fail(lastError());
  return {};
}

std::string State(const Spec& spec) {
  scHandle scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm) return "未知";
  scHandle svc(OpenServiceW(scm.get(), base::Wide(spec.Name).c_str(), SERVICE_QUERY_STATUS));
  if (!svc) return "未安装";
  SERVICE_STATUS st{};
  if (!QueryServiceStatus(svc.get(), &st)) return "未知";
  switch (st.dwCurrentState) {
    case SERVICE_STOPPED: return stateText("Stopped");
    case SERVICE_START_PENDING: return stateText("StartPending");
    case SERVICE_STOP_PENDING: return stateText("StopPending");
    case SERVICE_RUNNING: return stateText("Running");
    default: return "未知";
  }
}

}  // namespace printsvc
