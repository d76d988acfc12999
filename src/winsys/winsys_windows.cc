#include <windows.h>

#include <atomic>
#include <mutex>

#include "base/file.h"
#include "base/scoped.h"
#include "base/text.h"
#include "winsys/child.h"
#include "winsys/netsh.h"
#include "winsys/winsys.h"

namespace winsys {
namespace {

class scopedHandle {
 public:
  scopedHandle() = default;
  explicit scopedHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  scopedHandle(const scopedHandle&) = delete;
  scopedHandle& operator=(const scopedHandle&) = delete;
  ~scopedHandle() { reset(); }
  void reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

using scopedService = base::ScopedHandle<SC_HANDLE, &CloseServiceHandle>;

bool isFile(const std::wstring& path) {
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> split(const std::wstring& s, wchar_t sep) {
  std::vector<std::wstring> out;
  size_t start = 0;
  for (;;) {
    size_t end = s.find(sep, start);
    std::wstring part = s.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"')
      part = part.substr(1, part.size() - 2);
    if (!part.empty()) out.push_back(part);
    if (end == std::wstring::npos) return out;
    start = end + 1;
  }
}

// Quotes one argument so that the C runtime's command-line parser gives it
// back unchanged: backslashes are literal except before a quote.
void appendQuoted(std::wstring& cmd, const std::wstring& arg) {
  if (!cmd.empty()) cmd += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') cmd.append(backslashes * 2 + 1, L'\\');
    else cmd.append(backslashes, L'\\');
    backslashes = 0;
    cmd += c;
  }
  cmd.append(backslashes * 2, L'\\');
  cmd += L'"';
}

// Handles that a child may inherit exist only inside this lock, so that a
// child started by another thread at the same moment cannot inherit the
// write end of our pipe and keep it open.
std::mutex inheritMu;

class windowsChild : public hiddenChild {
 public:
  windowsChild(HANDLE process, HANDLE job, HANDLE pipe, HANDLE cancel)
      : process_(process), job_(job), pipe_(pipe), cancel_(cancel) {}

  ~windowsChild() override {
    // A program that finished normally may have started something meant to
    // outlive it; closing the job must not take that down. Only a kill at
    // the time limit ends the whole tree.
    if (job_ && !killed_) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION li{};
      SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &li, sizeof li);
    }
  }

  void collect(std::string& out, std::optional<base::Error>& err) override {
    scopedHandle ev(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    char buf[4096];
    for (bool reading = ev.get() != nullptr; reading;) {
      OVERLAPPED ov{};
      ov.hEvent = ev.get();
      ResetEvent(ev.get());
      DWORD n = 0;
      if (!ReadFile(pipe_.get(), buf, sizeof buf, &n, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) break;  // ERROR_BROKEN_PIPE: all writers gone
        HANDLE hs[2] = {ev.get(), cancel_.get()};
        if (WaitForMultipleObjects(2, hs, FALSE, INFINITE) != WAIT_OBJECT_0) {
          CancelIo(pipe_.get());
          GetOverlappedResult(pipe_.get(), &ov, &n, TRUE);
          break;
        }
        if (!GetOverlappedResult(pipe_.get(), &ov, &n, FALSE)) break;
      }
      out.append(buf, n);
    }

    WaitForSingleObject(process_.get(), INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process_.get(), &code) && code != 0)
      err = base::Error(base::Sprintf("退出码 %lu", static_cast<unsigned long>(code)),
                        base::ErrKind::kExit, static_cast<long>(code));
  }

  void kill() override {
    killed_ = true;
    if (job_) {
      TerminateJobObject(job_.get(), 1);
      waitJobEmpty();
    } else {
      TerminateProcess(process_.get(), 1);
    }
    SetEvent(cancel_.get());
  }

 private:
  // Termination is asynchronous; wait (a little) until no process of the
  // tree is left, so that none runs after RunHidden has returned.
  void waitJobEmpty() {
    for (int i = 0; i < 200; ++i) {
      JOBOBJECT_BASIC_ACCOUNTING_INFORMATION acc{};
      if (!QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &acc,
                                     sizeof acc, nullptr) ||
          acc.ActiveProcesses == 0)
        return;
      Sleep(10);
    }
  }

  scopedHandle process_, job_, pipe_, cancel_;
  std::atomic<bool> killed_{false};
};

}  // namespace

// Finds the program the way a command prompt would, but only on PATH: a
// bare name is never taken from the current folder or our own folder, so
// that "netsh" means the netsh on the search path. A name without an
// extension is tried with each extension of PATHEXT.
std::optional<std::wstring> lookPath(const std::string& program) {
  std::wstring name = base::Wide(program);
  std::wstring pathext = base::Wide(base::Getenv("PATHEXT"));
  std::vector<std::wstring> exts = split(pathext.empty() ? L".COM;.EXE;.BAT;.CMD" : pathext, L';');
  size_t slash = name.find_last_of(L"\\/:");
  bool hasExt = name.find(L'.', slash == std::wstring::npos ? 0 : slash + 1) != std::wstring::npos;
  auto tryAt = [&](const std::wstring& base) -> std::optional<std::wstring> {
    if (hasExt && isFile(base)) return base;
    for (const auto& e : exts)
      if (isFile(base + e)) return base + e;
    return std::nullopt;
  };
  if (slash != std::wstring::npos) return tryAt(name);
  for (const auto& dir : split(base::Wide(base::Getenv("PATH")), L';')) {
    std::wstring d = dir;
    if (d.back() != L'\\' && d.back() != L'/') d += L'\\';
    if (auto found = tryAt(d + name)) return found;
  }
  return std::nullopt;
}

