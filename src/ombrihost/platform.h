// What the program entry needs from the platform.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace ombrihost {

// Whether the service control manager started this process. Fails closed.
bool IsWindowsService();
// Attaches to the parent's console, if any, and sends standard output,
// standard error and the log there. Every failure is silent.
void AttachParentConsole();
// Blocks until an interrupt (Ctrl+C, Ctrl+Break) or a termination request
// arrives. Call PrepareInterrupts first, early, so an early event is kept.
void PrepareInterrupts();
void WaitForInterrupt();

}  // namespace ombrihost
