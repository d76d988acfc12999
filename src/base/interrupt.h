// Interrupts and termination requests: Ctrl+C, Ctrl+Break, a closed
// console window, log-off and shut-down on Windows; SIGINT, SIGTERM and
// SIGHUP elsewhere.
#pragma once

namespace base {

// Starts catching them. Call it early, before any thread is started, so
// that an event that comes early is kept for WaitForInterrupt.
void PrepareInterrupts();
// Blocks until one has arrived (at once when one came already).
void WaitForInterrupt();

}  // namespace base
