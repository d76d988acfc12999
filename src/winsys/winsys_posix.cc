#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/file.h"
#include "base/text.h"
#include "winsys/child.h"
#include "winsys/systemd.h"
#include "winsys/winsys.h"

extern char** environ;

namespace winsys {
namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The child runs in a process group of its own, so that a kill at the time
// limit reaches it and every process it started (unless one of them left
// the group on purpose).
class posixChild : public hiddenChild {
 public:
  posixChild(pid_t pid, int out, int cancelRead, int cancelWrite)
      : pid_(pid), out_(out), cancelRead_(cancelRead), cancelWrite_(cancelWrite) {}
  ~posixChild() override {
    closeFd(out_);
    closeFd(cancelRead_);
    closeFd(cancelWrite_);
  }

  void collect(std::string& out, std::optional<base::Error>& err) override {
    char buf[4096];
    pollfd fds[2] = {{out_, POLLIN, 0}, {cancelRead_, POLLIN, 0}};
    for (;;) {
      int n = ::poll(fds, 2, -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[1].revents) break;
      if (!fds[0].revents) continue;
      ssize_t k = ::read(out_, buf, sizeof buf);
      if (k > 0) out.append(buf, static_cast<size_t>(k));
      else if (k == 0 || errno != EINTR) break;
    }

    // Wait without reaping first: while the child is unreaped its process
    // group cannot go away, so kill() never signals a stranger's group.
    siginfo_t info{};
    while (::waitid(P_PID, pid_, &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    int status = 0;
    {
      std::lock_guard<std::mutex> l(mu_);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      int code = WEXITSTATUS(status);
      err = base::Error(base::Sprintf("退出码 %d", code), base::ErrKind::kExit, code);
    } else if (WIFSIGNALED(status)) {
      int sig = WTERMSIG(status);
      err = base::Error(base::Sprintf("程序被信号 %d 终止", sig), base::ErrKind::kExit, 128 + sig);
    }
  }

  void kill() override {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (!reaped_) ::killpg(pid_, SIGKILL);
    }
    char c = 1;
    while (::write(cancelWrite_, &c, 1) < 0 && errno == EINTR) {
    }
  }

 private:
  std::mutex mu_;
  const pid_t pid_;
  bool reaped_ = false;  // guarded by mu_
  int out_, cancelRead_, cancelWrite_;
};

}  // namespace

base::Result<std::unique_ptr<hiddenChild>> startHidden(const std::string& program,
                                                      const std::vector<std::string>& args,
                                                      uint32_t) {
  int out[2], cancel[2];
  if (::pipe2(out, O_CLOEXEC) < 0) return base::Fail(base::Error::LastSys());
  if (::pipe2(cancel, O_CLOEXEC) < 0) {
    base::Error e = base::Error::LastSys();
    ::close(out[0]);
    ::close(out[1]);
    return base::Fail(e);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, out[1], 2);

  // A new process group; default signal handling and an empty signal mask
  // whatever this process has set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
    sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = program.empty() ? ENOENT
                           : ::posix_spawnp(&pid, program.c_str(), &fa, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    ::close(cancel[0]);
    ::close(cancel[1]);
    if (rc == ENOENT)
      return base::Fail(base::Error("找不到程序: " + program, base::ErrKind::kNotExist));
    return base::FailWrap("无法启动 " + program, base::Error::Sys(rc));
  }
  return std::unique_ptr<hiddenChild>(new posixChild(pid, out[0], cancel[0], cancel[1]));
}

std::pair<std::string, bool> unitStateWord(std::string_view show) {
  std::string load, active;
  while (!show.empty()) {
    size_t nl = show.find('\n');
    std::string_view line = show.substr(0, nl);
    show = nl == std::string_view::npos ? std::string_view() : show.substr(nl + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(line.substr(0, eq)), value = base::TrimSpace(line.substr(eq + 1));
    if (key == "LoadState") load = value;
    else if (key == "ActiveState") active = value;
  }
  // "masked" units exist but cannot be started: they read as stopped.
  if (load != "loaded" && load != "masked") return {"", false};
  if (active == "active" || active == "reloading" || active == "refreshing") return {"Running", true};
  if (active == "activating") return {"StartPending", true};
  if (active == "deactivating") return {"StopPending", true};
  if (active == "inactive" || active == "failed") return {"Stopped", true};
  if (active.empty()) return {"", false};
  return {"Unknown", true};
}

std::pair<std::string, bool> unitStatus(const std::string& systemctl, const std::string& name) {
  RunResult r = RunHidden(std::chrono::seconds(10), systemctl,
                          {"show", "--property=LoadState,ActiveState", "--", name});
  if (r.error) return {"", false};
  return unitStateWord(r.text);
}

namespace {
std::atomic<bool> assumeSystemd{false};
}  // namespace

void TEST_AssumeSystemd(bool on) { assumeSystemd = on; }

std::pair<std::string, bool> ServiceStatus(const std::string& name) {
  // systemd's own test for being the init system (sd_booted).
  if (!assumeSystemd && !base::IsDir("/run/systemd/system")) return {"", false};
  return unitStatus("systemctl", name);
}

// Linux has no single firewall that every system runs (nftables, iptables,
// firewalld, ufw, or none at all), and the share port is usually open on a
// desktop. Guessing at one could lock the user out, so the rule is left to
// the administrator and these succeed without doing anything.
base::Status EnsureFirewallRule(const std::string&, int, const std::string&, const std::string&) {
  return {};
}

void RemoveFirewallRule(const std::string&) {}

}  // namespace winsys