namespace {

// Starts the program found at path with the whole command line as given.
base::Result<std::unique_ptr<hiddenChild>> startLine(const std::string& program,
                                                    const std::wstring& path, std::wstring cmd,
                                                    uint32_t creationFlags) {

  // Our end of the pipe is overlapped, so that reading can be given up
  // when the time limit passes even if some process still holds the
  // other end.
  static std::atomic<unsigned> serial{0};
  std::wstring name = base::Wide(base::Sprintf("\\\\.\\pipe\\ombri-run-%lu-%u-%lu",
                                               static_cast<unsigned long>(GetCurrentProcessId()),
                                               serial.fetch_add(1),
                                               static_cast<unsigned long>(GetTickCount())));
  scopedHandle pipe(CreateNamedPipeW(name.c_str(),
                                     PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                         FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536,
                                     0, nullptr));
  if (!pipe) return base::FailWrap("无法启动 " + program, base::Error::LastSys());
  scopedHandle cancel(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!cancel) return base::FailWrap("无法启动 " + program, base::Error::LastSys());

  // A job with kill-on-close: killing the job at the time limit ends the
  // program and everything it started (a "cmd /c x" leaves x otherwise).
  scopedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION li{};
    li.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &li, sizeof li))
      job.reset();
  }

  PROCESS_INFORMATION pi{};
  {
    std::lock_guard<std::mutex> lock(inheritMu);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    scopedHandle write(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!write) return base::FailWrap("无法启动 " + program, base::Error::LastSys());
    scopedHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inherit, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = nul.get();
    si.hStdOutput = write.get();
    si.hStdError = write.get();
    // Suspended until it is in the job, so that nothing it starts escapes.
    if (!CreateProcessW(path.c_str(), cmd.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | creationFlags, nullptr, nullptr, &si, &pi)) {
      DWORD e = GetLastError();
      base::Error cause = base::Error::Sys(static_cast<long>(e));
      if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
        return base::Fail(base::Error("找不到程序: " + program, base::ErrKind::kNotExist));
      return base::FailWrap("无法启动 " + program, cause);
    }
  }
  // Windows 7 has no nested jobs: when we run inside a job ourselves the
  // assignment fails, and the time limit then kills the program alone.
  if (job && !AssignProcessToJobObject(job.get(), pi.hProcess)) job.reset();
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  return std::unique_ptr<hiddenChild>(
      new windowsChild(pi.hProcess, job.release(), pipe.release(),
                       cancel.release()));
}

}  // namespace

base::Result<std::unique_ptr<hiddenChild>> startHidden(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      uint32_t creationFlags) {
  auto path = lookPath(program);
  if (!path) return base::Fail(base::Error("找不到程序: " + program, base::ErrKind::kNotExist));
  std::wstring cmd;
  appendQuoted(cmd, base::Wide(program));
  for (const auto& a : args) appendQuoted(cmd, base::Wide(a));
  return startLine(program, *path, std::move(cmd), creationFlags);
}

RunResult runBatch(std::chrono::milliseconds limit, const std::string& bat,
                   const std::vector<std::string>& args) {
  auto line = batchCommandLine(bat, args);
  if (!line) return {"", base::Error("命令行含有特殊字符，不能交给 cmd 执行: " + bat)};
  auto cmdPath = lookPath("cmd");
  if (!cmdPath) return {"", base::Error("找不到程序: cmd", base::ErrKind::kNotExist)};
  return waitHidden(limit, "cmd", startLine("cmd", *cmdPath, base::Wide(*line), 0));
}

std::pair<std::string, bool> ServiceStatus(const std::string& name) {
  scopedService scm(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  if (!scm) return {"", false};
  scopedService svc(OpenServiceW(scm.get(), base::Wide(name).c_str(), SERVICE_QUERY_STATUS));
  if (!svc) return {"", false};
  SERVICE_STATUS st{};
  if (!QueryServiceStatus(svc.get(), &st)) return {"", false};
  switch (st.dwCurrentState) {
    case SERVICE_STOPPED: return {"Stopped", true};
    case SERVICE_START_PENDING: return {"StartPending", true};
    case SERVICE_STOP_PENDING: return {"StopPending", true};
    case SERVICE_RUNNING: return {"Running", true};
    default: return {"Unknown", true};
  }
}

void TEST_AssumeSystemd(bool) {}

base::Status EnsureFirewallRule(const std::string& name, int port, const std::string& protocol,
                                const std::string& remoteip) {
  return netshEnsureRule(name, port, protocol, remoteip);
}

void RemoveFirewallRule(const std::string& name) { netshDeleteRule(name); }

}  // namespace winsys
