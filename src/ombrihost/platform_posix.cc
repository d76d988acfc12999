#include <signal.h>
#include <unistd.h>

#include "ombrihost/platform.h"

namespace ombrihost {

// There is no service control manager here; the systemd unit runs the
// program with -console.
bool IsWindowsService() { return false; }

void AttachParentConsole() {}

namespace {
sigset_t interrupt_set;
}

void PrepareInterrupts() {
  // Blocked in every thread from now on and taken by sigwait, so a signal
  // that arrives early is kept pending rather than lost.
  sigemptyset(&interrupt_set);
  sigaddset(&interrupt_set, SIGINT);
  sigaddset(&interrupt_set, SIGTERM);
  sigaddset(&interrupt_set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &interrupt_set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void WaitForInterrupt() {
  int sig = 0;
  sigwait(&interrupt_set, &sig);
}

}  // namespace ombrihost
