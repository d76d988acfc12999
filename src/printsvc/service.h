// The program as a service: the service body, the service log, and
// installing, removing and asking after the service. Windows runs it under
// the service control manager; Linux under systemd, as the unit
// "<Name>.service".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/stop.h"
#include "printsvc/printsvc.h"
#include "rprint/runtime.h"

namespace printsvc {

// A task that the service runs beside the runtime (the settings server): it
// gets the service's runtime and stop signal and returns once the signal
// has fired.
using ExtraTask = std::function<void(rprint::Runtime& rt, base::StopSignal& stop)>;

// Points the log at the service log, then runs the service until it is
// stopped: under the service control manager on Windows (an error when the
// process was not started by it, or the dispatcher fails), until SIGTERM,
// SIGINT or SIGHUP elsewhere. extra may be empty.
base::Status Run(const ExtraTask& extra, const Spec& spec);

// Installs the service for the running executable, or points the existing
// one at it, and starts it unless it runs already. A running service is
// not restarted: a new command line applies from its next start.
// Windows: "连接服务管理器失败（需要管理员权限）: …", "创建服务失败: …" or
// the start's system error. Linux: fails without systemd, without rights
// to write the unit, or when systemctl fails.
base::Status Install(const Spec& spec);
// Stops the service (waiting about 9 s at most on Windows) and removes it;
// "服务未安装" when there is none.
base::Status Uninstall(const Spec& spec);
// "运行中", "已停止", "正在启动", "正在停止", "未安装" or "未知".
std::string State(const Spec& spec);

// The Chinese word for a winsys::ServiceStatus word; "未知" for anything
// else.
std::string stateText(const std::string& word);

// service.log in the data folder: a log larger than this at service start
// becomes service.log.1.
inline constexpr int64_t kServiceLogLimit = 5242880;
// Creates the data folder, rotates the log and sends the process log to
// the end of service.log. When the file cannot be opened the log stays
// where it was and the error is returned.
base::Status setupLog();
base::Status setupLogIn(const std::string& dir);

// The service's command line for its executable: the path, in double
// quotes when it holds a blank, then " -service". An existing service is
// re-pointed with the path always in quotes (repointCommandLine).
std::string serviceCommandLine(const std::string& exe);
std::string repointCommandLine(const std::string& exe);

// What the service manager does when the process ends without reporting
// that it stopped: restart after each delay in turn (the last one repeats
// for later failures), counting failures afresh after resetAfter without
// one.
struct recoveryPlan {
  std::chrono::seconds resetAfter;
  std::vector<std::chrono::seconds> restarts;
};
recoveryPlan serviceRecovery();

// Control requests as the service body takes them.
enum class svcControl { kStop, kShutdown, kInterrogate, kOther };
// States the service body reports.
enum class svcState { kStartPending, kRunning, kStopPending };

// Control requests in the order they came: the platform's handler pushes,
// the service body pops. Safe from any thread.
class controlQueue {
 public:
  void Push(svcControl c);
  // Ends the stream: Pop returns nothing once the queue is empty.
  void Close();
  // Waits for the next request; nothing when the stream has ended.
  std::optional<svcControl> Pop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<svcControl> q_;  // guarded by mu_
  bool closed_ = false;       // guarded by mu_
};

// What Execute starts. Tests replace them; the service uses the defaults:
// NewRuntime on this machine and autoUpdateLoop.
struct serviceParts {
  std::function<std::shared_ptr<rprint::Runtime>(const Spec&)> newRuntime;
  std::function<void(rprint::Runtime*, base::StopSignal&, const Spec&)> updateLoop;
};

struct executeResult {
  bool svcSpecific = false;  // whether exitCode is the service's own code
  uint32_t exitCode = 0;
};

// The service body: reports start pending, builds and starts the runtime,
// reports running, logs "服务启动 v<Version>", starts the update loop and
// the extra task with one stop signal, then takes requests. A stop or
// shut-down request (or the end of the stream) is answered with stop
// pending; the stop signal fires, the extra task is given a few seconds to
// end, then the runtime is stopped (share host and forwarders). report is
// called on the caller's thread.
executeResult Execute(const Spec& spec, const ExtraTask& extra, controlQueue& requests,
                      const std::function<void(svcState)>& report,
                      const serviceParts& parts = {});

}  // namespace printsvc
