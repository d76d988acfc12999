#include "base/file.h"
#include "support/test_service_windows.h"
#include "support/zt_service.h"
#include "winsys/winsys.h"

namespace testsupport {

struct ZeroTierService::impl {
  std::string record;
  std::unique_ptr<TestService> svc;
  ZeroTierService::State state = ZeroTierService::State::kAbsent;
};

namespace {
const char kName[] = "ZeroTierOneService";
}  // namespace

std::unique_ptr<ZeroTierService> ZeroTierService::Make(const std::string& dir) {
  std::unique_ptr<ZeroTierService> z(new ZeroTierService);
  z->impl_ = std::make_shared<impl>();
  z->impl_->record = base::JoinPath(dir, "zerotier-service.txt");
  // A leftover of a test that broke off: registering replaces it, and
  // letting go deletes it.
  if (winsys::ServiceStatus(kName).second) TestService::Install(kName, z->impl_->record).reset();
  return z;
}

ZeroTierService::~ZeroTierService() { impl_->svc.reset(); }

bool ZeroTierService::Set(State s) {
  // Registering takes a while under Wine: keep what is already right (an
  // installer stand-in may have started it since).
  if (s == impl_->state && (s != State::kAbsent || !impl_->svc) &&
      Word() == (s == State::kRunning ? "Running" : s == State::kStopped ? "Stopped" : ""))
    return true;
  // A fresh registration is a stopped service.
  impl_->svc.reset();
  impl_->state = State::kAbsent;
  if (s == State::kAbsent) return true;
  impl_->svc = TestService::Install(kName, impl_->record);
  if (!impl_->svc) return false;
  if (s == State::kRunning && !impl_->svc->Start()) return false;
  impl_->state = s;
  return true;
}

std::string ZeroTierService::Word() const { return winsys::ServiceStatus(kName).first; }

int ZeroTierService::ProgramRuns() const { return 0; }
void ZeroTierService::ClearProgramRuns() const {}

void ZeroTierService::StartedByInstaller(base::Json& msiexecState) const {
  if (!msiexecState.contains("run")) msiexecState["run"] = base::Json::array();
  msiexecState["run"].push_back({"sc", "start", kName});
}

}  // namespace testsupport
