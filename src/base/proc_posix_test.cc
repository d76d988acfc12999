#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/proc.h"

namespace base {
namespace {

// A child that has ended but that its parent has not reaped yet (a zombie)
// has ended; so has one that is gone for good.
TEST(Proc, EndedChildIsNotAliveBeforeAndAfterItIsReaped) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Runs until the parent closes its end of the pipe.
    char c;
    ::close(gate[1]);
    while (::read(gate[0], &c, 1) < 0) {
    }
    ::_exit(0);
  }
  ::close(gate[0]);
  EXPECT_TRUE(ProcessAlive(pid));
  ::close(gate[1]);

  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, pid, &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  EXPECT_FALSE(ProcessAlive(pid));
  ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(ProcessAlive(pid));
}

}  // namespace
}  // namespace base
