#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "base/proc.h"
#include "base/text.h"
#include "ombrihost/platform.h"

extern char** environ;

namespace ombrihost {

// There is no service control manager here: the systemd unit runs the
// program with -service.
bool IsWindowsService() { return false; }

void AttachParentConsole() {}

// xdg-open hands the URL to the desktop's browser and usually ends at once;
// with some browsers it stays until the browser window closes. It runs in
// a session of its own so the browser outlives the launcher, and its exit
// status counts only when it ends within a few seconds.
base::Status openBrowser(const std::string& url) {
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  const char* argv[] = {"xdg-open", url.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "xdg-open", nullptr, &attr, const_cast<char**>(argv), environ);
  posix_spawnattr_destroy(&attr);
  if (rc == ENOENT) return base::Fail("找不到 xdg-open", base::ErrKind::kNotExist);
  if (rc != 0) return base::FailWrap("无法启动 xdg-open", base::Error::Sys(rc));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) {
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return base::Fail(base::Error(base::Sprintf("xdg-open 失败（退出码 %d）", code),
                                    base::ErrKind::kExit, code));
    }
    if (got < 0 && errno != EINTR) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return {};
}

void showError(const std::string& text) { (void)base::WriteStderr(text + "\n"); }

std::string adminAdvice() { return "请用 root 身份运行本程序（例如 sudo ombrihost）。"; }

}  // namespace ombrihost
