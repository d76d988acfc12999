// ZeroTier on this PC: its state, and the two setup tasks that the
// background setup runs (install the client from an MSI package, join a
// network). All work goes through outside programs: zerotier-cli, msiexec
// and the service manager (systemd on Linux). The module keeps no state;
// Query may run while a task runs, the tasks themselves are serialised by
// their caller. Every function may be called from any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace ztsetup {

// The network ID as the user typed it, trimmed and in lower case.
std::string normalizeID(std::string_view id);
// After normalizeID: exactly 16 characters, each 0-9 or a-f.
bool IsNWID(std::string_view id);

// What Query finds.
struct Status {
  bool Installed = false;        // the client is present (its service or its tool)
  bool Joined = false;           // the network is in the client's list; without an ID:
                                 // some network waits for its administrator
  bool Ready = false;            // some ZeroTier adapter has an address
  std::vector<std::string> IPs;  // those addresses, dotted decimal, in adapter order

  bool operator==(const Status&) const = default;
};

// Reads the state for a network ID (may be empty; only a valid network ID
// is looked for in the client's list). Never fails: what cannot be read
// counts as absent.
Status Query(const std::string& nwid);

// Runs a task and returns its success message or its error:
//   "zt-join"    {network ID}: join the network;
//   "zt-install" {MSI package path, optional network ID}: install the
//                client, then join the network when an ID is given.
// Errors carry the Chinese texts the page shows as they are.
base::Result<std::string> Do(const std::string& task, const std::vector<std::string>& args);

// The node address from the output of "zerotier-cli info" ("200 info
// 89e92ceeff 1.6.6 ONLINE"), in lower case; "" when there is none.
std::string ParseAddress(std::string_view info);

// Waits until the ZeroTier service runs, reading its state at once and
// then every 2 s; fails with "ZeroTier 服务未能在预期时间内启动，请重启电脑后再试"
// once the limit has passed.
base::Status WaitService(std::chrono::milliseconds limit);

// Installs the package silently (msiexec /i <path> /qn /norestart, at
// most 360 s) and waits up to 90 s for the service. Where there is no
// msiexec (Linux) it fails with ManualInstallAdvice().
base::Status InstallMSI(const std::string& path);

// msiexec's exit codes that mean installed: 0, 1641 (a restart was
// started) and 3010 (a restart is needed).
bool MsiexecOK(int code);

// True where the tasks can install ZeroTier themselves (Windows). Elsewhere
// the user installs it with the system's package manager, and
// ManualInstallAdvice() says so in a sentence for the page.
bool CanInstall();
std::string ManualInstallAdvice();

// --- pieces kept apart for tests ---

// The text up to its first line break, trimmed.
std::string firstLine(std::string_view text);
// The first white-space-separated field of a "listnetworks" line that is a
// network status ("OK", "ACCESS_DENIED", "REQUESTING_CONFIGURATION",
// "NOT_FOUND", "PORT_ERROR", "AUTHENTICATION_REQUIRED"); "" when none is.
std::string statusToken(std::string_view line);
// The statuses of a network that asked to join and waits for its
// administrator: ACCESS_DENIED, REQUESTING_CONFIGURATION,
// AUTHENTICATION_REQUIRED.
bool isWaitingStatus(std::string_view token);
// Whether the output of "zerotier-cli join" confirms the join.
bool joinConfirmed(std::string_view output);

// The msiexec this platform runs: the one in the Windows system folder,
// never one found on the search path; "" where there is none (platform
// file).
std::string systemMsiexec();

// How long the tasks wait and how they pause. Users always get these
// defaults; tests only replace them with TEST_SetTiming.
struct Timing {
  std::chrono::milliseconds joinServiceWait{60 * 1000};
  std::chrono::milliseconds installServiceWait{90 * 1000};
  std::chrono::milliseconds servicePoll{2 * 1000};
  std::chrono::milliseconds joinPause{3 * 1000};
  std::chrono::milliseconds msiexecLimit{360 * 1000};
  // Pauses for that long; null: sleeps.
  std::function<void(std::chrono::milliseconds)> pause;
};
// Tests only: the timing the tasks use from now on (Timing{} restores the
// defaults).
void TEST_SetTiming(const Timing& t);
// Tests only: InstallMSI runs this program instead of the system's
// msiexec ("" restores it).
void TEST_SetMsiexec(const std::string& program);

}  // namespace ztsetup
