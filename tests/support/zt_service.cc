#include "support/zt_service.h"

#include "base/file.h"
#include "base/proc.h"
#include "support/lines.h"
#include "support/platform.h"
#include "ztsetup/ztsetup.h"

namespace testsupport {

MsiexecStandIn::MsiexecStandIn(const std::string& dir) : dir_(dir) {
  (void)base::MkdirAll(dir_);
  program_ = base::JoinPath(base::DirName(base::ExePath()),
                            WindowsBuild() ? "ombri_msiexec.exe" : "ombri_msiexec");
  (void)base::Setenv("OMBRI_MSIEXEC_DIR", dir_);
  ztsetup::TEST_SetMsiexec(program_);
}

MsiexecStandIn::~MsiexecStandIn() {
  ztsetup::TEST_SetMsiexec("");
  (void)base::Unsetenv("OMBRI_MSIEXEC_DIR");
}

void MsiexecStandIn::SetState(const base::Json& state) const {
  (void)base::WriteFile(base::JoinPath(dir_, "state.json"), base::EncodeJSON(state, 2));
}

std::vector<base::Json> MsiexecStandIn::Calls() const {
  std::vector<base::Json> out;
  for (const auto& l : FileLines(base::JoinPath(dir_, "calls")))
    if (auto j = base::ParseJSON(l)) out.push_back(*j);
  return out;
}

}  // namespace testsupport
