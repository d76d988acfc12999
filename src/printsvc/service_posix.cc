#include "printsvc/service_posix.h"

#include <thread>

#include "base/file.h"
#include "base/interrupt.h"
#include "printsvc/service.h"
#include "printsvc/systemd_unit.h"
#include "winsys/systemd.h"
#include "winsys/winsys.h"

namespace printsvc {
namespace {

using namespace std::chrono_literals;

constexpr char kUnitDir[] = "/etc/systemd/system";
// systemd's own test for being the init system (sd_booted).
constexpr char kBootedMarker[] = "/run/systemd/system";

std::mutex placesMu;
std::string unitDirOverride, bootedOverride;  // guarded by placesMu

std::string unitDir() {
  std::lock_guard<std::mutex> l(placesMu);
  return unitDirOverride.empty() ? kUnitDir : unitDirOverride;
}

bool systemdRuns() {
  std::lock_guard<std::mutex> l(placesMu);
  return base::IsDir(bootedOverride.empty() ? kBootedMarker : bootedOverride);
}

std::string unitName(const Spec& spec) { return spec.Name + ".service"; }

base::Error noSystemd() {
  return base::Error("本机没有运行 systemd，无法管理系统服务（可以用 -console 在前台运行）");
}

// systemctl from the search path, like any other command. Starting and
// stopping wait for the unit; our stop may take the share host's 30 s.
winsys::RunResult systemctl(const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = 30s) {
  return winsys::RunHidden(limit, "systemctl", args);
}

// "words: <run error>: <systemctl's own words>".
base::Error failed(const std::string& words, const winsys::RunResult& r) {
  base::Error cause = *r.error;
  if (!r.text.empty()) cause = base::Error(cause.text() + ": " + r.text, cause.kind(), cause.code());
  return base::Error::Wrap(words, cause);
}

}  // namespace

void TEST_SetSystemdPlaces(const std::string& dir, const std::string& bootedMarker) {
  std::lock_guard<std::mutex> l(placesMu);
  unitDirOverride = dir;
  bootedOverride = bootedMarker;
}

base::Status Run(const ExtraTask& extra, const Spec& spec) {
  // Before any thread starts, so that every thread leaves these signals to
  // the waiter below.
  base::PrepareInterrupts();
  (void)setupLog();
  controlQueue requests;
  std::thread waiter([&] {
    base::WaitForInterrupt();
    requests.Push(svcControl::kStop);
  });
  Execute(spec, extra, requests, [](svcState) {});
  waiter.join();
  return {};
}

base::Status Install(const Spec& spec) {
  std::string exe = base::ExePath();
  if (exe.empty()) return base::Fail("找不到本程序的完整路径");
  if (!systemdRuns()) return base::Fail(noSystemd());
  auto unit = renderUnit(exe);
  if (!unit) return base::Fail(unit.error());

  std::string dir = unitDir(), path = base::JoinPath(dir, unitName(spec));
  base::Status written = base::MkdirAll(dir);
  if (written) written = base::ReplaceFile(path, *unit);
  if (!written) return base::FailWrap("写入服务配置失败（需要 root 权限）", written.error());

  if (auto r = systemctl({"daemon-reload"}); r.error)
    return base::Fail(failed("重新载入 systemd 配置失败", r));
  if (auto r = systemctl({"enable", unitName(spec)}); r.error)
    return base::Fail(failed("设置开机自启失败", r));
  if (winsys::unitStatus("systemctl", unitName(spec)).first == "Running") return {};
  if (auto r = systemctl({"start", unitName(spec)}, 120s); r.error)
    return base::Fail(failed("启动服务失败", r));
  return {};
}

base::Status Uninstall(const Spec& spec) {
  if (!systemdRuns()) return base::Fail(noSystemd());
  std::string path = base::JoinPath(unitDir(), unitName(spec));
  if (!base::Exists(path)) return base::Fail("服务未安装");

  // As on Windows the unit goes even when it did not stop in time.
  (void)systemctl({"stop", unitName(spec)}, 120s);
  winsys::RunResult disabled = systemctl({"disable", unitName(spec)});
  base::Status removed = base::RemoveFile(path);
  (void)systemctl({"daemon-reload"});
  (void)systemctl({"reset-failed", unitName(spec)});
  if (!removed) return base::FailWrap("删除服务配置失败（需要 root 权限）", removed.error());
  if (disabled.error) return base::Fail(failed("取消开机自启失败", disabled));
  return {};
}

std::string State(const Spec& spec) {
  if (!systemdRuns()) return "未知";
  winsys::RunResult r =
      systemctl({"show", "--property=LoadState,ActiveState", "--", unitName(spec)}, 10s);
  if (r.error) return "未知";
  auto [word, ok] = winsys::unitStateWord(r.text);
  if (ok) return stateText(word);
  return r.text.find("LoadState=not-found") != std::string::npos ? "未安装" : "未知";
}

}  // namespace printsvc
