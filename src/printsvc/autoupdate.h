// Self-update: the automatic loop of the service, one attempt (automatic or
// started by the user), and the two ways of applying a package: an
// installed copy runs the installer silently from a detached script; a
// portable copy swaps its executable and restarts the service.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "base/error.h"
#include "base/stop.h"
#include "printsvc/printsvc.h"
#include "rprint/runtime.h"
#include "update/update.h"

namespace printsvc {

// Checks for updates until stop fires: first after 180 s plus a random
// part below 300 s, then every 1800 s for a beta version ("CS…") and every
// 21600 s otherwise, and 600 s after an attempt that failed (logged as
// "自动更新: <error>"). rt may be null. Runs on the caller's thread.
void autoUpdateLoop(rprint::Runtime* rt, base::StopSignal& stop, const Spec& spec);

// One attempt: asks the update server for a newer package of this edition
// and, when there is one and no print request is under way, downloads it
// and launches its installation. Returns the version whose installation
// was launched, "" when there was nothing to do, or an error to show. It
// returns once the script has been launched.
// - A portable copy does nothing when spec.SetupOnly is set.
// - An automatic attempt (user false) counts itself in the update folder
//   before downloading and gives a version up after 3 attempts; one
//   started by the user is neither counted nor limited.
// - Only one attempt runs at a time in the process: a second one that
//   starts meanwhile fails at once with "已有一次更新正在进行，请稍后再试".
// rt may be null (nothing is then considered busy). Runs on the caller's
// thread, any thread.
base::Result<std::string> TryUpdate(rprint::Runtime* rt, bool user, const Spec& spec);

// Installed copy: downloads the installer into the update folder as
// SetupBase + version + ".exe" and launches run-update.cmd, which runs it
// silently, starts the service again and deletes the installer.
base::Status updateSetup(const update::Info& info, const Spec& spec);
// Portable copy: downloads the executable beside exePath, swaps it in
// (the old one stays as ".old") and launches run-update.cmd, which
// restarts the service; when the launch fails the swap is rolled back.
base::Status updatePortable(const update::Info& info, const std::string& exePath,
                            const Spec& spec);

// Writes script to folder/run-update.cmd (creating the folder, replacing
// an earlier script) and starts it with cmd, detached and hidden, without
// waiting for it. Windows only: elsewhere the script is written and the
// start fails.
base::Status LaunchDetachedScript(const std::string& folder, const std::string& script);

// The attempts made automatically for a version ("tries-<version>" in the
// update folder): 0 when the file is missing or holds no number.
int readTries(const std::string& version);
// Stores the count; failures are ignored.
void writeTries(const std::string& version, int count);

// The data folder's "update" folder.
std::string updateDir();

// A version as it may appear in a file name or a script line: every
// character other than an ASCII letter, a digit, ".", "-" or "_" becomes
// "_".
std::string safeVersion(const std::string& version);

// The loop's timing and its attempt, replaceable by tests.
struct updateLoopHooks {
  // Waits d, or less when the stop signal fires; true when it fired.
  std::function<bool(std::chrono::milliseconds d)> wait;
  // The random part of the first wait, in [0, 300 s).
  std::function<std::chrono::milliseconds()> jitter;
  std::function<base::Result<std::string>()> attempt;
};
// The loop itself, for a program of this version.
void runUpdateLoop(const std::string& version, const updateLoopHooks& hooks);
// What autoUpdateLoop uses for the random part of the first wait.
std::chrono::milliseconds firstWaitJitter();

// Platform part of LaunchDetachedScript: starts cmd /C script.
base::Status startDetachedScript(const std::string& folder, const std::string& script);

}  // namespace printsvc
