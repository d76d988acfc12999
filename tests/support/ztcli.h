// The zerotier-cli stand-in (tests/helpers/ombri_ztcli.cc and its batch and
// script forms) installed where this platform's program looks for the tool,
// with its state and its record of calls in a folder of the test's own.
#pragma once

#include <string>
#include <vector>

#include "base/json.h"

namespace testsupport {

class ZeroTierStandIn {
 public:
  enum class Form { kNone, kBatAndExe, kExe };
  enum class Where { kProgramFiles, kProgramFilesX86 };

  // Makes this process find the stand-in (and nothing else) as the tool:
  // - Windows: ProgramFiles and ProgramFiles(x86) point at two folders
  //   under dir ("Program Files", "Program Files (x86)"), and the form is
  //   put under ZeroTier\One of the chosen one;
  // - Linux: the script form is put as zerotier-cli in a folder under dir
  //   that goes first on PATH (form and where are not looked at, except
  //   kNone).
  // kNone installs nothing, so no tool is found (unless one is installed
  // on this machine for real: RealToolPresent).
  explicit ZeroTierStandIn(const std::string& dir, Form form = Form::kBatAndExe,
                           Where where = Where::kProgramFilesX86);
  // Gives back the environment as it was.
  ~ZeroTierStandIn();
  ZeroTierStandIn(const ZeroTierStandIn&) = delete;
  ZeroTierStandIn& operator=(const ZeroTierStandIn&) = delete;

  // Installs one more form in another place (Windows).
  void Add(Form form, Where where);
  // The path at which the given form was put (the batch file for
  // kBatAndExe).
  std::string PathOf(Form form, Where where) const;

  // The files that putting the form in place copies, as {"from", "to"}
  // objects, for an installer stand-in to copy later (Windows; Linux
  // installs nothing this way and gives none).
  base::Json InstallerCopies(Form form, Where where) const;

  // What the stand-in answers from now on (see ombri_ztcli.cc).
  void SetState(const base::Json& state);
  base::Json State() const;
  // The stand-in's folder (state.json, calls).
  const std::string& Dir() const { return dir_; }
  // Every call so far: {"argv": [...], "via": ..., "cmdline": ...}.
  std::vector<base::Json> Calls() const;

  // True when a real tool would be found on this machine even without the
  // stand-in (Linux: /usr/sbin/zerotier-cli).
  static bool RealToolPresent();

 private:
  void install(Form form, Where where);
  std::string dir_;
  std::vector<std::pair<std::string, std::string>> saved_;  // variable, old value
};

}  // namespace testsupport
