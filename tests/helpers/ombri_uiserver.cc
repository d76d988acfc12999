// The settings server as the browser tests drive it: the program's own
// runtime (system spooler, jobs.log and config.json in the data folder
// that ProgramData names) and its real settings server, on a port of the
// test's choosing instead of 9641, which another test on the machine may
// hold.
//
//   ombri_uiserver -port N [-exe PATH] [-systemd 1]
//
// -exe makes the update code take PATH for the running program: an
// "unins000.exe" beside it makes the copy look installed, and the test may
// add or remove that file while this program runs.
// -systemd 1 makes the service state (the ZeroTier service's) come from
// systemctl found on PATH, the stand-in in the tests, even where systemd is
// not the init system (Linux).
//
// The firewall rule goes through netsh found on PATH (the stand-in in the
// tests), also on Linux; the ZeroTier tool and the update server are the
// ones the environment points at (PATH, config.json's "updateServer").
// Runs until SIGINT or SIGTERM.
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/interrupt.h"
#include "base/proc.h"
#include "base/stop.h"
#include "base/text.h"
#include "ombrihost/platform.h"
#include "ombrihost/webui.h"
#include "printsvc/printsvc.h"
#include "update/update.h"
#include "winsys/netsh.h"
#include "winsys/winsys.h"

int main(int argc, char** argv) {
  std::vector<std::string> args = base::Args(argc, argv);
  int port = 0;
  std::string exe;
  bool systemd = false;
  for (size_t i = 1; i + 1 < args.size(); i += 2) {
    if (args[i] == "-port") port = std::atoi(args[i + 1].c_str());
    else if (args[i] == "-exe") exe = args[i + 1];
    else if (args[i] == "-systemd") systemd = args[i + 1] == "1";
  }
  if (port <= 0 || args.size() % 2 == 0) {
    base::WriteStderr("usage: ombri_uiserver -port N [-exe PATH] [-systemd 1]\n");
    return 2;
  }
  base::PrepareInterrupts();
  if (!exe.empty()) update::TEST_SetExePath(exe);
  if (systemd) winsys::TEST_AssumeSystemd(true);

  auto rt = printsvc::NewRuntime(printsvc::Hostname(), printsvc::kVersion);
  rt->Start();
  ombrihost::uiTestHooks hooks;
  hooks.port = port;
  hooks.retry = std::chrono::milliseconds(200);
  hooks.ensureFirewall = [](const std::string& name, int p, const std::string& protocol,
                            const std::string& remoteip) {
    return winsys::netshEnsureRule(name, p, protocol, remoteip);
  };
  hooks.removeFirewall = [](const std::string& name) { winsys::netshDeleteRule(name); };

  base::StopSignal stop;
  std::thread ui([&] { ombrihost::serveUI(*rt, stop, hooks); });
  base::WaitForInterrupt();
  stop.Fire();
  ui.join();
  rt->Stop();
  return 0;
}
