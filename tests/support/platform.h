#pragma once

#include <memory>
#include <string>

namespace testsupport {

// True when the Windows build runs under Wine. Wine does not turn a close
// with linger 0 into a reset: the peer sees a reset only when data it sent
// was left unread (the kernel resets then), else an orderly close. Tests
// that look for a reset after the forwarder read everything accept an
// orderly close there; the reset itself is shown on Linux.
bool UnderWine();

// True in the Windows build (wherever it runs), false in the Linux build.
bool WindowsBuild();

// Puts a file at path that this process cannot read while the returned
// holder lives: a link to nothing on POSIX (root reads a file of any mode),
// a file held open without sharing on Windows. Null when that failed.
std::shared_ptr<void> MakeUnreadable(const std::string& path);

}  // namespace testsupport
