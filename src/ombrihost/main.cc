// Program entry: picks the run mode from the command line.
#include <cstdlib>
#include <thread>

#include "base/proc.h"
#include "base/text.h"
#include "ombrihost/flags.h"
#include "ombrihost/platform.h"
#include "ombrihost/webui.h"
#include "printsvc/printsvc.h"

namespace ombrihost {
namespace {

void PrintOut(const std::string& s) { (void)base::WriteStdout(s); }
void PrintErr(const std::string& s) { (void)base::WriteStderr(s); }

[[noreturn]] void exitf(const std::string& message) {
  PrintOut(message + "\n");
  std::exit(1);
}

int RunConsole() {
  PrepareInterrupts();
  auto rt = printsvc::NewRuntime(printsvc::Hostname(), printsvc::kVersion);
  rt->Start();
  base::StopSignal stop;
  std::thread ui([&] { serveUI(*rt, stop); });
  PrintOut(base::Sprintf("设置网页 http://127.0.0.1:%d/ ，按 Ctrl+C 停止。\n", printsvc::kSettingsPort));
  WaitForInterrupt();
  stop.Fire();
  ui.join();
  rt->Stop();
  return 0;
}

int Main(int argc, char** argv) {
  if (IsWindowsService()) exitf("服务运行失败: 此版本还不能作为 Windows 服务运行");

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

  if (opt.install) exitf("安装服务失败: 此版本还不支持安装服务");
  if (opt.uninstall) exitf("卸载服务失败: 此版本还不支持卸载服务");
  if (opt.service) exitf("服务运行失败: 此版本还不能作为 Windows 服务运行");
  if (opt.console) return RunConsole();
  exitf("此版本还没有桌面启动功能，请用 -console 在控制台运行");
}

}  // namespace
}  // namespace ombrihost

int main(int argc, char** argv) { return ombrihost::Main(argc, argv); }
