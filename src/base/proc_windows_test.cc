#include <windows.h>

#include <gtest/gtest.h>

#include "base/file.h"
#include "base/proc.h"
#include "base/text.h"

namespace base {
namespace {

// A process that has ended while a handle to it is still open (the Windows
// form of one not yet reaped) has ended.
TEST(Proc, EndedProcessWithAnOpenHandleIsNotAlive) {
  std::wstring cmd =
      L"\"" + Wide(JoinPath(DirName(ExePath()), "ombri_echo.exe")) + L"\" sleep:600000";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &si, &pi))
      << GetLastError();
  CloseHandle(pi.hThread);
  EXPECT_TRUE(ProcessAlive(pi.dwProcessId));
  ASSERT_TRUE(TerminateProcess(pi.hProcess, 3));
  ASSERT_EQ(WaitForSingleObject(pi.hProcess, 30000), WAIT_OBJECT_0);
  EXPECT_FALSE(ProcessAlive(pi.dwProcessId));  // ended, our handle still open
  CloseHandle(pi.hProcess);
}

}  // namespace
}  // namespace base
