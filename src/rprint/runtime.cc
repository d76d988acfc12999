#include "rprint/runtime.h"

#include "base/file.h"
#include "base/log.h"
#include "base/text.h"
#include "rprint/cache.h"
#include "rprint/host.h"

namespace rprint {

Runtime::Runtime() = default;

Runtime::~Runtime() {
  if (poll_.joinable()) Stop();
}

void Runtime::Start() {
  stop_ = std::make_shared<base::StopSignal>();
  if (Spool && !IsCached(*Spool)) Spool = Cached(Spool, std::chrono::seconds(10));
  if (Spool) (void)Spool->Printers();  // starts the first load; waits for it (at most 25 s)
  {
    std::lock_guard<std::mutex> l(mu_);
    fwds_.clear();
    fwdKeys_.clear();
  }
  reload(true);
  poll_ = std::thread([this, stop = stop_] {
    while (!stop->WaitFor(PollInterval)) reload(false);
  });
}

void Runtime::Stop() {
  if (stop_) stop_->Fire();
  if (poll_.joinable()) poll_.join();
  std::lock_guard<std::mutex> l(mu_);
  if (host_) {
    host_->Stop();
    host_.reset();
    hostPort_ = 0;
  }
  applyRemotes({});
}

int Runtime::Busy() {
  std::lock_guard<std::mutex> l(mu_);
  return host_ ? host_->Busy() : 0;
}

int Runtime::HostPort() {
  std::lock_guard<std::mutex> l(mu_);
  return host_ ? host_->Port() : 0;
}

std::vector<std::string> Runtime::ForwarderIDs() {
  std::lock_guard<std::mutex> l(mu_);
  std::vector<std::string> ids;
  for (auto& [id, f] : fwds_) ids.push_back(id);
  return ids;
}

void Runtime::reload(bool force) {
  auto t = base::ModTime(CfgPath);
  int64_t mtime = t ? *t : 0;
  std::lock_guard<std::mutex> l(mu_);
  if (!force && mtime == mtime_) return;
  auto cfg = LoadConfig(CfgPath);
  if (!cfg) {
    base::Logf("读设置失败: %s", cfg.error().text().c_str());
    return;
  }
  mtime_ = mtime;
  applyShare(cfg->Share);
  applyRemotes(cfg->Remotes ? *cfg->Remotes : std::vector<Remote>{});
}

void Runtime::applyShare(const ShareConfig& s) {
  if (!s.Enabled) {
    if (host_) {
      host_->Stop();
      host_.reset();
      hostPort_ = 0;
      base::Log("共享已关闭");
    }
    return;
  }
  if (host_ && hostPort_ != s.Port) {
    host_->Stop();
    host_.reset();
    hostPort_ = 0;
  }
  if (host_) {
    host_->SetConfig(s);
    return;
  }
  auto h = std::make_shared<Host>();
  h->Spool = Spool;
  h->Log = Log;
  h->Name = Name;
  h->Version = Version;
  h->PDF = PDF;
  h->TempDir = HostTempDir;
  h->SetConfig(s);
  if (auto st = h->Start(static_cast<int>(s.Port)); !st) {
    base::Logf("共享端启动失败: %s", st.error().text().c_str());
    return;
  }
  host_ = h;
  hostPort_ = s.Port;
  base::Logf("共享端已在端口 %lld 监听，共享 %s", static_cast<long long>(s.Port),
             base::JoinList(s.Printers ? *s.Printers : std::vector<std::string>{}).c_str());
}

void Runtime::applyRemotes(const std::vector<Remote>& remotes) {
  // The forwarder set is not built yet: no forwarder is started, so the
  // maps stay empty whatever the file lists.
  (void)remotes;
}

}  // namespace rprint
