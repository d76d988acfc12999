// ombri_svcinfo.exe: reads and changes a service through the service
// manager's own calls, for the end-to-end scripts (Wine's sc knows no
// "qc" and no "config").
//   show NAME             one JSON object: "installed", and for an
//                         installed service "state" (Running, Stopped,
//                         StartPending, StopPending, Other) and what
//                         QueryServiceConfigW and QueryServiceConfig2W
//                         give: "type", "start", "errorControl",
//                         "command", "account", "display", "description",
//                         "failureActions" (null when none are kept)
//   set NAME command=LINE   a new command line
//   set NAME start=disabled|auto|demand
//   stop NAME             asks it to stop; exit 0 once it has stopped
//   remove NAME           stops and deletes it if it exists
// Exit status 1 with the system's error on standard error when a call fails.
#include <windows.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/proc.h"
#include "base/text.h"

namespace {

int fail(const std::string& what) {
  base::WriteStderr(what + ": " + base::Error::Sys(GetLastError()).text() + "\n");
  return 1;
}

std::string text(const wchar_t* s) { return s ? base::Utf16ToUtf8(std::wstring_view(s)) : ""; }

std::string stateWord(DWORD s) {
  switch (s) {
    case SERVICE_STOPPED: return "Stopped";
    case SERVICE_START_PENDING: return "StartPending";
    case SERVICE_STOP_PENDING: return "StopPending";
    case SERVICE_RUNNING: return "Running";
    default: return "Other";
  }
}

std::vector<unsigned char> config2(SC_HANDLE svc, DWORD level) {
  DWORD need = 0;
  QueryServiceConfig2W(svc, level, nullptr, 0, &need);
  std::vector<unsigned char> buf(need);
  if (!need || !QueryServiceConfig2W(svc, level, buf.data(), need, &need)) buf.clear();
  return buf;
}

int show(SC_HANDLE scm, const std::wstring& name) {
  SC_HANDLE svc = OpenServiceW(scm, name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  if (!svc) {
    base::WriteStdout(base::Json{{"installed", false}}.dump() + "\n");
    return 0;
  }
  base::Json out{{"installed", true}};
  SERVICE_STATUS st{};
  out["state"] = QueryServiceStatus(svc, &st) ? stateWord(st.dwCurrentState) : "";
  DWORD need = 0;
  QueryServiceConfigW(svc, nullptr, 0, &need);
  std::vector<unsigned char> buf(need);
  auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
  if (!need || !QueryServiceConfigW(svc, c, need, &need)) return fail("QueryServiceConfigW");
  out["type"] = c->dwServiceType;
  out["start"] = c->dwStartType;
  out["errorControl"] = c->dwErrorControl;
  out["command"] = text(c->lpBinaryPathName);
  out["account"] = text(c->lpServiceStartName);
  out["display"] = text(c->lpDisplayName);
  auto d = config2(svc, SERVICE_CONFIG_DESCRIPTION);
  out["description"] =
      d.empty() ? "" : text(reinterpret_cast<SERVICE_DESCRIPTIONW*>(d.data())->lpDescription);
  auto f = config2(svc, SERVICE_CONFIG_FAILURE_ACTIONS);
  auto* fa = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(f.data());
  if (f.empty() || fa->cActions == 0) {
    out["failureActions"] = nullptr;
  } else {
    base::Json actions = base::Json::array();
    for (DWORD i = 0; i < fa->cActions; ++i)
      actions.push_back({{"type", fa->lpsaActions[i].Type}, {"delay", fa->lpsaActions[i].Delay}});
    out["failureActions"] = {{"reset", fa->dwResetPeriod}, {"actions", actions}};
  }
  CloseServiceHandle(svc);
  base::WriteStdout(out.dump() + "\n");
  return 0;
}

int set(SC_HANDLE scm, const std::wstring& name, const std::string& what) {
  SC_HANDLE svc = OpenServiceW(scm, name.c_str(), SERVICE_CHANGE_CONFIG);
  if (!svc) return fail("OpenServiceW");
  BOOL ok = FALSE;
  if (what.rfind("command=", 0) == 0) {
    ok = ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE, SERVICE_NO_CHANGE,
                              base::Wide(what.substr(8)).c_str(), nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr);
  } else if (what.rfind("start=", 0) == 0) {
    std::string v = what.substr(6);
    DWORD start = v == "disabled" ? SERVICE_DISABLED : v == "auto" ? SERVICE_AUTO_START : SERVICE_DEMAND_START;
    ok = ChangeServiceConfigW(svc, SERVICE_NO_CHANGE, start, SERVICE_NO_CHANGE, nullptr, nullptr,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
  } else {
    base::WriteStderr("unknown setting " + what + "\n");
    return 2;
  }
  if (!ok) return fail("ChangeServiceConfigW");
  CloseServiceHandle(svc);
  return 0;
}

// Asks it to stop and waits up to 60 s.
bool stop(SC_HANDLE svc) {
  SERVICE_STATUS st{};
  if (!QueryServiceStatus(svc, &st)) return false;
  if (st.dwCurrentState != SERVICE_STOPPED && !ControlService(svc, SERVICE_CONTROL_STOP, &st) &&
      GetLastError() != ERROR_SERVICE_NOT_ACTIVE)
    return false;
  for (int i = 0; i < 600; ++i) {
    if (QueryServiceStatus(svc, &st) && st.dwCurrentState == SERVICE_STOPPED) return true;
    Sleep(100);
  }
  SetLastError(ERROR_SERVICE_REQUEST_TIMEOUT);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  if (args.size() < 3) {
    base::WriteStderr("usage: ombri_svcinfo show|set|stop|remove NAME [setting]\n");
    return 2;
  }
  SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!scm) return fail("OpenSCManagerW");
  std::wstring name = base::Wide(args[2]);
  const std::string& verb = args[1];
  if (verb == "show") return show(scm, name);
  if (verb == "set" && args.size() == 4) return set(scm, name, args[3]);
  SC_HANDLE svc = OpenServiceW(scm, name.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
  if (verb == "remove") {
    if (!svc) return 0;
    (void)stop(svc);
    if (!DeleteService(svc) && GetLastError() != ERROR_SERVICE_MARKED_FOR_DELETE)
      return fail("DeleteService");
    return 0;
  }
  if (verb == "stop") {
    if (!svc) return fail("OpenServiceW");
    return stop(svc) ? 0 : fail("stop");
  }
  base::WriteStderr("unknown verb " + verb + "\n");
  return 2;
}
