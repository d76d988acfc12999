// The ZeroTier client's service as the program reads it, in a state of the
// test's choosing:
// - Windows: the test service ombri_testsvc.exe registered as
//   "ZeroTierOneService" under the service manager (Wine's in the tests);
// - Linux: the systemd unit "zerotier-one" as the stand-in systemctl
//   (tests/helpers/systemctl.cc, first on PATH) shows it; ServiceStatus is
//   told to ask it even where systemd is not the init system.
// Also the stand-in msiexec (tests/helpers/ombri_msiexec.cc), which a test
// points the installation at.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/json.h"

namespace testsupport {

class ZeroTierService {
 public:
  enum class State { kAbsent, kStopped, kRunning };

  // Starts absent. dir holds the record files.
  static std::unique_ptr<ZeroTierService> Make(const std::string& dir);
  // Leaves the service absent and the program as it was.
  ~ZeroTierService();

  // False when the service manager refused (no administrator rights).
  bool Set(State s);
  // The state word the program reads ("" when absent).
  std::string Word() const;
  // Outside programs run to read the state so far (Linux: systemctl;
  // Windows reads it without one), and forgetting them.
  int ProgramRuns() const;
  void ClearProgramRuns() const;
  // What the stand-in msiexec does to start the service, as its state's
  // "copy" and "run" entries (put into the given state object).
  void StartedByInstaller(base::Json& msiexecState) const;

 private:
  ZeroTierService() = default;
  struct impl;
  std::shared_ptr<impl> impl_;
};

// The stand-in msiexec with its folder: installations go to it from now on
// (until it is destroyed).
class MsiexecStandIn {
 public:
  explicit MsiexecStandIn(const std::string& dir);
  ~MsiexecStandIn();
  MsiexecStandIn(const MsiexecStandIn&) = delete;
  MsiexecStandIn& operator=(const MsiexecStandIn&) = delete;

  void SetState(const base::Json& state) const;
  // The argument lists of the calls so far.
  std::vector<base::Json> Calls() const;
  // The program's path, as a time-out message names it.
  const std::string& Program() const { return program_; }
  const std::string& Dir() const { return dir_; }

 private:
  std::string dir_, program_;
};

}  // namespace testsupport
