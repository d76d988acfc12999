#pragma once

namespace testsupport {

// True when the Windows build runs under Wine. Wine does not turn a close
// with linger 0 into a reset, so tests that look for a reset on the wire
// accept an orderly close there; the reset itself is shown on Linux.
bool UnderWine();

// True in the Windows build (wherever it runs), false in the Linux build.
bool WindowsBuild();

}  // namespace testsupport
