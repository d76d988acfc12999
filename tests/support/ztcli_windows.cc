/*
 * Sets up a fake ZeroTier install for Windows tests inside dir. The constructor records
 * ProgramFiles, ProgramFiles(x86) and OMBRI_ZT_DIR in saved_. It creates both program folders
 * under dir, points the two variables at them, and then installs. InstallerCopies describes the
 * install as a JSON array of from/to pairs, and install carries those copies out. A test can
 * therefore either read the list or have the files placed for it. RealToolPresent is always false
 * on this side.
 */
#include "base/file.h"
#include "base/proc.h"
#include "support/cups_env.h"
#include "support/ztcli.h"

namespace testsupport {

namespace {

// Any value other than kProgramFiles maps to the x86 folder.
std::string folderOf(const std::string& dir, ZeroTierStandIn::Where where) {
  return base::JoinPath(dir, where == ZeroTierStandIn::Where::kProgramFiles
                                 ? "Program Files"
                                 : "Program Files (x86)");
}

// Copies by reading the whole file into memory. It returns false if either the read or the write
// fails.
bool copyFile(const std::string& from, const std::string& to) {
  auto data = base::ReadFile(from);
  return data && base::WriteFile(to, *data);
}

}  // namespace

ZeroTierStandIn::ZeroTierStandIn(const std::string& dir, Form form, Where where) : dir_(dir) {
  for (const char* var : {"ProgramFiles", "ProgramFiles(x86)", "OMBRI_ZT_DIR"})
    saved_.emplace_back(var, base::Getenv(var));
  (void)base::Setenv("OMBRI_ZT_DIR", dir_);
  // Both folders are created and exported whatever where says, so a later Add can use either one.
  for (Where w : {Where::kProgramFiles, Where::kProgramFilesX86}) {
    (void)base::MkdirAll(folderOf(dir_, w));
    (void)base::Setenv(w == Where::kProgramFiles ? "ProgramFiles" : "ProgramFiles(x86)",
                       folderOf(dir_, w));
  }
  install(form, where);
}

void ZeroTierStandIn::Add(Form form, Where where) { install(form, where); }

// Only kExe gives the .exe path; every other form, kNone included, gives the .bat path.
std::string ZeroTierStandIn::PathOf(Form form, Where where) const {
  return base::JoinPath(folderOf(dir_, where),
                        form == Form::kExe ? "ZeroTier\\One\\zerotier-cli.exe"
                                           : "ZeroTier\\One\\zerotier-cli.bat");
}

base::Json ZeroTierStandIn::InstallerCopies(Form form, Where where) const {
  base::Json out = base::Json::array();
  if (form == Form::kNone) return out;
  // For example, kProgramFilesX86 gives dir/Program Files (x86)/ZeroTier\One.
  std::string one = base::JoinPath(folderOf(dir_, where), "ZeroTier\\One");
  // The batch form runs the program beside it, so both forms need it.
  out.push_back({{"from", base::JoinPath(base::DirName(base::ExePath()), "ombri_ztcli.exe")},
                 {"to", base::JoinPath(one, "zerotier-cli.exe")}});
  // kBatAndExe is the only form that also installs the batch file; any other form gets just the
  // program.
  if (form == Form::kBatAndExe)
    out.push_back({{"from", HostPath(std::string(OMBRI_SOURCE_DIR) + "/tests/helpers/zerotier-cli.bat")},
                   {"to", base::JoinPath(one, "zerotier-cli.bat")}});
  return out;
}

void ZeroTierStandIn::install(Form form, Where where) {
  // Parent folders are created for each target, and copy failures are ignored.
  for (const auto& c : InstallerCopies(form, where)) {
    std::string to = c["to"].get<std::string>();
    (void)base::MkdirAll(base::DirName(to));
    copyFile(c["from"].get<std::string>(), to);
  }
}

bool ZeroTierStandIn::RealToolPresent() { return false; }

}  // namespace testsupport
