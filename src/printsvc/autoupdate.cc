/*
 * Runs one self-update attempt and the automatic loop around it. TryUpdate takes attemptMu without
 * waiting, asks the update server, refuses while print jobs are being received, counts automatic
 * attempts in a per-version file, then applies the package: updateSetup downloads the installer
 * and launches a detached script that installs it and starts the service, while updatePortable
 * swaps the executable and launches a restart script, rolling back if that launch fails.
 * runUpdateLoop waits a randomized first delay, then repeats attempts at an interval set by the
 * version line, retrying sooner after a failure; autoUpdateLoop binds it to the stop signal and
 * TryUpdate.
 */
#include "printsvc/autoupdate.h"

#include <mutex>
#include <random>

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "rprint/paths.h"
#include "update/apply.h"

namespace printsvc {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr seconds kFirstWait{180};
// The jitter falls in [0, 299999] ms, so the first attempt comes between 180 s and 479.999 s after
// start.
constexpr milliseconds kFirstWaitSpread{300 * 1000};
constexpr seconds kBetaInterval{1800};
constexpr seconds kReleaseInterval{21600};
constexpr seconds kRetryAfterError{600};
constexpr seconds kCheckLimit{15};
constexpr seconds kDownloadLimit{1800};

// Held for a whole attempt, so that an automatic attempt and one started
// by the user never download into the same folder or write the same script
// at once.
std::mutex attemptMu;

// cmd scripts are written with CRLF line ends.
const char kCRLF[] = "\r\n";

// Keeps a path with spaces one argument on the cmd line.
std::string inQuotes(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

std::string updateDir() { return base::JoinPath(rprint::DataDir(), "update"); }

std::string safeVersion(const std::string& version) {
  std::string out;
  for (size_t i = 0; i < version.size();) {
    // Decoding whole characters turns each multibyte character into a single "_": "测试版" becomes
    // "___".
    char32_t c = base::DecodeRune(version, i);
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '.' || c == '-' || c == '_';
    out += keep ? static_cast<char>(c) : '_';
  }
  return out;
}

int readTries(const std::string& version) {
  auto text = base::ReadFile(base::JoinPath(updateDir(), "tries-" + safeVersion(version)));
  if (!text) return 0;
  int64_t n = 0;
  // Text is trimmed first, so " 3 \r\n" reads 3; "2x", "" and a value outside int such as
  // "99999999999" read 0.
  if (!base::ParseInt64(base::TrimSpace(*text), n) || n < INT32_MIN || n > INT32_MAX) return 0;
  return static_cast<int>(n);
}

void writeTries(const std::string& version, int count) {
  std::string dir = updateDir();
  (void)base::MkdirAll(dir);
  (void)base::WriteFile(base::JoinPath(dir, "tries-" + safeVersion(version)), std::to_string(count));
}

base::Status LaunchDetachedScript(const std::string& folder, const std::string& script) {
  if (auto st = base::MkdirAll(folder); !st) return st;
  std::string path = base::JoinPath(folder, "run-update.cmd");
  if (auto st = base::WriteFile(path, script); !st) return st;
  return startDetachedScript(folder, path);
}

base::Status updateSetup(const update::Info& info, const Spec& spec) {
  std::string dir = updateDir();
  auto got = update::Download(info, dir, kDownloadLimit);
  if (!got) return base::FailWrap("下载失败", got.error());

  // For version CS1.0.6 the name ends in "CS1.0.6.exe"; the version is made safe because it also
  // goes into the script.
  std::string installer = base::JoinPath(dir, spec.SetupBase + safeVersion(info.Version) + ".exe");
  if (*got != installer) {
    // A name that differs only in letter case is the same file on Windows:
    // deleting "the other file" there would delete the download itself.
    if (!base::EqualFold(*got, installer)) (void)base::RemoveFile(installer);
    if (auto st = base::Rename(*got, installer); !st) return base::FailWrap("整理安装包失败", st.error());
  }
  std::string log = base::JoinPath(dir, "setup.log");
  std::string script = std::string("@echo off") + kCRLF +
                       inQuotes(installer) +
                       " /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /autoupdate=1 /LOG=" +
                       inQuotes(log) + kCRLF +
                       "sc start " + spec.Name + " >nul 2>&1" + kCRLF +
                       "del /q " + inQuotes(installer) + " >nul 2>&1" + kCRLF;
  // The script runs after this process has returned, so it can start the service again once the
  // installer has replaced it.
  if (auto st = LaunchDetachedScript(dir, script); !st) return base::FailWrap("启动安装包失败", st.error());
  base::Logf("自动更新: 已启动 %s 静默安装", info.Version.c_str());
  return {};
}

base::Status updatePortable(const update::Info& info, const std::string& exePath,
                            const Spec& spec) {
  auto got = update::Download(info, base::DirName(exePath), kDownloadLimit);
  if (!got) return base::FailWrap("下载失败", got.error());
  if (auto swapped = update::ApplyPortable(*got); !swapped) {
    // When the download took the program's own name it is the program.
    if (!base::EqualFold(*got, exePath)) (void)base::RemoveFile(*got);
    return base::FailWrap("替换程序失败", swapped.error());
  }
  std::string script = std::string("@echo off") + kCRLF +
                       "net stop " + spec.Name + " >nul 2>&1" + kCRLF +
                       "ping -n 3 127.0.0.1 >nul" + kCRLF +
                       "net start " + spec.Name + " >nul 2>&1" + kCRLF;
  if (auto st = LaunchDetachedScript(updateDir(), script); !st) {
    (void)update::RollbackPortable(exePath);
    return base::FailWrap("重启服务失败，已回滚", st.error());
  }
  base::Logf("自动更新: 已换上 %s，正在重启服务", info.Version.c_str());
  return {};
}

base::Result<std::string> TryUpdate(rprint::Runtime* rt, bool user, const Spec& spec) {
  // A second attempt fails at once instead of waiting for the first to finish downloading.
  std::unique_lock<std::mutex> lock(attemptMu, std::try_to_lock);
  if (!lock.owns_lock()) return base::Fail("已有一次更新正在进行，请稍后再试");

  std::string edition = update::DetectEdition();
  // Nothing to do, and the server is not asked.
  if (spec.SetupOnly && edition != update::kSetup) return std::string();
  auto offer = update::Check("", spec.Channel, edition, spec.Version, kCheckLimit);
  if (!offer) return base::FailWrap("检查失败", offer.error());
  if (!*offer) return std::string();
  const update::Info& info = **offer;
  // Checked only after asking the server; in the loop this refusal counts as a failure, so the
  // next try comes after 600 s.
  if (rt && rt->Busy() > 0)
    return base::Fail(base::Sprintf("发现 %s，但正在收打印作业，稍后再试", info.Version.c_str()));
  if (!user) {
    // Counted before downloading, so an attempt that dies midway still counts: reads of 0, 1 and 2
    // allow three attempts, and after the third stores 3 the version is skipped.
    int tries = readTries(info.Version);
    if (tries >= 3) return std::string();
    writeTries(info.Version, tries + 1);
  }
  base::Logf("自动更新: 发现新版本 %s（当前 %s，%s），开始下载", info.Version.c_str(),
             spec.Version.c_str(), edition.c_str());
  std::string exe = update::RunningExe();
  if (exe.empty()) return base::Fail("找不到正在运行的程序文件");
  base::Status st = edition == update::kSetup ? updateSetup(info, spec)
                                              : updatePortable(info, exe, spec);
  // The error of the failed step is passed on as it is.
  if (!st) return base::Fail(st.error());
  return info.Version;
}

// One generator for the process, seeded once and guarded by mu, since calls may come from several
// threads.
milliseconds firstWaitJitter() {
  static std::mutex mu;
  static std::mt19937_64 rng(std::random_device{}());
  std::lock_guard<std::mutex> l(mu);
  return milliseconds(std::uniform_int_distribution<int64_t>(0, kFirstWaitSpread.count() - 1)(rng));
}

void runUpdateLoop(const std::string& version, const updateLoopHooks& hooks) {
  // The line follows from the version: "CS1.0.5" and "cs2" get 1800 s, "1.0.5" gets 21600 s.
  milliseconds interval = update::IsBeta(version) ? kBetaInterval : kReleaseInterval;
  if (hooks.wait(kFirstWait + hooks.jitter())) return;
  for (;;) {
    auto got = hooks.attempt();
    milliseconds next = interval;
    // Only a failure shortens the wait; "" and a launched version both wait the full interval.
    if (!got) {
      base::Logf("自动更新: %s", got.error().text().c_str());
      next = kRetryAfterError;
    }
    if (hooks.wait(next)) return;
  }
}

void autoUpdateLoop(rprint::Runtime* rt, base::StopSignal& stop, const Spec& spec) {
  updateLoopHooks hooks;
  // Captures by reference are safe because runUpdateLoop runs on this thread and returns before
  // this frame ends.
  hooks.wait = [&](milliseconds d) { return stop.WaitFor(d); };
  hooks.jitter = firstWaitJitter;
  hooks.attempt = [&] { return TryUpdate(rt, false, spec); };
  runUpdateLoop(spec.Version, hooks);
}

}  // namespace printsvc
