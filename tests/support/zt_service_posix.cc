#include "base/file.h"
#include "base/proc.h"
#include "support/lines.h"
#include "support/zt_service.h"
#include "winsys/winsys.h"

namespace testsupport {

struct ZeroTierService::impl {
  std::string dir, oldPath, oldDir;
};

namespace {

std::string unitsFor(ZeroTierService::State s) {
  base::Json units = base::Json::object();
  if (s != ZeroTierService::State::kAbsent)
    units["zerotier-one.service"] = {
        {"LoadState", "loaded"},
        {"ActiveState", s == ZeroTierService::State::kRunning ? "active" : "inactive"}};
  return base::EncodeJSON(units);
}

}  // namespace

std::unique_ptr<ZeroTierService> ZeroTierService::Make(const std::string& dir) {
  std::unique_ptr<ZeroTierService> z(new ZeroTierService);
  z->impl_ = std::make_shared<impl>();
  z->impl_->dir = base::JoinPath(dir, "systemd");
  (void)base::MkdirAll(z->impl_->dir);
  z->impl_->oldPath = base::Getenv("PATH");
  z->impl_->oldDir = base::Getenv("OMBRI_SYSTEMCTL_DIR");
  // The stand-in systemctl lies beside the test program.
  (void)base::Setenv("PATH", base::DirName(base::ExePath()) + ":" + z->impl_->oldPath);
  (void)base::Setenv("OMBRI_SYSTEMCTL_DIR", z->impl_->dir);
  winsys::TEST_AssumeSystemd(true);
  z->Set(State::kAbsent);
  return z;
}

ZeroTierService::~ZeroTierService() {
  winsys::TEST_AssumeSystemd(false);
  (void)base::Setenv("PATH", impl_->oldPath);
  if (impl_->oldDir.empty()) (void)base::Unsetenv("OMBRI_SYSTEMCTL_DIR");
  else (void)base::Setenv("OMBRI_SYSTEMCTL_DIR", impl_->oldDir);
}

bool ZeroTierService::Set(State s) {
  return base::WriteFile(base::JoinPath(impl_->dir, "units"), unitsFor(s)).has_value();
}

std::string ZeroTierService::Word() const { return winsys::ServiceStatus("zerotier-one").first; }

int ZeroTierService::ProgramRuns() const {
  return static_cast<int>(FileLines(base::JoinPath(impl_->dir, "calls")).size());
}
void ZeroTierService::ClearProgramRuns() const {
  (void)base::RemoveFile(base::JoinPath(impl_->dir, "calls"));
}

void ZeroTierService::StartedByInstaller(base::Json& msiexecState) const {
  std::string running = base::JoinPath(impl_->dir, "units-running");
  (void)base::WriteFile(running, unitsFor(State::kRunning));
  if (!msiexecState.contains("copy")) msiexecState["copy"] = base::Json::array();
  msiexecState["copy"].push_back({{"from", running}, {"to", base::JoinPath(impl_->dir, "units")}});
}

}  // namespace testsupport
