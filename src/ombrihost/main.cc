// Program entry: picks the run mode from the command line.
#include <cstdlib>
#include <thread>

#include "base/interrupt.h"
#include "base/log.h"
#include "base/proc.h"
#include "base/text.h"
#include "ombrihost/flags.h"
#include "ombrihost/launcher.h"
#include "ombrihost/platform.h"
#include "ombrihost/webui.h"
#include "printsvc/printsvc.h"
#include "printsvc/service.h"
#include "winsys/winsys.h"

namespace ombrihost {
namespace {

void PrintOut(const std::string& s) { (void)base::WriteStdout(s); }
void PrintErr(const std::string& s) { (void)base::WriteStderr(s); }

[[noreturn]] void exitf(const std::string& message) {
  PrintOut(message + "\n");
  std::exit(1);
}

// The service runs the settings server beside its runtime.
int RunService() {
  printsvc::ExtraTask settings = [](rprint::Runtime& rt, base::StopSignal& stop) { serveUI(rt, stop); };
  if (auto st = printsvc::Run(settings, printsvc::spec()); !st)
    base::Log("服务运行失败: " + st.error().text());
  return 0;
}

int RunInstall() {
  printsvc::Spec s = printsvc::spec();
  if (auto st = printsvc::Install(s); !st) exitf("安装服务失败: " + st.error().text());
  PrintOut("服务已安装并启动: " + printsvc::State(s) + "\n");
  return 0;
}

int RunUninstall() {
  printsvc::Spec s = printsvc::spec();
  winsys::RemoveFirewallRule(s.Display);
  if (auto st = printsvc::Uninstall(s); !st) exitf("卸载服务失败: " + st.error().text());
  PrintOut("服务已卸载\n");
  return 0;
}

int RunConsole() {
  base::PrepareInterrupts();
  auto rt = printsvc::NewRuntime(printsvc::Hostname(), printsvc::kVersion);
  rt->Start();
  base::StopSignal stop;
  std::thread ui([&] { serveUI(*rt, stop); });
  PrintOut(base::Sprintf("设置网页 http://127.0.0.1:%d/ ，按 Ctrl+C 停止。\n", printsvc::kSettingsPort));
  base::WaitForInterrupt();
  stop.Fire();
  ui.join();
  rt->Stop();
  return 0;
}

int Main(int argc, char** argv) {
  // Started by the service control manager: whatever the arguments say.
  if (IsWindowsService()) return RunService();

  Options opt;
  std::vector<std::string> args = base::Args(argc, argv);
  if (!args.empty()) args.erase(args.begin());  // the program itself
  ParseOutcome p = ParseOptions(args, opt);
  if (p.kind == ParseOutcome::kHelp) {
    PrintErr(Usage());
    return 0;
  }
  if (p.kind == ParseOutcome::kBad) {
    PrintErr(p.error + "\n" + Usage());
    return 2;
  }
  if (opt.install || opt.uninstall || opt.console || opt.service) AttachParentConsole();

  // The first that is set wins: -install -console installs.
  if (opt.install) return RunInstall();
  if (opt.uninstall) return RunUninstall();
  if (opt.service) return RunService();
  if (opt.console) return RunConsole();
  openUI();
  return 0;
}

}  // namespace
}  // namespace ombrihost

int main(int argc, char** argv) { return ombrihost::Main(argc, argv); }
