/*
 * Sets up a fake zerotier-cli for POSIX tests. The constructor records PATH, OMBRI_ZT_DIR and
 * OMBRI_ZT_EXE in saved_. It then points OMBRI_ZT_DIR at dir and OMBRI_ZT_EXE at ombri_ztcli
 * beside the test program, creates dir/bin and puts it first on PATH, and installs the requested
 * form. install copies the helper shell script from the source tree to dir/bin/zerotier-cli and
 * marks it executable. InstallerCopies is always empty here.
 */
#include <sys/stat.h>

#include "base/file.h"
#include "base/proc.h"
#include "support/ztcli.h"

namespace testsupport {

ZeroTierStandIn::ZeroTierStandIn(const std::string& dir, Form form, Where where) : dir_(dir) {
  for (const char* var : {"PATH", "OMBRI_ZT_DIR", "OMBRI_ZT_EXE"})
    saved_.emplace_back(var, base::Getenv(var));
  (void)base::Setenv("OMBRI_ZT_DIR", dir_);
  (void)base::Setenv("OMBRI_ZT_EXE", base::JoinPath(base::DirName(base::ExePath()), "ombri_ztcli"));
  std::string bin = base::JoinPath(dir_, "bin");
  (void)base::MkdirAll(bin);
  (void)base::Setenv("PATH", bin + ":" + base::Getenv("PATH"));
  install(form, where);
}

void ZeroTierStandIn::Add(Form form, Where where) { install(form, where); }

// Form and where are ignored, so every Add writes over the same single file.
std::string ZeroTierStandIn::PathOf(Form, Where) const {
  return base::JoinPath(base::JoinPath(dir_, "bin"), "zerotier-cli");
}

void ZeroTierStandIn::install(Form form, Where where) {
  if (form == Form::kNone) return;
  auto script = base::ReadFile(std::string(OMBRI_SOURCE_DIR) + "/tests/helpers/zerotier-cli.sh");
  std::string path = PathOf(form, where);
  // A missing script or a failed write leaves nothing installed, and no error is reported.
  if (!script || !base::WriteFile(path, *script)) return;
  ::chmod(path.c_str(), 0755);
}

base::Json ZeroTierStandIn::InstallerCopies(Form, Where) const { return base::Json::array(); }

bool ZeroTierStandIn::RealToolPresent() { return base::Exists("/usr/sbin/zerotier-cli"); }

}  // namespace testsupport
