#include <pthread.h>
#include <signal.h>

#include "base/interrupt.h"

namespace base {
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

}  // namespace base
