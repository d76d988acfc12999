#include "printsvc/service.h"

#include <thread>

#include "base/file.h"
#include "base/log.h"
#include "printsvc/autoupdate.h"
#include "rprint/paths.h"

namespace printsvc {
namespace {

using namespace std::chrono_literals;

// How long the stop waits for the background tasks. The settings server
// closes at once unless a save is running its firewall command (15 s at
// most). The update loop ends at once unless an attempt is downloading;
// that one is left behind (it holds the runtime) and ends with the process.
constexpr auto kExtraTaskEnd = 20s;
constexpr auto kUpdateLoopEnd = 5s;

// A background thread whose end can be waited for with a limit.
class backgroundTask {
 public:
  explicit backgroundTask(std::function<void()> f) : done_(std::make_shared<base::StopSignal>()) {
    thread_ = std::thread([f = std::move(f), done = done_] {
      f();
      done->Fire();
    });
  }
  backgroundTask(const backgroundTask&) = delete;
  backgroundTask& operator=(const backgroundTask&) = delete;
  ~backgroundTask() { (void)finish(0s); }

  // True when the task ended within the limit. One that did not is left to
  // run on its own.
  bool finish(std::chrono::milliseconds limit) {
    if (!thread_.joinable()) return true;
    if (done_->WaitFor(limit)) {
      thread_.join();
      return true;
    }
    thread_.detach();
    return false;
  }

 private:
  std::shared_ptr<base::StopSignal> done_;
  std::thread thread_;
};

}  // namespace

std::string stateText(const std::string& word) {
  if (word == "Stopped") return "已停止";
  if (word == "StartPending") return "正在启动";
  if (word == "StopPending") return "正在停止";
  if (word == "Running") return "运行中";
  return "未知";
}

base::Status setupLog() { return setupLogIn(rprint::DataDir()); }

base::Status setupLogIn(const std::string& dir) {
  (void)base::MkdirAll(dir);
  std::string path = base::JoinPath(dir, "service.log");
  if (auto size = base::FileSize(path); size && *size > kServiceLogLimit)
    (void)base::Rename(path, path + ".1");
  return base::SetLogPath(path);
}

std::string serviceCommandLine(const std::string& exe) {
  std::string quoted = exe.find(' ') == std::string::npos ? exe : "\"" + exe + "\"";
  return quoted + " -service";
}

std::string repointCommandLine(const std::string& exe) { return "\"" + exe + "\" -service"; }

recoveryPlan serviceRecovery() { return {86400s, {5s, 15s, 60s}}; }

void controlQueue::Push(svcControl c) {
  std::lock_guard<std::mutex> l(mu_);
  q_.push_back(c);
  cv_.notify_all();
}

void controlQueue::Close() {
  std::lock_guard<std::mutex> l(mu_);
  closed_ = true;
  cv_.notify_all();
}

std::optional<svcControl> controlQueue::Pop() {
  std::unique_lock<std::mutex> l(mu_);
  cv_.wait(l, [&] { return !q_.empty() || closed_; });
  if (q_.empty()) return std::nullopt;
  svcControl c = q_.front();
  q_.pop_front();
  return c;
}

executeResult Execute(const Spec& spec, const ExtraTask& extra, controlQueue& requests,
                      const std::function<void(svcState)>& report, const serviceParts& parts) {
  report(svcState::kStartPending);
  std::shared_ptr<rprint::Runtime> rt =
      parts.newRuntime ? parts.newRuntime(spec)
                       : std::shared_ptr<rprint::Runtime>(NewRuntime(Hostname(), spec.Version));
  rt->Start();
  report(svcState::kRunning);
  base::Logf("服务启动 v%s", spec.Version.c_str());

  // The tasks hold the runtime and the signal themselves: one that does not
  // end in time must not find them gone.
  auto stop = std::make_shared<base::StopSignal>();
  auto loop = parts.updateLoop ? parts.updateLoop : autoUpdateLoop;
  backgroundTask updates([loop, rt, stop, spec] { loop(rt.get(), *stop, spec); });
  std::unique_ptr<backgroundTask> ui;
  if (extra) ui = std::make_unique<backgroundTask>([extra, rt, stop] { extra(*rt, *stop); });

  for (;;) {
    std::optional<svcControl> c = requests.Pop();
    if (c == svcControl::kInterrogate) {
      report(svcState::kRunning);
      continue;
    }
    if (c && *c != svcControl::kStop && *c != svcControl::kShutdown) continue;
    break;
  }

  // In this order: no new settings request and no new update once the
  // signal has fired, then the share host and the forwarders.
  report(svcState::kStopPending);
  base::Log("服务正在停止");
  stop->Fire();
  if (ui && ui->finish(kExtraTaskEnd)) base::Log("设置网页已关闭");
  rt->Stop();
  base::Log("共享和转发已停止");
  (void)updates.finish(kUpdateLoopEnd);
  base::Log("服务已停止");
  return {};
}

}  // namespace printsvc
